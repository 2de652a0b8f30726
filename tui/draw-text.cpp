// Colours and text for the Draw plotter: the palette mapping of pens and the text command.
#include "tui/draw-internal.h"
#include "tui/draw-plot.h"
#include "runtime/memory.h"
#include "tui/palette.h"
#include "tui/text-grid.h"

namespace gui {

// A tuple through the palette mapping (a fully transparent one is the terminal's default).
uint32_t pen_color(const cell_t* tuple) {
    const uint8_t* b = cell::tuple_bytes(tuple);
    uint32_t n = cell::tuple_count(tuple);
    uint32_t color = 0;
    for (uint32_t k = 0; k < 4 && k < n; k++) color |= uint32_t{b[k]} << (8 * k);
    return rgb_to_palette(color);
}

// Text at a point relative to the face, wrapped inside the face's clip; SGR sequences in it
// colour it. The colour is the font's when a font gave one, else the pen's while it is on.
void plot_text(const draw_ctx_t& ctx, int32_t x, int32_t y, const cell_t* text) {
    if (!cell::is(text, type::string)) return;
    alloc::series_buffer_t* b = alloc::buffer_of(text->w2);
    uint32_t unit = b->unit();
    uint32_t end = b->tail / unit;
    if (text->w1 >= end) return;
    text_view_t view{b->data() + size_t{text->w1} * unit, unit, end - text->w1};
    text_attrs_t attrs;
    attrs.flags = ctx.render_flags | render_sgr;
    attrs.para = para_wrap;
    attrs.fg = ctx.font_color_set ? ctx.font_color : ctx.pen_on ? ctx.pen : 0;
    clip_t clip{ctx.left, ctx.top, ctx.right, ctx.bottom};
    int64_t ax = int64_t{ctx.x} + x, ay = int64_t{ctx.y} + y;
    // Text that starts below or right of the clip shows nothing; above or left of it, its
    // rows and columns are skipped by the layout.
    if (ax >= clip.right || ay >= clip.bottom || ay < INT32_MIN / 2 || ax < INT32_MIN / 2) return;
    draw_text(*ctx.target->screen, view, static_cast<int>(ax), static_cast<int>(ay), clip, attrs);
}

}  // namespace gui
