// The cells a Draw block paints: the renderer's cell buffer, seen through the few fields the
// plotter writes.
#pragma once
#include <cstdint>

namespace gui {

// One character cell as the renderer keeps it.
struct draw_cell_t {
    uint32_t ch;     // code point, 0 written as a space
    uint32_t bg;     // colour words
    uint32_t fg;
    uint32_t style;  // style bits; 0x400 marks the second cell of a wide character
};

constexpr uint32_t wide_tail_bit = 0x400;
constexpr uint32_t full_block = 0x2588;

struct draw_target_t {
    draw_cell_t* cells;  // width x height, row by row
    int32_t width, height;
};

}  // namespace gui
