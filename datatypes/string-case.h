// `uppercase` and `lowercase` of a char! or a string of the string family, in place.
#pragma once
#include "runtime/cell.h"

namespace casefold {

// A char! or string value changed in place; part_arg: the /part argument or nullptr.
may_allocate cell_t* change_case_series(cell_t* value, const cell_t* part_arg, bool upper);

}  // namespace casefold
