// Colours and text for the Draw plotter: the palette mapping of pens and the text command.
#include "tui/draw-internal.h"
#include "tui/draw-plot.h"

namespace gui {

// A tuple as a true-colour word (kind 4: R G B in the low 24 bits); a fully transparent one
// is the terminal's default colour.
uint32_t color_word(const cell_t* tuple) {
    const uint8_t* b = cell::tuple_bytes(tuple);
    uint32_t n = cell::tuple_count(tuple);
    uint32_t r = n > 0 ? b[0] : 0, g = n > 1 ? b[1] : 0, bl = n > 2 ? b[2] : 0;
    if (n > 3 && b[3] == 255) return 0;
    return 0x4000000u | r << 16 | g << 8 | bl;
}

void plot_text(const draw_ctx_t& ctx, int32_t x, int32_t y, const cell_t* text) {
    (void)ctx, (void)x, (void)y, (void)text;
}

}  // namespace gui
