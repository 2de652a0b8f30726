// pair!: two signed 32-bit integers. The cell:
//   w1  0
//   w2  x
//   w3  y
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace pair {

inline int32_t x_of(const cell_t* c) {
    TUL_ASSERT(cell::is(c, type::pair));
    return static_cast<int32_t>(c->w2);
}
inline int32_t y_of(const cell_t* c) {
    TUL_ASSERT(cell::is(c, type::pair));
    return static_cast<int32_t>(c->w3);
}
inline void set_x(cell_t* c, int32_t x) {
    TUL_ASSERT(cell::is(c, type::pair));
    c->w2 = static_cast<uint32_t>(x);
}
inline void set_y(cell_t* c, int32_t y) {
    TUL_ASSERT(cell::is(c, type::pair));
    c->w3 = static_cast<uint32_t>(y);
}

}  // namespace pair
