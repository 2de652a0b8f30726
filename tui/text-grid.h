// Text on the cell grid: measuring (widths, wrapping, caret positions), laying text into the
// cell buffer, and the SGR parser that colours face text. Every character is 0, 1 or 2 columns
// wide by the run time's width tables; a line feed starts a new row.
#pragma once
#include <cstdint>

#include "tui/screen.h"

namespace gui {

// Characters of a string buffer of unit 1, 2 or 4 (or of a plain array, for tests).
struct text_view_t {
    const void* data = nullptr;
    uint32_t unit = 1;
    uint32_t length = 0;
    // The character at i; 0 past the end, so an index kept across a change of the text never
    // reads outside it.
    int32_t at(uint32_t i) const {
        if (i >= length) return 0;
        switch (unit) {
        case 1: return static_cast<const uint8_t*>(data)[i];
        case 2: return static_cast<const uint16_t*>(data)[i];
        default: return static_cast<const int32_t*>(data)[i];
        }
    }
};

// The display width of a code point: 0 for NUL and zero-width marks, 2 for wide characters.
int char_width(int32_t cp);

struct extent_t {
    int width;    // the widest line, in cells
    int count;    // characters consumed
    int lines;
};
extent_t text_extent(const text_view_t& text, int limit);
struct text_size_t {
    int width, lines;
};
// Widest line and line count, wrapped at wrap_width (0: no limit).
text_size_t text_size_wrapped(const text_view_t& text, int wrap_width);

// The rich-text metrics, the face's box width limiting the lines (0 or less: unlimited).
struct point_t {
    int x, y;
};
point_t caret_to_offset(const text_view_t& text, int count, bool lower, int box_width);
int offset_to_caret(const text_view_t& text, point_t at, bool to_char, int box_width);

struct clip_t {
    int left, top, right, bottom;  // right and bottom exclusive
    bool empty() const { return right <= left || bottom <= top; }
};

// Attributes handed to the layout.
constexpr uint32_t para_right = 0x1;
constexpr uint32_t para_center = 0x2;
constexpr uint32_t para_middle = 0x4;
constexpr uint32_t para_bottom = 0x8;
constexpr uint32_t para_wrap = 0x20;
struct text_attrs_t {
    uint32_t flags = 0;  // style bits and render flags
    uint32_t para = 0;
    uint32_t fg = 0, bg = 0;
};
// A run of prepared cells (rich-text and image cells).
struct cell_run_t {
    const ui_cell_t* cells = nullptr;
    uint32_t count = 0;
};

void draw_text(screen_t& s, const text_view_t& text, int x, int y, const clip_t& clip, const text_attrs_t& attrs);
void draw_cells(screen_t& s, const cell_run_t& run, int x, int y, const clip_t& clip, const text_attrs_t& attrs);

// Parses one escape sequence at position pos, updating attrs' foreground, background and style
// bits; returns the characters consumed, 0 when the text there is not "ESC[".
int parse_sgr(const text_view_t& text, uint32_t pos, text_attrs_t& attrs);

}  // namespace gui
