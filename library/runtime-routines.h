// Run-time services bound to words as routine! values (shift-left, as-color, pick-stack ...).
#pragma once

#include "runtime/cell.h"

namespace runtime_routines {
void add_routines();  // adds them to the routine registry; before routines::init
// pick-stack's entry: args[0] holds the 1-based position and receives the value.
void pick_stack(cell_t* args);
}  // namespace runtime_routines
