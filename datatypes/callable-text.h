// Small shared helpers of the callable value modules (native!, action!, op!, function!,
// routine!): the action-row start, the compare rule and the spec block as a value; and the
// payload every callable cell shares.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace callable {

// Every callable cell (native!, action!, function!, routine!, and op! wrapping one) keeps its
// spec block's node in w2 and its more block's node in w3; w1 is the type's own (the table
// index or the context's node: native::index_of, function::context_of).
inline bool callable_cell_q(const cell_t* v) {
    uint32_t t = cell::type_of(v);
    return t == type::native || t == type::action || t == type::op || t == type::function ||
           t == type::routine;
}
inline uint32_t spec_node(const cell_t* v) {
    TUL_ASSERT(callable_cell_q(v));
    return v->w2;
}
inline uint32_t more_node(const cell_t* v) {
    TUL_ASSERT(callable_cell_q(v));
    return v->w3;
}
// Whether any value v is the callable of type t (a callable type) whose more block is node
// `more`: the more node compared first (what tells two callables apart), then the type.
inline bool same_callable_q(const cell_t* v, uint32_t t, uint32_t more) {
    return v->w3 == more && cell::type_of(v) == t;
}

// Values of the same type compare by one payload word, under the equality and sort modes only.
inline int compare_word(const cell_t* v1, const cell_t* v2, int mode, uint32_t a, uint32_t b) {
    if (cell::type_of(v1) != cell::type_of(v2)) return cmp::incomparable;
    switch (mode) {
        case cmp::equal: case cmp::not_equal: case cmp::strict_equal: case cmp::sort:
        case cmp::case_sort: case cmp::same: case cmp::find: {
            int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default: return cmp::incomparable;
    }
}

}  // namespace callable
