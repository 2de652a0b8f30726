// Colours and text for the Draw plotter: the palette mapping of pens and the text command.
#include "tui/draw-internal.h"
#include "tui/draw-plot.h"
#include "tui/render.h"
#include "tui/palette.h"
#include "tui/text-grid.h"

namespace gui {

// A tuple through the palette mapping (a fully transparent one is the terminal's default).
uint32_t pen_color(const cell_t* tuple) { return rgb_to_palette(get_color(tuple)); }

// Text at a point relative to the face, wrapped inside the face's clip; SGR sequences in it
// colour it. The colour is the font's when a font gave one, else the pen's while it is on. A
// face object draws its own text there (draw-face.cpp).
void plot_text(const draw_ctx_t& ctx, int32_t x, int32_t y, const cell_t* text) {
    int64_t ax = int64_t{ctx.x} + x, ay = int64_t{ctx.y} + y;
    // Text that starts below or right of the clip shows nothing; above or left of it, the
    // layout skips its rows and columns (character by character, so far off costs nothing).
    if (ax >= ctx.right || ay >= ctx.bottom || ay < INT32_MIN / 2 || ax < INT32_MIN / 2) return;
    if (cell::is(text, type::object)) return plot_face_text(ctx, ax, ay, text);
    if (!cell::is(text, type::string)) return;
    text_attrs_t attrs;
    attrs.flags = ctx.render_flags | render_sgr;
    attrs.para = para_wrap;
    attrs.fg = ctx.font_color_set ? ctx.font_color : ctx.pen_on ? ctx.pen : 0;
    clip_t clip{ctx.left, ctx.top, ctx.right, ctx.bottom};
    draw_text(*ctx.target->screen, text_of(text), static_cast<int>(ax), static_cast<int>(ay), clip, attrs);
}

}  // namespace gui
