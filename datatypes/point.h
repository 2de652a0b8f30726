// point2D! and point3D!: 32-bit float coordinates in w1, w2 (and w3 for point3D!). Arithmetic
// runs per coordinate on doubles, each result rounded to a 32-bit float.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace point {

float coordinate(const cell_t* c, int i);  // i 0..2
void set_coordinate(cell_t* c, int i, float v);
// A coordinate's 32 bits as stored (w1-w3: i 0-2), for the binary formats.
inline uint32_t bits_of(const cell_t* c, int i) {
    TUL_ASSERT((cell::is(c, type::point2D) || cell::is(c, type::point3D)) && i >= 0 && i < 3);
    return i == 0 ? c->w1 : i == 1 ? c->w2 : c->w3;
}
inline void set_bits(cell_t* c, int i, uint32_t bits) {
    TUL_ASSERT((cell::is(c, type::point2D) || cell::is(c, type::point3D)) && i >= 0 && i < 3);
    (i == 0 ? c->w1 : i == 1 ? c->w2 : c->w3) = bits;
}
cell_t* make_at(cell_t* c, uint32_t type, float x, float y, float z = 0);
// The frame math of a point in cell 0 (codes 0-4).
cell_t* do_math(int code);
int compare(cell_t* a, cell_t* b, int mode);

}  // namespace point

namespace point2D { void init(); }
namespace point3D { void init(); }
