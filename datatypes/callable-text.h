// Small shared helpers of the callable value modules (native!, action!, op!, function!,
// routine!): the action-row start, the compare rule and the spec block as a value.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace callable {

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
