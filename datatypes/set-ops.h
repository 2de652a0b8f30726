// The set operations (unique, union, intersect, exclude, difference): the operation codes, the
// routine each operand datatype supplies, and the helpers every routine shares.
//
// A routine works on the current argument frame: cell 0 is the first set, cell 1 the second
// (unused by unique); it leaves the result in cell 0. The kernel (the natives) has checked that
// the operands agree before it calls one. block! and hash! use block::do_set_op, typeset!
// typeset::do_bitwise; the datatypes that come later (string!, bitset!, date!) register theirs
// in their init with set_ops::register_.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace set_ops {

enum code : int { unique = 8, union_ = 9, intersect = 10, exclude = 11, difference = 12 };

// case_: the /case refinement; skip: the /skip argument cell, or nullptr when absent.
using routine_t = void (*)(bool case_, const cell_t* skip, int code);

void register_(uint32_t type_id, routine_t routine);
routine_t routine_of(uint32_t type_id);  // nullptr when the type has none

// The record size a /skip argument gives: 1 when absent; below 1 raises script
// invalid-refine-arg with the word `skip` and the argument.
int32_t record_size(const cell_t* skip);

// Which passes an operation makes and how it tests membership in the other set.
inline bool two_passes_q(int code) { return code == union_ || code == difference; }
inline bool lookup_q(int code) { return code == intersect || code == exclude || code == difference; }
inline bool inverted_q(int code) { return code == exclude || code == difference; }

}  // namespace set_ops
