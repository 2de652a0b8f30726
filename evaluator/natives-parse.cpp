// The parse native: checks its refinements and runs the parse engine.
#include <cmath>

#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/words.h"
#include "evaluator/natives.h"
#include "evaluator/parse.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace natives {

// Turns the /part limit into an end index on the input, answers at once when that leaves nothing
// to match, and otherwise runs the rules into a fresh slot whose value becomes the result.
uint32_t parse_entry(int, const int32_t* refs) {
    // input [binary! any-block! any-string!], rules [block!]; refs: /case, /part length, /trace callback
    cell_t* input = arg(0);
    // 0 means no limit to the engine; a real limit of 0 or less never reaches it, being answered
    // below.
    int32_t end = 0;
    if (refs[1] >= 0) {
        cell_t* part = arg(refs[1]);
        // Held in 64 bits, since an index of 10 plus a length of 2147483647 overflows 32.
        int64_t e;
        if (cell::is(part, type::integer)) {
            e = static_cast<int64_t>(series::index_of(input)) + integer::get(part);
        } else if (cell::is(part, type::float_) || cell::is(part, type::percent)) {
            double d = std::trunc(cell::get_float(part));
            // The negated test also refuses NaN, which fails both comparisons, before the cast.
            if (!(d >= -2147483648.0 && d <= 2147483647.0)) fire(err::script_out_of_range, part);
            e = static_cast<int64_t>(series::index_of(input)) + static_cast<int64_t>(d);
        } else if (cell::type_of(part) == cell::type_of(input) &&
                   series::node_of(part) == series::node_of(input)) {
            e = series::index_of(part);
        } else {
            fire(err::script_invalid_refine_arg, words::ref::part, part);
        }
        if (e <= 0) {
            // Nothing may be matched: true only for an empty input.
            bool empty = series::get_length(input, false) <= 0;
            *arg(0) = cell::logic(empty);
            stack::top = arg(1);
            return 0;
        }
        // An end beyond the largest integer is cut to it.
        end = e > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(e);
    }
    cell_t* result = stack::push_slot();
    *result = cell::none();
    parse::run_rules(input, arg(1), {.case_ = refs[0] >= 0, .part_end = end,
                                     .callback = refs[2] >= 0 ? arg(refs[2]) : nullptr},
                     result);
    *arg(0) = *result;
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
