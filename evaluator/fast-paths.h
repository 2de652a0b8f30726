// The fast entries of compiled code: arithmetic, comparisons, series stepping and indexed picks
// handled inline for the common cases (integers, floats, block! values), otherwise by the generic
// actions inside a native frame named by the given word, so errors name the compiled caller.
//
// Math codes: 0 add, 1 subtract, 2 multiply, 5 or, 6 and, 7 xor. Comparison codes: 0 equal?,
// 1 not-equal?, 2 strict-equal?, 3 lesser?, 4 lesser-or-equal?, 5 greater?,
// 6 greater-or-equal?. Accessor codes: 1 length?, 2 index?, 3 head?, 4 tail?, 5 next, 6 back,
// 7 head, 8 tail. Any other code is fatal run-time error 101.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/throw.h"

namespace actions {

// The integer cases of the entries below, inline: the interpreter's infix loop and prepared
// code compute through them too, so each integer operation exists once.
// x op y for a math code; false when the result does not fit 32 bits (the entries then give the
// float! of the exact operation, the operators their action's result).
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

// A new cell pushed on the stack holding left op right.
may_allocate cell_t* fast_math(int code, const cell_t* name, const cell_t* left, const cell_t* right);
may_allocate cell_t* fast_math_int(int code, const cell_t* name, const cell_t* left, int32_t right);
// The stack's last cell (the left operand) replaced by the result.
may_allocate cell_t* fast_math_last(int code, const cell_t* name, const cell_t* right);
may_allocate cell_t* fast_math_int_last(int code, const cell_t* name, int32_t right);

// A new logic! cell pushed on the stack.
may_allocate cell_t* fast_compare(int code, const cell_t* name, const cell_t* left, const cell_t* right);
may_allocate cell_t* fast_compare_int(int code, const cell_t* name, const cell_t* left, int32_t right);
// The comparison XOR negate; the stack is left as it was.
may_allocate bool fast_compare_cond(int code, const cell_t* name, const cell_t* left, const cell_t* right,
                                    bool negate);
may_allocate bool fast_compare_int_cond(int code, const cell_t* name, const cell_t* left, int32_t right,
                                        bool negate);
// The logic! written into the current frame's first cell.
may_allocate void fast_compare_set_last(int code, const cell_t* name, const cell_t* left, const cell_t* right);
may_allocate void fast_compare_int_set_last(int code, const cell_t* name, const cell_t* left, int32_t right);
// The stack's last cell (the left operand) replaced by the logic!.
may_allocate cell_t* fast_compare_last(int code, const cell_t* name, const cell_t* right);
may_allocate cell_t* fast_compare_int_last(int code, const cell_t* name, int32_t right);

// A new pushed cell: the accessor's result for the value.
may_allocate cell_t* fast_series_accessor(const cell_t* value, int code, const cell_t* name);
// A new pushed cell: value/n.
may_allocate cell_t* fast_pick_index(const cell_t* value, int32_t n, const cell_t* name);

}  // namespace actions
