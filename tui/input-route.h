// Event routing: decoded keys go to the focused widget; mouse reports go down the displayed
// window's widget tree with the hover, capture, click and double-click rules; cursor position
// reports place the inline UI.
#pragma once
#include <cstdint>

#include "tui/frame.h"
#include "tui/input-decode.h"
#include "tui/widgets.h"

namespace gui {

// Event flag bits of the event! flag word.
constexpr uint32_t EF_SPECIAL = 0x1;
constexpr uint32_t EF_AUX_DOWN = 0x400000;
constexpr uint32_t EF_ALT_DOWN = 0x800000;
constexpr uint32_t EF_MID_DOWN = 0x1000000;
constexpr uint32_t EF_DOWN = 0x2000000;
constexpr uint32_t EF_AWAY = 0x4000000;
constexpr uint32_t EF_CONTROL = 0x10000000;
constexpr uint32_t EF_SHIFT = 0x20000000;
constexpr uint32_t EF_ALT = 0x40000000;

// Decodes the queue and routes what it held (the frame seam's decode_input).
may_allocate void decode_input(input_queue_t& q);
may_allocate void route_item(const input_item_t& item);

// The key dispatcher (null widget: the focused one).
may_allocate void send_key(widget_t* w, int32_t ch, int32_t special);
// One mouse event to one widget: a verdict.
may_allocate int send_mouse(int type, widget_t* w, float x, float y, uint32_t flags);

void reset_input_routing();  // the outermost loop ended with no window left
// Mouse reporting went off (the outermost loop ended, however): a button held now is released
// unseen, so the next press is a press and a press seen before it makes no click.
void forget_buttons();

}  // namespace gui
