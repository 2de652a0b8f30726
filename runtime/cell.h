// The value cell: 16 bytes, a header word (type id in the low byte, per-type flags above,
// bit 30 the new-line marker) and three payload words. Every value of the language is one.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runtime/datatype-list.h"

// Marks functions that can allocate a series buffer, and so run a collection that moves buffers.
#define may_allocate

namespace type {
// Datatype ids, fixed: datatype! is 1, event! is 54.
enum id : uint32_t {
    none_id_ = 0,
#define TUL_TYPE_ENUM(n, s) n,
    TUL_DATATYPES(TUL_TYPE_ENUM)
#undef TUL_TYPE_ENUM
    count_  // one past the last id
};
constexpr int max_types = 57;  // room in the registry
static_assert(event == 54 && count_ == 55);
}  // namespace type

struct cell_t {
    uint32_t header;
    uint32_t w1, w2, w3;
};
static_assert(sizeof(cell_t) == 16 && std::is_trivially_copyable_v<cell_t>);
static_assert(alignof(cell_t) == 4, "cells are 4-byte aligned inside series buffers");
using tul_value_t = cell_t;

namespace cell {

constexpr uint32_t type_mask = 0xFF;
constexpr uint32_t new_line_flag = 1u << 30;

inline uint32_t type_of(const cell_t* c) { return c->header & type_mask; }
inline bool is(const cell_t* c, uint32_t t) { return (c->header & type_mask) == t; }

// Keeps every upper header bit (the new-line marker among them).
inline cell_t* set_type(cell_t* c, uint32_t t) {
    c->header = (c->header & ~type_mask) | t;
    return c;
}
inline cell_t* clear_new_line(cell_t* c) {
    c->header &= ~new_line_flag;
    return c;
}
inline bool new_line_q(const cell_t* c) { return (c->header & new_line_flag) != 0; }

// A 64-bit payload spans w2 and w3.
inline double get_float(const cell_t* c) {
    double d;
    std::memcpy(&d, &c->w2, sizeof d);
    return d;
}
inline void put_float(cell_t* c, double d) { std::memcpy(&c->w2, &d, sizeof d); }
inline int64_t get_int64(const cell_t* c) {
    int64_t v;
    std::memcpy(&v, &c->w2, sizeof v);
    return v;
}
inline void put_int64(cell_t* c, int64_t v) { std::memcpy(&c->w2, &v, sizeof v); }

}  // namespace cell

// Copies the four words; a cell copied onto itself is left alone. Returns the target.
inline cell_t* copy_cell(const cell_t* src, cell_t* dst) {
    if (src != dst) *dst = *src;
    return dst;
}
