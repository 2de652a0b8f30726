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

// The cells an image face showed last, and what they were made for: the renderer makes them
// again when the part of the face that can be drawn, the face's size, the image or the colour
// depth changes. The face's widget owns them (widget_t::cells). They are freed here, not by the
// renderer: the widget table frees a widget's own memory, and this module sits beneath it (it
// knows cells and pixels, no widget), where the renderer sits above.
struct image_cells_t {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    int w = 0, h = 0, depth = 0;
    cell_part_t part;
    std::vector<ui_cell_t> cells;
};
// Frees them (null: nothing) and leaves the owner's pointer null.
void free_image_cells(image_cells_t*& cells);

}  // namespace gui
