// block!: the series of cells. Every block, paren, path and hash! value is a head index into a
// buffer of 16-byte cells:
//   w1 head (cell index from the buffer's data start), w2 node of a unit-16 buffer,
//   w3 0 (hash! keeps its index record there).
// The `ts_` primitives do no type checks and raise no language errors.
//
// Buffers move when anything allocates: a cell_t* into a block is valid only until the next
// call marked may_allocate. Keep (node, index) and re-derive.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace block {

// Low-level primitives.
int32_t ts_length_q(const cell_t* b);   // (tail - data start) / 16 - head; negative past the tail
cell_t* ts_head(cell_t* b);             // a head beyond the tail is first set to the tail
cell_t* ts_tail(const cell_t* b);
bool ts_tail_q(const cell_t* b);        // head position == tail (beyond the tail: false)
cell_t* ts_abs_at(const cell_t* b, uint32_t index);
void clear_at_head(cell_t* b);
void truncate_at(cell_t* b, uint32_t index);
// Short names: the head and tail cells, and the count from the head clipped at 0.
inline cell_t* rs_head(cell_t* b) { return ts_head(b); }
inline int32_t length(const cell_t* b) {
    int32_t n = ts_length_q(b);
    return n < 0 ? 0 : n;
}

// Appending and inserting (the block cell itself must not live in a buffer that can move).
may_allocate cell_t* append_cell(cell_t* b, const cell_t* value);  // returns the new cell
may_allocate cell_t* insert_cell(cell_t* b, const cell_t* value, bool advance, bool at_start);

// Lookups (search equality, the value as first operand).
cell_t* select_word(cell_t* b, const cell_t* word, bool strict);

// A new block on the value stack holding the cells from the source's head; deep clones nested
// blocks (and parens and paths with `paths`).
may_allocate cell_t* clone(const cell_t* source, bool deep, bool paths);
// Replaces each selected series value among the cells [first, end) of the block (every step-th)
// by its copy; `types` is a datatype! or typeset!.
may_allocate void copy_typed_values(cell_t* b, uint32_t first, uint32_t end, uint32_t step,
                                    bool deep, const cell_t* types);

// Text: the values of a block under the form/mold protocol; returns the budget left.
may_allocate int mold_values(cell_t* b, cell_t* buffer, mold_opts_t opts);
// -1, 0 or 1 (equality modes: 1 = they differ).
int compare_values(cell_t* b1, cell_t* b2, int mode);

// Constructors (each returns the cell it wrote). Capacities below 1 give room for one cell.
may_allocate cell_t* make_at(cell_t* c, int32_t capacity);  // keeps the upper header bits
// A new tail cell of the parent; a null parent: a new cell of the root block (never moves).
may_allocate cell_t* make_fixed_in(cell_t* parent, int32_t capacity);
may_allocate cell_t* make_in(cell_t* parent, int32_t capacity);
may_allocate cell_t* push_only(int32_t capacity);                       // a new empty block

// Actions (slot signatures of runtime/actions.h).
cell_t* make(cell_t* proto, cell_t* spec, int type);
cell_t* to(cell_t* proto, cell_t* spec, int type);
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
// Brackets for block!, parentheses for paren!; path types are left to their own mold.
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* value, cell_t* other, int mode);
cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step);
cell_t* find(cell_t* series, cell_t* value, const find_opts_t& opts);
cell_t* select(cell_t* series, cell_t* value, const find_opts_t& opts);
cell_t* put(cell_t* series, cell_t* key, cell_t* value, bool case_);
cell_t* insert(cell_t* series, cell_t* value, const insert_opts_t& opts);
cell_t* change(cell_t* series, cell_t* value, const insert_opts_t& opts);
cell_t* copy(cell_t* series, cell_t* result, cell_t* part, bool deep, cell_t* kind);
cell_t* take(cell_t* series, cell_t* part, bool deep, bool last);
cell_t* swap(cell_t* series1, cell_t* series2);
cell_t* trim(cell_t* series, const trim_opts_t& opts);
cell_t* sort(cell_t* series, const sort_opts_t& opts);

// Sort comparators (runtime/sort.h signature). op is the compare mode, or the address of the
// comparator function's cell; flags: bit 0 reverse, bit 1 whole records, bits 2 and up the
// record size (whole records) or the compared cell's offset.
int compare_default(const void* a, const void* b, intptr_t op, uint32_t flags);
int compare_function(const void* a, const void* b, intptr_t op, uint32_t flags);

// The set operations over the current frame's cells 0 and 1 (datatypes/set-ops.h).
may_allocate void do_set_op(bool case_, const cell_t* skip, int code);

void init();

}  // namespace block
