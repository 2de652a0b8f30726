// The seam between the engine's loop and the rendering side (cell buffer, frame output, input
// decoding). The loop calls these once per frame; the rendering module fills them in its
// initialiser. Left null, a frame draws nothing and the input bytes are dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tui/input-decode.h"
#include "tui/widgets.h"

namespace gui {

// Console bytes waiting to be decoded: input_queue (tui/input-decode.h).
void clear_input_queue();

struct frame_ops_t {
    // Draws the displayed window when engine.redraw is set and writes the frame to the terminal
    // (only while the UI is active); clears engine.redraw.
    void (*flush_frame)() = nullptr;
    // Turns the queued bytes into key and mouse events and routes them (send_event, make_event).
    void (*decode_input)(input_queue_t& queue) = nullptr;
    // The outermost loop ends: the inline area is left (the cursor goes below it).
    void (*leave_inline)() = nullptr;
    // No window is left when the outermost loop ends: the cell buffer and screen state reset.
    void (*reset_screen)() = nullptr;
    // The terminal's size changed (also once when the UI becomes active).
    void (*screen_resized)(int columns, int rows) = nullptr;
    // An image face was made or its image changed: its cells (widget->cells, made for what can be
    // drawn when it is rendered) are forgotten; free_cells frees them.
    void (*make_image_cells)(widget_t* w) = nullptr;
    void (*free_cells)(widget_t* w) = nullptr;
    // The process went on after a stop: the next frame is drawn whole where the cursor now is.
    void (*resumed)() = nullptr;
    // A window's size changed: its cell buffer follows.
    void (*window_resized)(widget_t* w) = nullptr;
    // Print hooks: erase an inline UI before console output and draw it again after.
    void (*before_print)() = nullptr;
    void (*after_print)() = nullptr;
};
extern frame_ops_t frame_ops;

}  // namespace gui
