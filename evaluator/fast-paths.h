// The integer cases of arithmetic and comparison, inline: the interpreter's infix loop and
// prepared code compute through them, so each integer operation exists once.
//
// Math codes: 0 add, 1 subtract, 2 multiply, 5 or, 6 and, 7 xor. Comparison codes: 0 equal?,
// 1 not-equal?, 2 strict-equal?, 3 lesser?, 4 lesser-or-equal?, 5 greater?,
// 6 greater-or-equal?. Any other code is fatal run-time error 101.
#pragma once
#include <cstdint>

#include "runtime/throw.h"

namespace actions {

// x op y for a math code; false when the result does not fit 32 bits.
[[gnu::always_inline]] inline bool int_math(int code, int32_t x, int32_t y, int32_t* out) {
    switch (code) {
        case 0: return !__builtin_add_overflow(x, y, out);
        case 1: return !__builtin_sub_overflow(x, y, out);
        case 2: return !__builtin_mul_overflow(x, y, out);
        case 5: *out = x | y; return true;
        case 6: *out = x & y; return true;
        case 7: *out = x ^ y; return true;
        default: rt::unreachable();
    }
}
// x op y for a comparison code.
[[gnu::always_inline]] inline bool int_compare(int code, int32_t x, int32_t y) {
    switch (code) {
        case 0:
        case 2: return x == y;
        case 1: return x != y;
        case 3: return x < y;
        case 4: return x <= y;
        case 5: return x > y;
        case 6: return x >= y;
        default: rt::unreachable();
    }
}

}  // namespace actions
