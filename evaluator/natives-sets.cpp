// Set operations: unique, union, intersect, exclude, difference and complement?. One kernel
// checks the operands and hands them to the routine of the first operand's datatype.
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/error.h"
#include "datatypes/set-ops.h"
#include "datatypes/typeset.h"
#include "evaluator/natives.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace natives {

namespace {

[[noreturn]] void expect_arg(uint32_t type_id, int argument) {
    cell_t dt = cell::datatype(type_id);
    cell_t w = *stack::call_argument(argument);
    fire(err::script_expect_arg, stack::caller_word(), &dt, &w);
}

bool block_or_hash_q(uint32_t t) { return t == type::block || t == type::hash; }

// Frame: cell 0 the first set, cell 1 the second (not for unique); refs: /case, /skip.
uint32_t set_operation(const int32_t* refs, int code) {
    uint32_t t1 = cell::type_of(arg(0));
    if (code != set_ops::unique) {
        uint32_t t2 = cell::type_of(arg(1));
        bool agree = block_or_hash_q(t1) ? block_or_hash_q(t2) : t1 == t2;
        if (!agree) {
            cell_t d1 = cell::datatype(t1), d2 = cell::datatype(t2);
            fire(err::script_expect_val, &d1, &d2);
        }
    }
    bool case_ = refs[0] >= 0;
    const cell_t* skip = refs[1] >= 0 ? arg(refs[1]) : nullptr;
    if (block_or_hash_q(t1)) {
        block::do_set_op(case_, skip, code);
    } else if (t1 == type::typeset) {
        typeset::do_bitwise(code);
    } else {
        set_ops::routine_t routine = set_ops::routine_of(t1);
        // Two dates have a difference and nothing else.
        if (!routine || (t1 == type::date && code != set_ops::difference)) expect_arg(t1, 0);
        routine(case_, skip, code);
    }
    stack::top = arg(1);
    return 0;
}

}  // namespace

uint32_t unique_entry(int, const int32_t* refs) { return set_operation(refs, set_ops::unique); }
uint32_t union_entry(int, const int32_t* refs) { return set_operation(refs, set_ops::union_); }
uint32_t intersect_entry(int, const int32_t* refs) { return set_operation(refs, set_ops::intersect); }
uint32_t exclude_entry(int, const int32_t* refs) { return set_operation(refs, set_ops::exclude); }
uint32_t difference_entry(int, const int32_t* refs) { return set_operation(refs, set_ops::difference); }

uint32_t complement_q_entry(int, const int32_t*) {
    if (!cell::is(arg(0), type::bitset)) expect_arg(cell::type_of(arg(0)), 0);
    bool complemented = bitset::complemented_q(arg(0));
    *arg(0) = cell::logic(complemented);
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
