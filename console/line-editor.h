// The line editor behind `ask` and `input`, and the console's start-up routine.
#pragma once
#include "services/key-decode.h"

namespace terminal {
// The console's keys (line-editor.cpp): the arrows, Home, End, Insert, Delete and the pages,
// modified or not; Alt keys give nothing; a byte that starts no character is its Latin-1 one.
extern const term::key_table_t console_keys;
void init();           // adds the editor's routines to the registry; before routines::init
void init_terminal();  // is standard input a terminal, the sizes, the handlers that restore it
// A halt that landed outside the console's catch waits to be shown: wait_halt makes a halt asked
// for and not taken such a one; take_waiting_halt answers whether one waits and clears it.
void wait_halt();
bool take_waiting_halt();
}  // namespace terminal
