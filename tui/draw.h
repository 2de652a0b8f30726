// The Draw dialect on character cells: a face's `draw` block and `draw` on an image.
//
// The whole dialect is parsed and every command's arguments are checked; what a character grid
// can show is painted (lines, triangles, circles and ellipses in full blocks, boxes in
// box-drawing characters, fills as background colour, text), the rest is accepted and has no
// visible effect. On an image nothing is painted: the block is only checked.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace gui {

struct draw_target_t;  // the cells a Draw block paints (draw-plot.h)
struct widget_t;       // widgets.h
struct clip_t;         // text-grid.h

// The drawing state of one run. Colours are colour words (the palette mapping's).
struct draw_ctx_t {
    draw_target_t* target = nullptr;  // null: drawing on an image, nothing is painted
    int32_t x = 0, y = 0;             // the face's position in the cell buffer
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // the face's clip rectangle
    bool pen_on = true;
    uint32_t pen = 0;
    bool fill_on = false;
    uint32_t fill = 0;
    bool font_color_set = false;
    uint32_t font_color = 0;
    uint32_t render_flags = 0;
};

// Makes the dialect's words; once, at start-up, after the back end's own words.
may_allocate void init_draw();

// The renderer's last step for a shown face w at cell (x, y): its non-empty `draw` block on the
// screen's cells within clip. An error is reported (see do_draw) and the frame given up with a
// throw the event loop takes.
may_allocate void draw_face_block(widget_t* w, int x, int y, const clip_t& clip);

// Runs a Draw block. catch_q: called from rendering, where an error is reported and the
// frame given up (see do_draw) instead of raised to a caller of `draw`.
may_allocate void parse_draw(draw_ctx_t& ctx, const cell_t* block, bool catch_q);

// Runs a block with a fresh drawing state over ctx's target and clip. Without a target and
// with an empty or non-block cmds, nothing happens. An error is raised to the caller unless
// catch_q (rendering) or system/view/debug? says otherwise; the answer is true when the run
// ended with an error that was not raised, so a renderer can give up its frame.
may_allocate bool do_draw(const draw_ctx_t& where, const cell_t* cmds, bool catch_q);

// The image road of `draw`: checks the commands against the image, draws nothing.
may_allocate void OS_do_draw(const cell_t* image, const cell_t* cmds);

}  // namespace gui
