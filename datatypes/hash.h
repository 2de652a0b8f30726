// hash!: a block whose cells are indexed by a hash table (kind 0, duplicates kept), so that
// find and select need no scan. w1 head, w2 the block's node, w3 the table record's node.
// Every block action that changes a hash! keeps its index current through the calls below.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace hash {

// The index record's node (w3), 0 while the block has no index.
inline alloc::node_t record_of(const cell_t* h) {
    TUL_ASSERT(cell::is(h, type::hash));
    return h->w3;
}
inline void set_record(cell_t* h, alloc::node_t record) {
    TUL_ASSERT(cell::is(h, type::hash));
    h->w3 = record;
}

// Builds a new index over every cell of the block c names and makes c a hash!.
may_allocate cell_t* make_index(cell_t* c);
// After cells from position `from` on were appended at the tail: indexes them.
may_allocate void indexed_tail(const cell_t* h, int32_t from);
// After the n cells from position p were replaced (all leave the index before any is put back:
// a bucket is recognised by the cell at its first position).
may_allocate void replaced(const cell_t* h, int32_t p, int32_t n = 1);
// The same in two steps, for changes at scattered positions (swap).
void released(const cell_t* h, int32_t p);
may_allocate void indexed(const cell_t* h, int32_t p);
// Before the n cells at position p are removed from a block of `total` cells: their entries go
// and the positions behind them move down. False when the index is too large for that: the
// caller then rebuilds it (reindex) once the cells are gone.
may_allocate bool removing(const cell_t* h, int32_t p, int32_t n, int32_t total);
// After anything that moved cells: the whole index is rebuilt.
may_allocate void reindex(const cell_t* h);

void init();

}  // namespace hash
