// typeset!: a set of datatypes held in the cell itself. 96 membership bits in w1-w3, seen as
// 12 bytes in memory order: type n is bit (0x80 >> (n & 7)) of byte n >> 3.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/cell.h"

namespace typeset {

void init();
void init_constants();

inline bool member_q(const cell_t* ts, uint32_t type_id) {
    TUL_ASSERT(cell::is(ts, type::typeset));
    if (type_id >= 96) return false;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ts->w1);
    return (bytes[type_id >> 3] & (0x80u >> (type_id & 7))) != 0;
}
inline void set_member(cell_t* ts, uint32_t type_id) {
    TUL_ASSERT(cell::is(ts, type::typeset));
    if (type_id >= 96) return;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&ts->w1);
    bytes[type_id >> 3] |= static_cast<uint8_t>(0x80u >> (type_id & 7));
}
// The membership bits as three words (w1-w3: i 0-2), the form the Tulbin format and
// make_at take.
inline uint32_t bits_of(const cell_t* ts, int i) {
    TUL_ASSERT(cell::is(ts, type::typeset) && i >= 0 && i < 3);
    return i == 0 ? ts->w1 : i == 1 ? ts->w2 : ts->w3;
}
inline void set_bits(cell_t* ts, int i, uint32_t bits) {
    TUL_ASSERT(cell::is(ts, type::typeset) && i >= 0 && i < 3);
    (i == 0 ? ts->w1 : i == 1 ? ts->w2 : ts->w3) = bits;
}
// A typeset cell with exactly these bits (in place: keeps the new-line bit).
cell_t* make_at(cell_t* c, uint32_t w1, uint32_t w2, uint32_t w3);
cell_t* make_empty(cell_t* c);
cell_t* make_default(cell_t* c);  // every bit but unset!'s: an untyped argument

// Adds one datatype or merges a typeset; a word is replaced by its value first.
void add_type(cell_t* ts, const cell_t* value);
// Makes `result` a block of the members' type words, in rising id order.
may_allocate void to_block(const cell_t* ts, cell_t* result);
int count(const cell_t* ts);  // members among the registered ids

// The bitwise actions and set operations: 5 or, 6 and, 7 xor, 8 unique, 9 union,
// 10 intersect, 11 exclude, 12 difference. The result goes to the frame's cell 0.
void do_bitwise(int op);

}  // namespace typeset
