// Generic dispatch: the typed entry points that look an action up in the action table and call
// the slot of the value's type.
#include "runtime/actions.h"

#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace actions {

void no_action(uint32_t type) {
    cell_t dt = cell::datatype(type);
    cell_t arg_word = *stack::call_argument(0);
    fire(err::script_expect_arg, stack::caller_word(), &dt, &arg_word);
}

int form_value(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    auto f = get_action<slot::form>(cell::type_of(value), act::form);
    return f(value, buffer, part_arg, part);
}

int mold_value(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    auto f = get_action<slot::mold>(cell::type_of(value), act::mold);
    return f(value, buffer, opts);
}

cell_t* push_copy(const cell_t* value, bool deep, cell_t* types) {
    cell_t* c = stack::push(value);
    auto f = get_action<slot::copy>(cell::type_of(c), act::copy);
    cell_t* r = f(c, c, nullptr, deep, types);
    if (r != c) *c = *r;
    return c;
}

int compare_value(cell_t* v1, cell_t* v2, int op) {
    uint32_t t = cell::type_of(v1);
    switch (t) {
        case type::logic:
            if (!cell::is(v2, type::logic)) return cmp::incomparable;
            return static_cast<int>(v1->w1) - static_cast<int>(v2->w1);
        default:
            break;
    }
    auto f = datatype::slot_of<slot::compare>(t, act::compare);
    if (!f) return cmp::incomparable;
    return f(v1, v2, op);
}

bool compare(cell_t* v1, cell_t* v2, int op) {
    // The comparison operators ask the type itself: logic! orders nothing (its slot answers
    // only the equality modes), though compare_value gives internal lookups the difference.
    auto f = datatype::slot_of<slot::compare>(cell::type_of(v1), act::compare);
    int r = f ? f(v1, v2, op) : cmp::incomparable;
    if (r == cmp::incomparable) {
        if (op >= cmp::lesser && op <= cmp::case_sort) fire(err::script_invalid_compare, v1, v2);
        return op == cmp::not_equal;
    }
    switch (op) {
        case cmp::not_equal: return r != 0;
        case cmp::lesser: return r < 0;
        case cmp::lesser_or_equal: return r <= 0;
        case cmp::greater: return r > 0;
        case cmp::greater_or_equal: return r >= 0;
        case cmp::sort:
        case cmp::case_sort: rt::unreachable();
        default: return r == 0;
    }
}

}  // namespace actions
