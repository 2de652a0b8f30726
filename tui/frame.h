// Console bytes waiting to be decoded (tui/input-decode.h): the terminal reader appends, each
// frame of the loop hands them to the input router (tui/input-route.h), which consumes them.
#pragma once
#include "tui/input-decode.h"

namespace gui {

// Console bytes waiting to be decoded: input_queue (tui/input-decode.h).
void clear_input_queue();

}  // namespace gui
