// map!: a dictionary of key/value pairs in insertion order, indexed by a hash table (kind 1).
//   w1 walking position (cell index; foreach uses it), w2 node of the pairs block, w3 node of
//   the table record. A removed key stays in the block; its value cell's header becomes 0.
// Word keys of every kind are stored as set-word!; text keys as private copies.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace map {

// Payload. The walking position (w1) and the pairs block's node (w2) are also
// series::index_of and series::node_of.
inline uint32_t position_of(const cell_t* m) {
    TUL_ASSERT(cell::is(m, type::map));
    return m->w1;
}
inline void set_position(cell_t* m, uint32_t position) {
    TUL_ASSERT(cell::is(m, type::map));
    m->w1 = position;
}
inline alloc::node_t pairs_of(const cell_t* m) {
    TUL_ASSERT(cell::is(m, type::map));
    return m->w2;
}
inline void set_pairs(cell_t* m, alloc::node_t block) {
    TUL_ASSERT(cell::is(m, type::map));
    m->w2 = block;
}
// The hash table record's node (w3).
inline alloc::node_t table_of(const cell_t* m) {
    TUL_ASSERT(cell::is(m, type::map));
    return m->w3;
}
inline void set_table(cell_t* m, alloc::node_t record) {
    TUL_ASSERT(cell::is(m, type::map));
    m->w3 = record;
}

// Turns c into a map over the block (nullptr: a new empty block of `room` cells). The block's
// pairs are indexed; a later duplicate key overwrites the earlier value and is cut out.
may_allocate cell_t* make_at(cell_t* c, cell_t* block, int32_t room);
uint32_t count(const cell_t* m);
bool valid_key_type(uint32_t type_id);
// Normalises the key in place; raises script invalid-path with the container and the key's type.
may_allocate void normalize_key(cell_t* key, const cell_t* container);
may_allocate cell_t* extend(cell_t* m, cell_t* block, bool case_);
// Sets the words of the block from the map's cells at its position (foreach); whether one was set.
may_allocate bool set_words(cell_t* words, cell_t* m, int32_t n);

void init();

}  // namespace map
