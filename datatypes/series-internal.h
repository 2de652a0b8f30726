// Helpers shared by the series, block, string, none and logic modules only.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/cycle.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace series_internal {

// A refinement's argument cell is null when the refinement is absent (the dispatcher's rule).
inline bool given(const cell_t* arg) { return arg != nullptr; }

// The /part limit of the form/mold protocol exists when its argument cell is given.
inline bool limit_q(const cell_t* part_arg) { return part_arg != nullptr; }

inline cell_t* push_integer(int32_t v) {
    cell_t* c = stack::push_slot();
    *c = cell::integer(v);
    return c;
}
inline int32_t int_of(const cell_t* c) { return static_cast<int32_t>(c->w2); }

// A sort's /compare function's answer as its comparator's result: true 1 and false -1, a number
// its sign reversed, none -1, anything else 1.
inline int compare_answer(const cell_t* v) {
    switch (cell::type_of(v)) {
        case type::logic: return v->w1 == 1 ? 1 : -1;
        case type::integer: {
            int32_t n = int_of(v);
            return n > 0 ? -1 : n < 0 ? 1 : 0;
        }
        case type::float_: {
            double d = cell::get_float(v);
            return d > 0.0 ? -1 : d < 0.0 ? 1 : 0;
        }
        case type::none: return -1;
        default: return 1;
    }
}

// A word cell naming a refinement or function in an error report, pushed on the stack.
may_allocate cell_t* push_word(const char* name);
// Raises script invalid-refine-arg for the refinement `word` given `value`.
[[noreturn]] void bad_refine(const char* word, const cell_t* value);

// The cycle stack of series being walked (runtime/cycle.h).
inline bool cycle_find(alloc::node_t n) { return cycle::find(n); }
inline void cycle_push(alloc::node_t n) { cycle::push(n); }
inline void cycle_pop() { cycle::pop(); }
inline void cycle_reset() { cycle::reset(); }
using cycle_guard = cycle::guard;

}  // namespace series_internal
