// float!: a 64-bit double in w2-w3. This module holds the float! actions and the services the
// other numeric types share: the text formatter, the math on doubles with its promotion rules,
// the tolerant equality tests and the one double-to-int32 conversion.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace float_ {

cell_t* make_at(cell_t* c, double value);  // keeps the cell's upper header bits
cell_t* push(double value);
inline double get(const cell_t* c) { return cell::get_float(c); }
// float! and its children percent! and time!, which keep the same double.
inline bool double_cell_q(const cell_t* c) {
    uint32_t t = cell::type_of(c);
    return t == type::float_ || t == type::percent || t == type::time;
}
inline void set(cell_t* c, double d) {
    TUL_ASSERT(double_cell_q(c));
    cell::put_float(c, d);
}
// The double's 64 bits as stored (w2 the low half, w3 the high), for the binary formats; date!
// keeps its time there too.
inline uint64_t bits_of(const cell_t* c) {
    TUL_ASSERT(double_cell_q(c) || cell::is(c, type::date));
    return (uint64_t{c->w3} << 32) | c->w2;
}
inline void set_bits(cell_t* c, uint64_t bits) {
    TUL_ASSERT(double_cell_q(c) || cell::is(c, type::date));
    c->w2 = static_cast<uint32_t>(bits);
    c->w3 = static_cast<uint32_t>(bits >> 32);
}
// A number cell (integer!, char!, float!, percent!, time!) as a double.
double to_double(const cell_t* c);

// The x86 conversion: truncation toward zero, and -2147483648 for NaN and anything out of range
// (C++ leaves those undefined).
inline int32_t to_int32(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// Display text of the six kinds: 0 vector float32, 1 float! form, 2 vector percent32 (value x 100),
// 3 percent! form (value x 100), 4 time! seconds, 5 point coordinates. Static buffer until the
// next call.
extern bool pretty_print_q;
const char* format(double value, int kind);

// The shortest text that reads back as the same double ("1.0", "3.5", "1.0e100", "1.#INF").
int to_text(double value, char* out);  // out: room for 32 bytes; gives the length

bool near_equal(double a, double b);
bool near_equal32(float a, float b);

may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* v1, cell_t* v2, int mode);
// One operation (0 add .. 4 remainder) on two doubles, IEEE throughout.
double do_math_op(double a, double b, int code);
// Frame math with a float or promoted number on the left: cell 0 op cell 1, result in cell 0.
cell_t* do_math(int code);
// Rounding to a multiple of the scale (1.0 when null) under the modes of `round`.
cell_t* round(cell_t* value, const round_opts_t& opts);
// A random double between 0 and x.
double random_value(double x, bool secure);

void init();
void init_constants();

}  // namespace float_
