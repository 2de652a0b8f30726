// Support routines: the steps of evaluation that natives and run-time entry points share
// (argument checks, number conversion, switch lookup, word and path access).
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace compiled {

// Raises script expect-arg (call word, the value's datatype, the argument's word) when the
// value's type is not in the typeset; returns the value.
cell_t* check_type(const cell_t* typeset, int arg_number, cell_t* value);
void check_arg(int frame_index, const cell_t* typeset, int arg_number);  // index < 0: no check
cell_t* check_arg_set(int arg_number, cell_t* value);  // unset raises expect-arg

// integer!: its value; float!: truncated toward zero, out-of-range outside the 32-bit range
// or NaN; any other type: script expect-arg.
int32_t get_int_from_number(const cell_t* number);

// A refinement given as `value`: a truthy one sets the flag at the frame index, otherwise its
// `count` argument cells become none.
void refinement_frame(const cell_t* value, int frame_index, int count);

// Looks up cell 0 of the frame among the cases in cell 1: a match has the value's type and is
// equal; switch_q takes the first block after it, else the cell after it (the match itself when
// last). Pushed (push_q) or stored in cell 0; none when nothing matches.
cell_t* switch_select(bool push_q, bool switch_q);

// Word and context access; the new value is the last pushed cell (stack::top_value()).
may_allocate void set_word_checked(cell_t* word);  // unset raises need-value
may_allocate void set_word_reset(cell_t* word);
void set_ctx_at(uint32_t ctx, int32_t index);  // no check; marks an object's field changed

}  // namespace compiled
