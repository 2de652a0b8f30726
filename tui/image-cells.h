// The cells that show an image face: the picture fitted to w x 2h pixels (nearest neighbour),
// two vertically adjacent pixels to a cell drawn as a lower half block, the upper pixel as the
// background and the lower as the foreground.
#pragma once
#include <cstdint>
#include <vector>

#include "tui/screen.h"

namespace gui {

// pixels: width x height pixels of B, G, R, A bytes (A the opacity). An empty result when there
// are no pixels or w x h is not positive. color_depth 4 gives true colours, else the palette.
std::vector<ui_cell_t> image_cells(const uint8_t* pixels, uint32_t width, uint32_t height, int w, int h,
                                   int color_depth);

}  // namespace gui
