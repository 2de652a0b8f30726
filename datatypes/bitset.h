// bitset!: a growable set of non-negative integers (charsets). w2 is the node of a byte series;
// bit n is byte n >> 3 from the head, mask 0x80 >> (n & 7). The series flag
// alloc::flag_complemented marks a complemented bitset: every integer at or beyond the stored
// bytes is then a member; below, the stored bit decides in both kinds.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace bitset {

enum code : int { or_ = 5, and_ = 6, xor_ = 7, unique_ = 8, union_ = 9, intersect_ = 10,
                  exclude_ = 11, difference_ = 12 };

const uint8_t* rs_head(const cell_t* b);
uint32_t byte_length(const cell_t* b);
bool complemented_q(const cell_t* b);
// Whether the integer (a code point for characters) is a member. Inline: `find` asks it of every
// character it searches. The stored bits end at the tail: bytes past it were never written.
inline bool member_q(const cell_t* b, int64_t n) {
    alloc::series_buffer_t* s = alloc::buffer_of(b->w2);
    if (n < 0 || n >= int64_t{s->used()} * 8) return (s->flags & alloc::flag_complemented) != 0;
    return (s->head_ptr()[n >> 3] & (0x80 >> (n & 7))) != 0;
}
// The bitwise actions and the set operations on cells 0 and 1 of the frame; the result in cell 0.
may_allocate void do_bitwise(int code);

void init();

}  // namespace bitset
