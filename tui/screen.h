// The cell buffer of the text UI and the frame writer that turns it into ANSI/VT text.
//
// A frame goes out in one write. It is written in full when what the terminal shows is not
// known (the first frame, after a print, a resize, a size or mode change); otherwise rows equal
// to the frame before are skipped and a changed row is written from its first to its last
// changed cell, reached by relative cursor moves, so one changed cell costs tens of bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gui {

// Style bits of a cell (also the low bits of a class's render flags).
constexpr uint32_t style_blink = 0x1;  // kept, never written
constexpr uint32_t style_bold = 0x2;
constexpr uint32_t style_dim = 0x4;
constexpr uint32_t style_inverse = 0x8;
constexpr uint32_t style_underline = 0x10;
constexpr uint32_t style_strike = 0x40;
constexpr uint32_t style_italic = 0x100;
constexpr uint32_t style_hidden = 0x200;  // kept, never written
constexpr uint32_t style_wide_tail = 0x400;
constexpr uint32_t style_password = 0x800;
// Render flags above the style bits.
constexpr uint32_t render_sgr = 0x1000;     // parse SGR sequences in the text
constexpr uint32_t render_no_text = 0x2000; // do not draw the face's own text

struct ui_cell_t {
    // A code point; with mark_flag set, the index of a character with its zero-width marks in
    // the screen's mark table.
    uint32_t ch;
    uint32_t bg, fg, style;
};
constexpr uint32_t mark_flag = 0x80000000u;
// Marks joined to one cell beyond this are dropped (a run of hundreds would only slow frames).
constexpr size_t max_marks = 8;

struct screen_t {
    // The cell buffer of the frame being built.
    std::vector<ui_cell_t> cells;
    int width = 0, height = 0;
    std::vector<std::u32string> marks;
    // What the terminal shows, when known: the last frame written.
    std::vector<ui_cell_t> shown;
    std::vector<std::u32string> shown_marks;
    int shown_width = 0, shown_height = 0;
    bool known = false;
    int shown_caret_row = -1, shown_caret_col = -1;

    std::string out;  // the frame's bytes
    int color_depth = 2;  // 2: 256 colours, 4: true colour
    bool fullscreen = false, alt_screen_on = false, frame_shown = false;
    // Console output landed on the alternate screen: the next full frame clears the whole screen.
    bool stained = false;
    int lines_up = 0;  // rows above the cursor where the inline UI starts
    int origin_row = 0, origin_col = 0;
    int columns = 80, rows = 24;  // the terminal's size

    ui_cell_t* row(int y) { return cells.data() + size_t(y) * size_t(width); }
    // Sizes the buffer (keeping its memory when it shrinks) and clears every cell to zero.
    void resize_and_clear(int w, int h);
    // The screen no longer shows the last frame: the next one is written in full.
    void forget() { known = false; }
    void reset();
};

extern screen_t screen;

// Joins a zero-width mark to the cell at (x, y).
void add_mark(screen_t& s, int x, int y, int32_t mark);

struct caret_t {
    bool show;     // the focused widget is editable
    int col, row;  // in the buffer; negative: not placed
};

// Appends the frame for s's cells to s.out (full or by changed rows, above), then remembers
// them as shown.
void emit_frame(screen_t& s, caret_t caret);
// Appends the SGR changes from attributes p to attributes q.
void emit_attribute_changes(std::string& out, const ui_cell_t& p, const ui_cell_t& q);
// Appends a colour word's SGR parameters (foreground or background).
void append_color_params(std::string& out, uint32_t word, bool background);
void append_utf8(std::string& out, uint32_t cp);

// Before a console print: erases the inline UI when a frame is shown ("\r", up to its first
// row, erase below: always, so even a one-row UI goes), and forgets what the screen shows.
void erase_inline(screen_t& s);
// At the end of the outermost loop, however it ended: below the inline UI, on a line of its own;
// what the frames left known of the terminal is forgotten (fullscreen too).
void leave_inline(screen_t& s);
// Appends the bytes leave_inline writes (none while no inline frame is shown), changing nothing.
void append_leave(const screen_t& s, std::string& out);

// Writes all n bytes to fd, completing partial writes and retrying EINTR (and EAGAIN, after
// waiting for room). Returns false when the terminal is gone (EIO, EPIPE, ENXIO).
bool write_frame(int fd, const char* p, size_t n);

}  // namespace gui
