/*
 * Samples a picture straight into screen cells: the wanted part is clipped to the face, then each
 * cell takes two source pixels, turned into colour words for the given depth.
 */
#include "tui/image-cells.h"

#include <algorithm>

#include "tui/palette.h"

namespace gui {

std::vector<ui_cell_t> image_cells(const uint8_t* pixels, uint32_t width, uint32_t height, int w, int h,
                                   int color_depth, cell_part_t part) {
    std::vector<ui_cell_t> cells;
    // The zero checks also keep the divisions by w and 2 * h below defined.
    if (!pixels || width == 0 || height == 0 || w <= 0 || h <= 0) return cells;
    part.left = std::max(part.left, 0);
    part.top = std::max(part.top, 0);
    part.right = std::min(part.right, w);
    part.bottom = std::min(part.bottom, h);
    if (part.left >= part.right || part.top >= part.bottom) return cells;
    size_t pw = size_t(part.right - part.left);
    cells.resize(pw * size_t(part.bottom - part.top));
    // Callers keep x < w and y < 2 * h, so sx and sy stay inside the picture: with height 6 and h
    // 2, y = 3 gives 18 / 4 = 4.
    auto pixel = [&](uint64_t x, uint64_t y) {
        // Nearest neighbour: the source pixel under the centre-left of the target pixel.
        uint64_t sx = x * width / uint64_t(w), sy = y * height / (2 * uint64_t(h));
        const uint8_t* p = pixels + (sy * width + sx) * 4;
        // The language's colour integer: R, G, B from the low byte up, alpha 255 transparent.
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(255 - p[3]) << 24;
    };
    auto word = [&](uint32_t c) { return color_depth == 4 ? rgb_to_true(c) : rgb_to_palette(c); };
    for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x) {
            uint32_t upper = pixel(uint64_t(x), 2 * uint64_t(y)), lower = pixel(uint64_t(x), 2 * uint64_t(y) + 1);
            // Indexed from the clipped part's corner, not the face's.
            ui_cell_t& c = cells[size_t(y - part.top) * pw + size_t(x - part.left)];
            // Only opacity 0 gives 0xFF here (255 - 0).
            if (upper >> 24 == 0xFF) c = {' ', 0, 0, 0};
            else c = {0x2584, word(upper), word(lower), 0};
        }
    return cells;
}

void free_image_cells(image_cells_t*& cells) {
    delete cells;
    cells = nullptr;
}

}  // namespace gui
