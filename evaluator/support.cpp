// The support routines natives and run-time entry points share.
#include "evaluator/support.h"

#include <cmath>
#include <cstddef>

#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/typeset.h"
#include "evaluator/action-words.h"
#include "runtime/raise.h"
#include "runtime/memory.h"

namespace compiled {

namespace {
// Raises the error with three values: the word of the caller, the datatype given by type_id and
// the argument itself. It does not return, so get_int_from_number can go on to read the number as
// a float.
[[noreturn]] void expect_arg(int arg_number, uint32_t type_id) {
    cell_t where = *stack::caller_word();
    cell_t dt = cell::datatype(type_id);
    cell_t arg = *stack::call_argument(arg_number);
    fire(err::script_expect_arg, &where, &dt, &arg);
}
}  // namespace

int32_t get_int_from_number(const cell_t* number) {
    if (cell::is(number, type::integer)) return integer::get(number);
    if (!cell::is(number, type::float_)) expect_arg(0, cell::type_of(number));
    double d = cell::get_float(number);
    // The test is written as a negated range so that NaN, which fails both comparisons, is refused
    // too. It runs before truncation: 2147483647.5 raises the error although its integer part
    // would fit, while -3.9 passes and gives -3.
    if (!(d <= 2147483647.0 && d >= -2147483648.0)) fire(err::script_out_of_range, number);
    return static_cast<int32_t>(d);  // truncates toward zero
}

cell_t* switch_select(bool push_q, bool switch_q) {
    cell_t* value = stack::arguments;
    cell_t* cases = stack::arguments + 1;
    cell_t found = cell::none();
    // A block as the value is never looked up, and cases that are not a block hold nothing to
    // search; both give none.
    if (!cell::is(value, type::block) && cell::is(cases, type::block)) {
        alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(cases));
        cell_t* head = b->cells() + series::index_of(cases);
        cell_t* tail = b->tail_cell();
        // With push_q each cell is a candidate. Otherwise the cells at offsets 0, 2, 4 and so on
        // from the head are compared, and those between them are passed over as results.
        int step = push_q ? 1 : 2;
        for (cell_t* c = head; c < tail; c += step) {
            // Cells of another type are skipped before the comparison, so the integer 1 does not
            // select a float 1.0.
            if (cell::type_of(c) != cell::type_of(value)) continue;
            // compare may run user code: re-derive the buffer afterwards.
            std::ptrdiff_t at = c - head;
            bool equal = actions::compare(value, c, cmp::equal);
            // The position is kept as an offset from the head because the old pointers may no
            // longer be valid. The new tail also bounds the rest of the loop if the comparison
            // changed the block's length.
            b = alloc::buffer_of(series::node_of(cases));
            head = b->cells() + series::index_of(cases);
            tail = b->tail_cell();
            c = head + at;
            if (!equal) continue;
            if (switch_q) {
                // Skipping cells that are not blocks lets several values share one body: in [1 2
                // [a]] the value 1 selects [a]. With no block after the match, found stays none.
                for (cell_t* d = c + 1; d < tail; d++)
                    if (cell::is(d, type::block)) {
                        found = *d;
                        break;
                    }
            } else {
                found = c + 1 < tail ? c[1] : *c;
            }
            break;
        }
    }
    if (push_q) return stack::push(&found);
    stack::set_last(&found);
    return stack::arguments;
}

}  // namespace compiled
