// The frame a group-box draws on its outer cells: square or rounded corners, the edges, and an
// optional border colour (the inner cells are left as they are).
#pragma once
#include <cstdint>

#include "tui/screen.h"
#include "tui/text-grid.h"

namespace gui {

struct box_frame_t {
    int x, y, width, height;  // the box, absolute cells
    bool round = false;       // ╭ ╮ ╰ ╯ instead of ┌ ┐ └ ┘
    bool colored = false;     // the border cells take `color` as their foreground
    uint32_t color = 0;       // a colour word
};

// Draws the frame's cells that lie inside the clip rectangle (and the buffer).
void draw_box_frame(screen_t& s, const box_frame_t& box, const clip_t& clip);

}  // namespace gui
