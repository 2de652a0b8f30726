// Run-time services bound to words as routine! values (shift-left, as-color, pick-stack ...).
#pragma once

namespace runtime_routines {
void add_routines();  // adds them to the routine registry; before routines::init
}  // namespace runtime_routines
