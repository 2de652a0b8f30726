// The value cell: 16 bytes, a header word (type id in the low byte, per-type flags above,
// bit 30 the new-line marker) and three payload words. Every value of the language is one.
//
// This header is the one place that names the cell's layout: the header bits each type uses,
// the payload sentinels, the small constructors that build a fresh cell, and the accessors of
// bits that code of every layer reads. Code builds cells through these, never through a brace
// literal, and reads a bit field through its accessor, never through a shift spelled out.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runtime/datatype-list.h"
#include "runtime/debug.h"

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

// ---- Header bits. Bits 0-7 and 30 mean the same for every type; the rest are per type.
constexpr uint32_t type_mask = 0xFF;
constexpr uint32_t new_line_flag = 1u << 30;

// tuple!: the length in bits 8-15.
constexpr uint32_t tuple_length_mask = 0xFFu << 8;
// function!: bits 9-11.
constexpr uint32_t no_trace_flag = 1u << 9;
constexpr uint32_t trace_flag = 1u << 10;
constexpr uint32_t library_code_flag = 1u << 11;  // made while the library boots
// context!: the kind (global, function, object) in bits 11-12; bit 16 the context is an owner;
// bit 22 its values live on the value stack; bit 24 made for an object; bit 25 its word table
// may be shared with other objects of its shape (datatypes/context.h); bit 26 its words are known
// to name no change handler.
constexpr uint32_t context_kind_shift = 11;
constexpr uint32_t context_kind_mask = 3u << context_kind_shift;
constexpr uint32_t context_owner_flag = 1u << 16;
constexpr uint32_t context_stack_flag = 1u << 22;
constexpr uint32_t context_object_flag = 1u << 24;
constexpr uint32_t context_shared_flag = 1u << 25;
constexpr uint32_t context_no_handlers_flag = 1u << 26;
// event!: bit 12, the event was made by `make` (w2 then holds a block node).
constexpr uint32_t event_made_flag = 1u << 12;
// money!: bit 14 the sign.
constexpr uint32_t money_sign_flag = 1u << 14;
// routine!: bit 15 the push flag, the arity in bits 25-29.
constexpr uint32_t routine_flag = 1u << 15;
constexpr uint32_t routine_arity_shift = 25;
constexpr uint32_t routine_arity_max = 0x1F;
// op!: the wrapped callable's type in bits 16-23.
constexpr uint32_t op_wrapped_shift = 16;
// image!: bit 16 owned.
constexpr uint32_t image_owned_flag = 1u << 16;
// typeset! entries of an argument list: the argument's kind in bits 20-21.
constexpr uint32_t arg_kind_mask = 3u << 20;
constexpr uint32_t arg_normal = 0;
constexpr uint32_t arg_get = 1u << 20;
constexpr uint32_t arg_lit = 2u << 20;

// ---- Payload sentinels.
// A word cell's index (w3) while it is not resolved in its context.
constexpr uint32_t no_index = 0xFFFFFFFF;

// ---- The type and the new-line marker.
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

// ---- A 64-bit payload spans w2 and w3.
inline double get_float(const cell_t* c) {
    double d;
    std::memcpy(&d, &c->w2, sizeof d);
    return d;
}
inline void put_float(cell_t* c, double d) { std::memcpy(&c->w2, &d, sizeof d); }

// ---- Constructors: a fresh cell, no header flag set (the new-line marker clear). Node ids
// are uint32_t here (alloc::node_t lives above this header).
// A cell of the given header with every payload word 0 (filled in afterwards through the type's
// accessors, or meaning zero as it stands).
constexpr cell_t empty(uint32_t header) { return {header, 0, 0, 0}; }
constexpr cell_t unset() { return {type::unset, 0, 0, 0}; }
constexpr cell_t none() { return {type::none, 0, 0, 0}; }
constexpr cell_t logic(bool b) { return {type::logic, b ? 1u : 0u, 0, 0}; }
constexpr cell_t integer(int32_t v) { return {type::integer, 0, static_cast<uint32_t>(v), 0}; }
constexpr cell_t char_(uint32_t code_point) { return {type::char_, 0, code_point, 0}; }
constexpr cell_t datatype(uint32_t type_id) { return {type::datatype, type_id, 0, 0}; }
constexpr cell_t float_(double d) {
    struct halves {
        uint32_t lo, hi;
    };
    halves h = std::bit_cast<halves>(d);
    return {type::float_, 0, h.lo, h.hi};
}
// A series value: w1 the head index, w2 the node.
constexpr cell_t series(uint32_t type_id, uint32_t node, uint32_t head = 0) {
    return {type_id, head, node, 0};
}
constexpr cell_t block(uint32_t node, uint32_t head = 0) { return series(type::block, node, head); }
constexpr cell_t string(uint32_t node, uint32_t head = 0) { return series(type::string, node, head); }
constexpr cell_t binary(uint32_t node, uint32_t head = 0) { return series(type::binary, node, head); }
// tuple!: the count in the header's length bits, the components the 12 bytes of w1-w3 in order.
constexpr cell_t tuple(uint32_t count, uint32_t w1, uint32_t w2, uint32_t w3) {
    return {type::tuple | ((count << 8) & tuple_length_mask), w1, w2, w3};
}
inline uint32_t tuple_count(const cell_t* c) { return (c->header & tuple_length_mask) >> 8; }
inline uint8_t* tuple_bytes(cell_t* c) { return reinterpret_cast<uint8_t*>(&c->w1); }
inline const uint8_t* tuple_bytes(const cell_t* c) { return reinterpret_cast<const uint8_t*>(&c->w1); }
// pair!: x in w2, y in w3.
constexpr cell_t pair(int32_t x, int32_t y) {
    return {type::pair, 0, static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
}
// image!: w1 the position, w2 the bitmap record's node (0: no pixels), w3 height << 16 | width.
constexpr cell_t image(uint32_t record, uint32_t width, uint32_t height) {
    return {type::image, 0, record, (height << 16) | width};
}
// event! made by the engine: w1 the event type id, w2 the record reference, w3 the flags.
constexpr cell_t event(uint32_t type_id, uint32_t record, uint32_t flags) {
    return {type::event, type_id, record, flags};
}
// map!: w2 the keys block's node, w3 the hash table's record node.
constexpr cell_t map(uint32_t keys, uint32_t table) { return {type::map, 0, keys, table}; }
// Word cells: w1 the context's node (0 unbound), w2 the symbol id, w3 the index in the context.
constexpr cell_t any_word(uint32_t type_id, uint32_t symbol, uint32_t context = 0,
                          uint32_t index = no_index) {
    return {type_id, context, symbol, index};
}
constexpr cell_t word(uint32_t symbol, uint32_t context = 0, uint32_t index = no_index) {
    return any_word(type::word, symbol, context, index);
}
constexpr cell_t refinement(uint32_t symbol) { return any_word(type::refinement, symbol); }
constexpr cell_t typeset(uint32_t w1, uint32_t w2, uint32_t w3) { return {type::typeset, w1, w2, w3}; }
// context!: w1 the word table's node, w2 the values (datatypes/context.h), w3 the context's own
// node; flags among context_stack_flag, context_object_flag.
constexpr cell_t context(uint32_t kind, uint32_t flags, uint32_t table, uint32_t values,
                         uint32_t node) {
    return {type::context | ((kind << context_kind_shift) & context_kind_mask) | flags, table,
            values, node};
}
// function!, routine! (w1 the context's node), native!, action! (w1 the table index): w2 the
// spec block's node, w3 the more block's node.
constexpr cell_t callable(uint32_t header, uint32_t w1, uint32_t spec, uint32_t more) {
    return {header, w1, spec, more};
}
// object!, error!, port!: w1 the context's node, w2 the class id.
constexpr cell_t object(uint32_t type_id, uint32_t context, uint32_t class_id) {
    return {type_id, context, class_id, 0};
}

// ---- Accessors of header bit fields, checked against the cell's type in the debug build.
inline uint32_t context_kind(const cell_t* c) {
    TUL_ASSERT(is(c, type::context));
    return (c->header & context_kind_mask) >> context_kind_shift;
}
inline bool context_stack_held_q(const cell_t* c) {
    TUL_ASSERT(is(c, type::context));
    return (c->header & context_stack_flag) != 0;
}
inline bool context_for_object_q(const cell_t* c) {
    TUL_ASSERT(is(c, type::context));
    return (c->header & context_object_flag) != 0;
}
inline uint32_t op_wrapped_type(const cell_t* c) {
    TUL_ASSERT(is(c, type::op));
    return (c->header >> op_wrapped_shift) & type_mask;
}
constexpr uint32_t op_header(uint32_t wrapped_type) {
    return type::op | (wrapped_type << op_wrapped_shift);
}
inline uint32_t routine_arity(const cell_t* c) {
    TUL_ASSERT(is(c, type::routine));
    return (c->header >> routine_arity_shift) & routine_arity_max;
}
constexpr uint32_t routine_header(bool flag, uint32_t arity) {
    return type::routine | (flag ? routine_flag : 0u) |
           ((arity & routine_arity_max) << routine_arity_shift);
}

// The three payload words are equal (identity of values that share no buffer or record).
inline bool same_payload(const cell_t* a, const cell_t* b) {
    return a->w1 == b->w1 && a->w2 == b->w2 && a->w3 == b->w3;
}

}  // namespace cell

// Copies the four words; a cell copied onto itself is left alone. Returns the target.
inline cell_t* copy_cell(const cell_t* src, cell_t* dst) {
    if (src != dst) *dst = *src;
    return dst;
}
