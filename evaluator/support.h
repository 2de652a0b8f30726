// Support routines: the steps of evaluation that natives and run-time entry points share
// (number conversion, switch lookup).
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace compiled {

// integer!: its value; float!: truncated toward zero, out-of-range outside the 32-bit range
// or NaN; any other type: script expect-arg.
int32_t get_int_from_number(const cell_t* number);

// Looks up cell 0 of the frame among the cases in cell 1: a match has the value's type and is
// equal; switch_q takes the first block after it, else the cell after it (the match itself when
// last). Pushed (push_q) or stored in cell 0; none when nothing matches.
cell_t* switch_select(bool push_q, bool switch_q);

}  // namespace compiled
