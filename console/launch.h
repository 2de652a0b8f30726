// The console's start (stage 10 of the start-up) and its settings-file routine.
#pragma once
#include "runtime/cell.h"

namespace console {
void init();                  // adds the console's routines; before routines::init
may_allocate void launch();  // runs cli-console-ctx/launch: a script, or the loop
// Whether a halt taken now is inside the console's catch around the user's code.
bool halt_reaches_catch();
}  // namespace console
