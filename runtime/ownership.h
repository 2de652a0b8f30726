// The ownership table: which object owns a series (through which field), so that modifying a
// series held in an object with an on-deep-change* handler tells that object. Also the
// accessors of a context's word list.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace ctx {
cell_t* word_at(const cell_t* context, uint32_t index);  // cell index of the word list
alloc::series_buffer_t* symbols(const cell_t* context);  // the word list's buffer
alloc::node_t symbols_node(const cell_t* context);
}  // namespace ctx

namespace ownership {

extern alloc::node_t table;  // the hash table (kind 4, three value cells per entry), 0 before init

void init();  // nothing to do: the table is made by the first bind
may_allocate void bind(cell_t* value, const cell_t* owner, const cell_t* field);
may_allocate void bind_owner(cell_t* value, const cell_t* owner, const cell_t* field);
void unbind(cell_t* value);
cell_t* owner_of(alloc::node_t series);  // the owner object cell, or nullptr
// Before and after each change of a series: tells the owner; true when an owner was told.
may_allocate bool check(const cell_t* value, const cell_t* action, const cell_t* new_value, int32_t index,
                        int32_t part);

// The collector's part. The table is weak: mark() keeps only the table itself; after the other
// roots, mark_live_entries() marks what the entries of reachable series and owners hold, and
// answers whether it marked anything new (the collector repeats it until it answers false);
// sweep() drops the other entries.
void mark();
bool mark_live_entries();
void sweep();

}  // namespace ownership
