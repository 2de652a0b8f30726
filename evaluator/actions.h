// Typed entry points of the generic actions, called by C++ code with explicit arguments, and
// the word entries the interpreter calls with an argument frame.
#pragma once
#include <cstdint>

#include "runtime/actions.h"

namespace actions {

// The generic action table: one word entry per action number (1-62). An action! value's first
// payload word is its action number. An entry reads the current argument frame (the mandatory
// arguments, then the arguments of the used refinements in the order they were named) and
// receives one position per refinement of its spec, in spec order (-1 when absent, else the
// frame index of the refinement's first argument); it leaves the result in cell 0.
using entry_t = void (*)(const int32_t* refs);
extern entry_t table[act::count_];  // index 0 unused; slot 8 (path setting) is empty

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

// Stores a logic! of compare(cell 0, cell 1, op) in cell 0 (the comparison natives).
void compare_op(int op);

// Path selection: slot 7 of the parent's type; raises bad-path-type(2) when it is empty. value
// is the value to store (set-paths), nullptr when selecting.
may_allocate cell_t* eval_path_value(cell_t* parent, cell_t* element, cell_t* value, cell_t* path,
                                     cell_t* gparent, cell_t* prev_element, int index, bool case_,
                                     bool get, bool tail, bool notify);

// The implementation of action a for the value's type; raises script expect-arg when empty.
datatype::action_fn get_action(uint32_t type, cell_t* value, uint32_t action);

}  // namespace actions
