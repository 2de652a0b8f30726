// What the Tulbin writer and reader share: the format's constants and the refused types.
#pragma once
#include <bit>
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace tulbin {

// Words of the format are little-endian, and the reader and writer copy them as they are.
static_assert(std::endian::native == std::endian::little);

// Nesting deeper than max_depth levels is refused when writing (internal too-deep), and
// records nested deeper than read_depth when reading (tb-invalid-record), so neither recurses
// without bound. A level of the writer is at most two records of the reader (an op! and its
// function), so the reader takes all the writer gives.
constexpr uint32_t max_depth = 1000;
constexpr uint32_t read_depth = 2 * max_depth + 2;
constexpr uint32_t max_path = 65536;

constexpr uint8_t flag_compact = 1, flag_compressed = 2, flag_symbols = 4;

// Compact format: prefixes and the tags above 0x7F.
constexpr uint8_t new_line_prefix = 0xC0, reference_prefix = 0xC1, true_tag = 0xC2,
                  false_tag = 0xC3, definition_prefix = 0xC4, standalone_tag = 0xFF;
constexpr uint8_t alt_bit = 0x40, small_integer = 0x80;
constexpr uint32_t type_escape = 63;

// Full format: the record header's bits.
namespace full {
constexpr uint32_t new_line = 1u << 31, reference = 1u << 19, global = 1u << 25,
                   events = 1u << 24, money_negative = 1u << 22, complemented = 1u << 23,
                   values_follow = 1u << 30, stack_held = 1u << 29, for_object = 1u << 28;
constexpr uint32_t kind_shift = 26, unit_shift = 8, wrapped_shift = 16;
constexpr uint32_t padding = 0, reference_record = 255;
}  // namespace full

// Context record flags of the compact format.
constexpr uint8_t ctx_stack = 4, ctx_object = 8, ctx_values = 16;

// Types no document carries: raise no-codec.
inline bool refused_type_q(uint32_t t) {
    return t == type::routine || t == type::triple || t == type::handle || t == type::port ||
           t == type::event;
}
inline bool block_like_q(uint32_t t) {
    return t == type::block || t == type::paren || (t >= type::path && t <= type::get_path);
}
inline bool string_like_q(uint32_t t) {
    return t == type::string || t == type::file || t == type::url || t == type::tag ||
           t == type::email || t == type::ref;
}

// A block's cells and their count, through its node (re-derived after anything that allocates).
inline cell_t* cells_of(alloc::node_t n) { return alloc::buffer_of(n)->cells(); }
inline uint32_t cell_total(alloc::node_t n) { return alloc::buffer_of(n)->tail / sizeof(cell_t); }

}  // namespace tulbin
