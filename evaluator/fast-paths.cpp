// The fast entries of compiled code (see fast-paths.h).
#include "evaluator/fast-paths.h"

#include "datatypes/block.h"
#include "evaluator/actions.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace actions {

namespace {

const cell_t none_cell = cell::none();

cell_t* push_value(cell_t v) { return stack::push(&v); }

// Codes 3 and 4 are not math codes, so they end in the fatal default like any other unknown value.
uint32_t math_action(int code) {
    switch (code) {
        case 0: return act::add;
        case 1: return act::subtract;
        case 2: return act::multiply;
        case 5: return act::or_;
        case 6: return act::and_;
        case 7: return act::xor_;
        default: rt::unreachable();
    }
}

// The inline integer case; 32-bit overflow gives the float! of the exact operation.
cell_t int_math_cell(int code, int32_t x, int32_t y) {
    int32_t r;
    if (int_math(code, x, y, &r)) return cell::integer(r);
    // Only codes 0 to 2 can fail in int_math, so the default here is multiply. Widening x to
    // double first keeps the operation itself from wrapping: 2147483647 + 1 gives 2147483648.0,
    // and 65536 * 65536 gives 4294967296.0.
    switch (code) {
        case 0: return cell::float_(static_cast<double>(x) + y);
        case 1: return cell::float_(static_cast<double>(x) - y);
        default: return cell::float_(static_cast<double>(x) * y);
    }
}

// Runs the action on [left right] in a native frame named `name`; the result is pushed.
cell_t* call_action(uint32_t action, const cell_t* name, const cell_t* left, const cell_t* right) {
    // The cells are copied before anything is pushed, so the pointers may refer to stack slots
    // that the new frame reuses. A null right means a unary action: only one argument is pushed,
    // and none_cell merely fills r.
    cell_t l = *left, r = right ? *right : none_cell;
    cell_t n = *name;
    stack::mark_native(&n);
    stack::push(&l);
    if (right) stack::push(&r);
    int32_t refs[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    table[action](refs);
    stack::unwind_last();
    return stack::top - 1;
}

// Same frame protocol as call_action, but compare_op receives the comparison code directly. The
// result stays on the stack, so the caller has to drop it.
cell_t* compare_call(int code, const cell_t* name, const cell_t* left, const cell_t* right) {
    cell_t l = *left, r = *right, n = *name;
    stack::mark_native(&n);
    stack::push(&l);
    stack::push(&r);
    compare_op(code);
    stack::unwind_last();
    return stack::top - 1;
}

// The comparison as a machine truth; the stack is left as it was.
bool compare_truth(int code, const cell_t* name, const cell_t* left, const cell_t* right) {
    // Two integers are decided without touching the stack. The casts to signed matter for
    // ordering: -1 must compare as lesser than 1.
    if (cell::is(left, type::integer) && cell::is(right, type::integer))
        return int_compare(code, static_cast<int32_t>(left->w2), static_cast<int32_t>(right->w2));
    if (code < 0 || code > 6) rt::unreachable();
    cell_t* r = compare_call(code, name, left, right);
    bool truth = r->w1 != 0;
    // r is the pushed result cell, so setting top to it discards that one cell.
    stack::top = r;
    return truth;
}

}  // namespace

cell_t* fast_math(int code, const cell_t* name, const cell_t* left, const cell_t* right) {
    if (cell::is(left, type::integer) && cell::is(right, type::integer))
        return push_value(int_math_cell(code, static_cast<int32_t>(left->w2), static_cast<int32_t>(right->w2)));
    // Only add, subtract and multiply have a float shortcut. Floats with codes 5 to 7, and mixed
    // integer and float operands, go through the action.
    if (cell::is(left, type::float_) && cell::is(right, type::float_) && code >= 0 && code <= 2) {
        double x = cell::get_float(left), y = cell::get_float(right);
        return push_value(cell::float_(code == 0 ? x + y : code == 1 ? x - y : x * y));
    }
    return call_action(math_action(code), name, left, right);
}

cell_t* fast_math_int(int code, const cell_t* name, const cell_t* left, int32_t right) {
    cell_t r = cell::integer(right);
    if (cell::is(left, type::integer)) return push_value(int_math_cell(code, static_cast<int32_t>(left->w2), right));
    return call_action(math_action(code), name, left, &r);
}

// The top stack cell is the left operand and is replaced by the result, so the stack depth does
// not change; at least one cell must be present. With 5 on top, code 1 and right 3, fast_math
// pushes 2 above the 5, then the 2 is copied down and the extra cell dropped.
cell_t* fast_math_last(int code, const cell_t* name, const cell_t* right) {
    cell_t* last = stack::top - 1;
    cell_t left = *last;
    cell_t result = *fast_math(code, name, &left, right);
    *last = result;
    stack::top = last + 1;
    return last;
}

cell_t* fast_math_int_last(int code, const cell_t* name, int32_t right) {
    cell_t* last = stack::top - 1;
    cell_t left = *last;
    cell_t result = *fast_math_int(code, name, &left, right);
    *last = result;
    stack::top = last + 1;
    return last;
}

cell_t* fast_compare(int code, const cell_t* name, const cell_t* left, const cell_t* right) {
    return push_value(cell::logic(compare_truth(code, name, left, right)));
}

cell_t* fast_compare_int(int code, const cell_t* name, const cell_t* left, int32_t right) {
    cell_t r = cell::integer(right);
    return fast_compare(code, name, left, &r);
}

// Comparing with negate flips the truth when negate is true: 3 < 5 yields true, or false if
// negated.
bool fast_compare_cond(int code, const cell_t* name, const cell_t* left, const cell_t* right, bool negate) {
    return compare_truth(code, name, left, right) != negate;
}

bool fast_compare_int_cond(int code, const cell_t* name, const cell_t* left, int32_t right, bool negate) {
    cell_t r = cell::integer(right);
    return compare_truth(code, name, left, &r) != negate;
}

// The result goes into the first argument slot instead of being pushed. The truth is computed
// first, so any frame opened for the comparison has been unwound before stack::arguments is read.
void fast_compare_set_last(int code, const cell_t* name, const cell_t* left, const cell_t* right) {
    bool t = compare_truth(code, name, left, right);
    *stack::arguments = cell::logic(t);
}

void fast_compare_int_set_last(int code, const cell_t* name, const cell_t* left, int32_t right) {
    cell_t r = cell::integer(right);
    fast_compare_set_last(code, name, left, &r);
}

cell_t* fast_compare_last(int code, const cell_t* name, const cell_t* right) {
    cell_t* last = stack::top - 1;
    cell_t left = *last, r = *right;
    bool t = compare_truth(code, name, &left, &r);
    *last = cell::logic(t);
    stack::top = last + 1;
    return last;
}

cell_t* fast_compare_int_last(int code, const cell_t* name, int32_t right) {
    cell_t r = cell::integer(right);
    return fast_compare_last(code, name, &r);
}

cell_t* fast_series_accessor(const cell_t* value, int code, const cell_t* name) {
    static const uint32_t accessor[9] = {0, act::length_q, act::index_q, act::head_q, act::tail_q,
                                         act::next, act::back, act::head, act::tail};
    // This check also guards the table lookup below; entry 0 is a filler, since accessor codes
    // start at 1.
    if (code < 1 || code > 8) rt::unreachable();
    if (!cell::is(value, type::block)) return call_action(accessor[code], name, value, nullptr);
    cell_t b = *value;
    int32_t n = block::ts_length_q(&b);
    // The index is zero-based, while n counts from that index to the tail. With index 2 and n 3,
    // code 2 gives 3, next moves to 3, back to 1, and tail to 5.
    int32_t index = static_cast<int32_t>(b.w1);
    switch (code) {
        case 1: return push_value(cell::integer(n < 0 ? 0 : n));
        case 2: return push_value(cell::integer(index + 1));
        case 3: return push_value(cell::logic(index == 0));
        case 4: return push_value(cell::logic(n < 1));
        // At the tail, next leaves the position unchanged, as back does at the head. The changes
        // are made to the copy b, so the caller's cell keeps its position.
        case 5: if (n >= 1) b.w1++; break;
        case 6: if (index > 0) b.w1--; break;
        case 7: b.w1 = 0; break;
        default: b.w1 = static_cast<uint32_t>(index + n); break;
    }
    return push_value(b);
}

cell_t* fast_pick_index(const cell_t* value, int32_t n, const cell_t* name) {
    if (cell::is(value, type::block)) {
        cell_t b = *value;
        int32_t len = block::ts_length_q(&b);
        // n is one-based: 1 picks offset 0. Zero, negative and too large values give none rather
        // than an error.
        if (n < 1 || n > len) return push_value(none_cell);
        return push_value(block::ts_head(&b)[n - 1]);
    }
    cell_t v = *value, nn = *name, i = cell::integer(n);
    stack::mark_native(&nn);
    // Other types are resolved as a path step, with the value as parent and n as element, both
    // living in stack cells of this frame.
    cell_t* parent = stack::push(&v);
    cell_t* element = stack::push(&i);
    path_step_t step;
    step.get = true;
    // The result is copied out before the first argument slot is overwritten, because the returned
    // pointer may refer to that slot. Top is then cut to a single cell, so the frame unwinds with
    // just the result.
    cell_t r = *eval_path_value(parent, element, step);
    *stack::arguments = r;
    stack::top = stack::arguments + 1;
    stack::unwind_last();
    return stack::top - 1;
}

}  // namespace actions
