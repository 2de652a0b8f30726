// The line editor behind `ask` and `input`, and the console's start-up routine.
#pragma once

namespace terminal {
void init();           // adds the editor's routines to the registry; before routines::init
void init_terminal();  // is standard input a terminal, the sizes, the handlers that restore it
}  // namespace terminal
