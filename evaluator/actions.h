// Typed entry points of the generic actions, called by C++ code with explicit arguments, and
// the word entries the interpreter calls with an argument frame.
#pragma once
#include <cstdint>

#include "runtime/actions.h"

namespace actions {

void init();

// Text: append the value's form or mold to the string buffer; return the part budget left.
may_allocate int form_value(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold_value(cell_t* value, cell_t* buffer, bool only, bool all, bool flat,
                            cell_t* part_arg, int part, int indent);

// Comparison: machine truth for op (cmp::mode 0-6, 9-12); raises invalid-compare when ordering
// incomparable values.
bool compare(cell_t* v1, cell_t* v2, int op);
// The slot's raw answer (-1, 0, 1 or -2); never raises.
int compare_value(cell_t* v1, cell_t* v2, int op);

// The implementation of action a for the value's type; raises script expect-arg when empty.
datatype::action_fn get_action(uint32_t type, cell_t* value, uint32_t action);

}  // namespace actions
