#include "tui/image-cells.h"

#include "tui/palette.h"

namespace gui {

std::vector<ui_cell_t> image_cells(const uint8_t* pixels, uint32_t width, uint32_t height, int w, int h,
                                   int color_depth) {
    std::vector<ui_cell_t> cells;
    if (!pixels || width == 0 || height == 0 || w <= 0 || h <= 0) return cells;
    cells.resize(size_t(w) * size_t(h));
    auto pixel = [&](int x, int y) {
        // Nearest neighbour: the source pixel under the centre-left of the target pixel.
        uint64_t sx = uint64_t(x) * width / uint64_t(w), sy = uint64_t(y) * height / (2 * uint64_t(h));
        const uint8_t* p = pixels + (sy * width + sx) * 4;
        // The language's colour integer: R, G, B from the low byte up, alpha 255 transparent.
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(255 - p[3]) << 24;
    };
    auto word = [&](uint32_t c) { return color_depth == 4 ? rgb_to_true(c) : rgb_to_palette(c); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t upper = pixel(x, 2 * y), lower = pixel(x, 2 * y + 1);
            ui_cell_t& c = cells[size_t(y) * size_t(w) + size_t(x)];
            if (upper >> 24 == 0xFF) c = {' ', 0, 0, 0};
            else c = {0x2584, word(upper), word(lower), 0};
        }
    return cells;
}

}  // namespace gui
