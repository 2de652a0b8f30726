/*
 * Draws a box's outline in line characters, one cell at a time, dropping those outside the clip or
 * the buffer and leaving the inner cells alone.
 */
#include "tui/box-frame.h"

#include <algorithm>

namespace gui {

void draw_box_frame(screen_t& s, const box_frame_t& box, const clip_t& clip_in) {
    if (box.width < 1 || box.height < 1) return;
    clip_t clip{std::max({clip_in.left, 0}), std::max({clip_in.top, 0}), std::min(clip_in.right, s.width),
                std::min(clip_in.bottom, s.height)};
    if (clip.empty()) return;
    auto put = [&](int x, int y, uint32_t ch) {
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
        ui_cell_t& c = s.row(y)[x];
        c.ch = ch;
        c.style &= ~style_wide_tail;
        if (box.colored) c.fg = box.color;
    };
    // Both are inclusive: x 2 with width 5 gives right 6, so the top and bottom edges run over 3
    // to 5, between the corners.
    int right = box.x + box.width - 1, bottom = box.y + box.height - 1;
    for (int x = box.x + 1; x < right; x++) {
        put(x, box.y, 0x2500);
        put(x, bottom, 0x2500);
    }
    for (int y = box.y + 1; y < bottom; y++) {
        put(box.x, y, 0x2502);
        put(right, y, 0x2502);
    }
    // In a box one cell wide or high corners share cells and the later put wins: 1 x 1 ends as the
    // bottom right corner.
    put(box.x, box.y, box.round ? 0x256D : 0x250C);
    put(right, box.y, box.round ? 0x256E : 0x2510);
    put(box.x, bottom, box.round ? 0x2570 : 0x2514);
    put(right, bottom, box.round ? 0x256F : 0x2518);
}

}  // namespace gui
