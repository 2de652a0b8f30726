// Dispatch of the generic actions to the datatype modules.
#include "evaluator/actions.h"

#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace actions {

entry_t table[act::count_];

void compare_op(int op) {
    (void)op;
    rt::not_built("actions::compare_op");
}

cell_t* eval_path_value(cell_t*, cell_t*, cell_t*, cell_t*, cell_t*, cell_t*, int, bool, bool, bool, bool) {
    rt::not_built("actions::eval_path_value");
}

datatype::action_fn get_action(uint32_t type, cell_t* value, uint32_t action) {
    datatype::action_fn f = datatype::entry(type, action);
    if (!f) {
        // TODO(eval): name the calling word, the datatype and the argument.
        fire(err::script_expect_arg, stack::caller_word(), value, value);
    }
    return f;
}

int form_value(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    auto f = reinterpret_cast<slot::form>(get_action(cell::type_of(value), value, act::form));
    return f(value, buffer, part_arg, part);
}

int mold_value(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg,
               int part, int indent) {
    auto f = reinterpret_cast<slot::mold>(get_action(cell::type_of(value), value, act::mold));
    return f(value, buffer, only, all, flat, part_arg, part, indent);
}

int compare_value(cell_t* v1, cell_t* v2, int op) {
    auto f = datatype::slot_of<slot::compare>(cell::type_of(v1), act::compare);
    if (!f) return cmp::incomparable;
    return f(v1, v2, op);
}

bool compare(cell_t* v1, cell_t* v2, int op) {
    int r = compare_value(v1, v2, op);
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
        default: return r == 0;
    }
}

}  // namespace actions
