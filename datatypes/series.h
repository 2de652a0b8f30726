// series!: the abstract parent of every series datatype. It owns the actions that work the same
// on any series buffer whatever its unit (positions, pick/poke, clear, copy, move, random,
// reflect, remove, reverse, take, modify) and the unit-aware helpers they share.
//
// A series value: w1 head as an element index from the buffer's data start, w2 its node. A head
// may lie beyond the tail after the buffer was shortened through another value; each function
// says how it treats one.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace series {

// Type families.
inline bool block_like_q(uint32_t t) {
    return t == type::block || t == type::paren || t == type::hash || t == type::path ||
           t == type::lit_path || t == type::set_path || t == type::get_path;
}
inline bool path_type_q(uint32_t t) {
    return t == type::path || t == type::lit_path || t == type::set_path || t == type::get_path;
}
inline bool string_like_q(uint32_t t) {
    return t == type::string || t == type::file || t == type::url || t == type::tag ||
           t == type::email || t == type::ref;
}
// The types deep copies treat as series.
inline bool series_type_q(uint32_t t) {
    return block_like_q(t) || string_like_q(t) || t == type::binary || t == type::vector ||
           t == type::image;
}

// Cells whose w1 is a position and w2 a node: every series type, and bitset! and map!, which
// keep the same pair (image!'s node is its bitmap record's).
inline bool series_cell_q(const cell_t* s) {
    uint32_t t = cell::type_of(s);
    return series_type_q(t) || t == type::bitset || t == type::map;
}
// The head: an element index from the buffer's data start (w1).
inline uint32_t index_of(const cell_t* s) {
    TUL_ASSERT(series_cell_q(s));
    return s->w1;
}
inline void set_index(cell_t* s, uint32_t index) {
    TUL_ASSERT(series_cell_q(s));
    s->w1 = index;
}
// The buffer's node (w2).
inline alloc::node_t node_of(const cell_t* s) {
    TUL_ASSERT(series_cell_q(s));
    return s->w2;
}
inline void set_node(cell_t* s, alloc::node_t node) {
    TUL_ASSERT(series_cell_q(s));
    s->w2 = node;
}

inline alloc::series_buffer_t* buffer(const cell_t* s) { return alloc::buffer_of(s->w2); }
inline uint32_t unit_of(const cell_t* s) { return buffer(s)->unit(); }
// Bytes to elements: units are powers of two (1, 2, 4, 16 bytes), so a shift; a division costs
// more than the rest of a loop's or the parse engine's step.
inline uint32_t units_in(uint32_t bytes, uint32_t unit) {
    if ((unit & (unit - 1)) == 0) [[likely]] return bytes >> __builtin_ctz(unit | 32);
    return bytes / unit;
}
// The elements of the series' buffer from its first to its tail (cells for blocks, characters,
// bytes), whatever the value's head.
inline uint32_t tail_of(const cell_t* s) {
    alloc::series_buffer_t* b = buffer(s);
    return units_in(b->tail - b->head, b->unit());
}

// What a series holds from its head to its tail, as the text readers take it: the head's address,
// the elements after it (0 when the head is at or past the tail) and their unit in bytes.
struct span_t {
    const uint8_t* data;
    uint32_t count;
    uint32_t unit;
};
inline span_t span_of(const cell_t* s) {
    alloc::series_buffer_t* b = buffer(s);
    uint32_t unit = b->unit();
    uint32_t head = index_of(s) * unit;
    return {b->data() + head, b->tail > head ? (b->tail - head) / unit : 0, unit};
}

// Elements from the data start to the tail, whatever the head.
int32_t total_length(const cell_t* s);
// Head address at or past the tail.
bool ts_tail_q(const cell_t* s);
// head + n when that does not pass the tail (else the head stays); answers whether the requested
// position is at or past the tail.
bool ts_skip(cell_t* s, int32_t n);
// Elements from the head (from 0 with from_start) to the tail; a head beyond the tail is set to
// the tail and counts 0.
int32_t get_length(cell_t* s, bool from_start);
// The new head for the frame's series and integer argument: base 1 for `at`, 0 for `skip`.
uint32_t clamp_offset(int base);

// Owner notification before and after a change: `word` is the action word (words::w::insert,
// words::w::inserted ...), value the value involved or null for none. Returns whether the
// series is owned (so its owner's handler ran and the buffer may have changed).
may_allocate bool notify(cell_t* s, const cell_t* word, const cell_t* value, int32_t index,
                         int32_t part);

// A count: the integer n, or the distance between two positions, worked out in 64 bits and
// clamped to +-(2^31 - 1). Callers negate counts and add them to indexes; clamping first keeps
// that from overflowing, and no series is long enough to tell a clamped count from the given one.
int32_t clamp_count(int64_t n);
inline int32_t count_of(const cell_t* integer) { return clamp_count(static_cast<int32_t>(integer->w2)); }
inline int32_t distance(uint32_t from, uint32_t to) {
    return clamp_count(static_cast<int64_t>(to) - static_cast<int64_t>(from));
}

// The count a /part argument gives: an integer, or a series of the same type and node (its
// index minus the head); anything else raises script invalid-refine-arg with `part`. Clamped
// as clamp_count says.
int32_t part_count(const cell_t* s, const cell_t* part);
// The values a sort's /part covers, n of them following the head: part_count's count, at most n.
// A negative count covers that many values before the head and moves the head back to them; one
// that reaches past the start leaves the head there and covers nothing.
int32_t sort_part_count(cell_t* s, const cell_t* part, int32_t n);

// Actions (slot signatures of runtime/actions.h).
cell_t* random(cell_t* series, bool seed, bool secure, bool only);
cell_t* reflect(cell_t* series, int field_symbol);
void at();
void skip();
void back();
void next();
void head();
void tail();
void head_q();
void tail_q();
void index_q();
int length_q(cell_t* series);
cell_t* pick(cell_t* series, int index, cell_t* index_cell);
cell_t* poke(cell_t* series, int index, cell_t* value, cell_t* index_cell);
cell_t* clear(cell_t* series);
cell_t* copy(cell_t* series, cell_t* result, cell_t* part, bool deep, cell_t* kind);
cell_t* move(cell_t* origin, cell_t* target, cell_t* part);
cell_t* remove(cell_t* series, cell_t* part, cell_t* key);
cell_t* reverse(cell_t* series, cell_t* part, cell_t* skip);
cell_t* take(cell_t* series, cell_t* part, bool deep, bool last);
cell_t* modify(cell_t* target, cell_t* field, cell_t* value, bool case_);

void init();

}  // namespace series
