// The text UI's keyboard: its key table for the terminal's decoder (services/key-decode.h), and
// the decoding of the input queue into key events, SGR mouse reports and cursor position
// reports, once per frame.
//
// Bad input never wedges the queue: an invalid UTF-8 byte is dropped, a sequence still incomplete
// when no byte came for 50 ms is read as it stands (a lone ESC is Escape), and one longer than
// 256 bytes is dropped.
#pragma once
#include <vector>

#include "services/key-decode.h"
#include "services/terminal.h"

namespace gui {

// The terminal's key codes and input items, as events carry them.
using term::key_code;
using enum term::key_code;
using term::input_item_t;
using term::input_queue_t;
using term::max_parameter;
using term::max_pending_sequence;
// Console bytes waiting to be decoded: the terminal reader appends, the frame's decoding
// consumes, and what the UI leaves when it ends is the line editor's.
using term::input_queue;

// The UI's table: the keys without modifiers; "ESC[2~" (insert) and modified keys give none.
extern const term::key_table_t ui_keys;

// Decodes what the queue holds at now_ns (the monotonic clock) through the UI's table, appending
// the items found.
void decode(input_queue_t& q, int64_t now_ns, std::vector<input_item_t>& items);

}  // namespace gui
