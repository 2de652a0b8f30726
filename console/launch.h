// The console's start (stage 10 of the start-up) and its settings-file routine.
#pragma once
#include "runtime/cell.h"

namespace console {
void init();                  // adds the console's routines; before routines::init
may_allocate void launch();  // runs cli-console-ctx/launch: a script, or the loop
}  // namespace console
