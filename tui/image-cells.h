// The cells that show an image face: the picture fitted to w x 2h pixels (nearest neighbour),
// two vertically adjacent pixels to a cell drawn as a lower half block, the upper pixel as the
// background and the lower as the foreground.
#pragma once
#include <cstdint>
#include <vector>

#include "tui/screen.h"

namespace gui {

// A part of the face, in cells from its top-left corner: left and top included.
struct cell_part_t {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// pixels: width x height pixels of B, G, R, A bytes (A the opacity). The cells of `part` (limited
// to the face's w x h), row by row, scaled as for the whole face: a face far larger than what can
// be seen costs only what is seen. An empty result when there are no pixels or the part is
// empty. color_depth 4 gives true colours, else the palette.
std::vector<ui_cell_t> image_cells(const uint8_t* pixels, uint32_t width, uint32_t height, int w, int h,
                                   int color_depth, cell_part_t part);

// Every cell of the face.
inline std::vector<ui_cell_t> image_cells(const uint8_t* pixels, uint32_t width, uint32_t height, int w, int h,
                                          int color_depth) {
    return image_cells(pixels, width, height, w, h, color_depth, {0, 0, w, h});
}

}  // namespace gui
