// The word entries of the generic actions, which the interpreter calls with an argument frame,
// and the typed entry points only the evaluator uses (the generic dispatch is runtime/actions.h).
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

// Stores a logic! of compare(cell 0, cell 1, op) in cell 0 (the comparison natives).
void compare_op(int op);

// Path selection: slot 7 of the parent's type; raises bad-path-type(2) when it is empty.
may_allocate cell_t* eval_path_value(cell_t* parent, cell_t* element, const path_step_t& step);

}  // namespace actions
