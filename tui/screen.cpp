#include "tui/screen.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/casefold.h"
#include "runtime/display-text.h"
#include "tui/palette.h"

namespace gui {

screen_t screen;

void screen_t::resize_and_clear(int w, int h) {
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    size_t n = size_t(w) * size_t(h);
    if (w != width || h != height) known = false;
    width = w;
    height = h;
    if (cells.size() < n) cells.resize(n);
    if (n > 0) std::memset(static_cast<void*>(cells.data()), 0, n * sizeof(ui_cell_t));
    marks.clear();
}

void screen_t::reset() { *this = screen_t{}; }

void add_mark(screen_t& s, int x, int y, int32_t mark) {
    ui_cell_t& c = s.row(y)[x];
    if (!(c.ch & mark_flag)) {
        s.marks.push_back(std::u32string(1, c.ch == 0 ? U' ' : char32_t(c.ch)));
        c.ch = mark_flag | uint32_t(s.marks.size() - 1);
    }
    std::u32string& m = s.marks[c.ch & ~mark_flag];
    if (m.size() <= max_marks) m.push_back(char32_t(mark));
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | cp >> 6));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | cp >> 12));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | cp >> 18));
        out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

namespace {

void append_int(std::string& out, int n) {
    char b[16];
    int i = 0;
    unsigned u = n < 0 ? 0u : unsigned(n);
    do b[i++] = char('0' + u % 10);
    while ((u /= 10) != 0);
    while (i > 0) out.push_back(b[--i]);
}

void csi(std::string& out, int n, char final) {
    out += "\x1b[";
    append_int(out, n);
    out.push_back(final);
}

// Control characters never reach the terminal from a cell: C0, DEL, C1, the bidirectional
// formatting characters (which would reorder what the terminal shows) and the invisible ones
// (which would make two names read the same) show as spaces in their columns, or go when they
// are marks of no width (U+061C, U+034F, U+1160).
bool control_q(uint32_t cp) {
    return cp < 32 || (cp >= 0x7F && cp <= 0x9F) || display::hidden_format_q(cp);
}

const char* const basic_fg[18] = {"30", "31", "32", "33", "34", "35", "36", "37", "0",
                                  "39", "90", "91", "92", "93", "94", "95", "96", "97"};
const char* const basic_bg[18] = {"40",  "41",  "42",  "43",  "44",  "45",  "46",  "47",  "0",
                                  "49",  "100", "101", "102", "103", "104", "105", "106", "107"};

}  // namespace

void append_color_params(std::string& out, uint32_t word, bool background) {
    uint32_t v = word & 0xFFFFFF;
    switch (color_kind_of(word)) {
    case color_default:
        out += background ? "49" : "39";
        return;
    case color_basic:
        out += v < 18 ? (background ? basic_bg[v] : basic_fg[v]) : "0";
        return;
    case color_palette:
        out += background ? "48;5;" : "38;5;";
        append_int(out, int(v & 0xFF));
        return;
    case color_true:
        out += background ? "48;2;" : "38;2;";
        append_int(out, int(v >> 16));
        out.push_back(';');
        append_int(out, int(v >> 8 & 0xFF));
        out.push_back(';');
        append_int(out, int(v & 0xFF));
        return;
    default:
        out += "0";
    }
}

void emit_attribute_changes(std::string& out, const ui_cell_t& p, const ui_cell_t& q) {
    uint32_t ps = p.style, qs = q.style;
    // One code (22) ends both bold and dim: it goes first, and whichever of the two q keeps
    // is turned on again after it.
    if (ps & ~qs & (style_bold | style_dim)) {
        out += "\x1b[22m";
        ps &= ~(style_bold | style_dim);
    }
    if ((qs & style_dim) && !(ps & style_dim)) out += "\x1b[2m";
    if ((qs ^ ps) & style_inverse) out += qs & style_inverse ? "\x1b[7m" : "\x1b[27m";
    if ((qs & style_bold) && !(ps & style_bold)) out += "\x1b[1m";
    if ((qs ^ ps) & style_italic) out += qs & style_italic ? "\x1b[3m" : "\x1b[23m";
    if ((qs ^ ps) & style_strike) out += qs & style_strike ? "\x1b[9m" : "\x1b[29m";
    if ((qs ^ ps) & style_underline) out += qs & style_underline ? "\x1b[4m" : "\x1b[24m";
    if (p.fg != q.fg) {
        out += "\x1b[";
        append_color_params(out, q.fg, false);
        out.push_back('m');
    }
    if (p.bg != q.bg) {
        out += "\x1b[";
        append_color_params(out, q.bg, true);
        out.push_back('m');
    }
}

namespace {

int cell_width(uint32_t cp) { return cp < 0x300 ? 1 : unicode::char_width(int32_t(cp)); }

uint32_t base_of(uint32_t ch, const std::vector<std::u32string>& marks) {
    if (!(ch & mark_flag)) return ch;
    size_t i = ch & ~mark_flag;
    return i < marks.size() && !marks[i].empty() ? uint32_t(marks[i][0]) : ' ';
}

// Writes cells [x0, x1) of row y, cur holding the attributes in force. Every cell takes the
// columns its character needs and no more: a wide character without its tail cell (a later
// face wrote over it) shows as a space, and so does a tail whose head is gone.
void write_cells(screen_t& s, int y, int x0, int x1, ui_cell_t& cur) {
    const ui_cell_t* r = s.row(y);
    bool tail_done = false;
    for (int x = x0; x < x1; ++x) {
        const ui_cell_t& c = r[x];
        if (c.style & style_wide_tail) {
            if (tail_done) {
                tail_done = false;
                continue;
            }
        }
        tail_done = false;
        ui_cell_t attrs = c;
        emit_attribute_changes(s.out, cur, attrs);
        cur = attrs;
        if (c.style & style_wide_tail) {
            s.out.push_back(' ');
            continue;
        }
        if (c.style & style_password) {
            s.out.push_back('*');
            continue;
        }
        uint32_t base = base_of(c.ch, s.marks);
        if (base == 0 || control_q(base)) {
            s.out.push_back(' ');
            continue;
        }
        int w = cell_width(base);
        bool has_tail = x + 1 < s.width && (r[x + 1].style & style_wide_tail);
        if (w == 0 || (w == 2 && !has_tail)) {
            s.out.push_back(' ');
            continue;
        }
        if (c.ch & mark_flag) {
            for (char32_t m : s.marks[c.ch & ~mark_flag])
                if (!control_q(uint32_t(m))) append_utf8(s.out, uint32_t(m));
        } else {
            append_utf8(s.out, base);
        }
        tail_done = w == 2;
    }
}

bool same_cell(const screen_t& s, const ui_cell_t& a, const ui_cell_t& b) {
    if (a.bg != b.bg || a.fg != b.fg || a.style != b.style) return false;
    if (!((a.ch | b.ch) & mark_flag)) return a.ch == b.ch;
    if (!(a.ch & b.ch & mark_flag)) return false;
    return s.marks[a.ch & ~mark_flag] == s.shown_marks[b.ch & ~mark_flag];
}

void move_rows(std::string& out, int from, int to) {
    if (to < from) csi(out, from - to, 'A');
    else if (to > from) csi(out, to - from, 'B');
}

void finish(screen_t& s, caret_t caret, int cur_row) {
    bool placed = caret.show && caret.col >= 0 && caret.row >= 0 && caret.row < s.height;
    int target = placed ? caret.row : s.height - 1;
    s.out.push_back('\r');
    move_rows(s.out, cur_row, target);
    if (placed && caret.col > 0) csi(s.out, caret.col, 'C');
    s.lines_up = target;
    s.shown_caret_row = placed ? caret.row : -1;
    s.shown_caret_col = placed ? caret.col : -1;
}

void emit_full(screen_t& s, caret_t caret) {
    if (s.fullscreen) {
        s.out += "\x1b[H";
        // The frame before was another size, or a print wrote over the screen: what they left
        // outside this frame goes.
        if (s.stained || (s.shown_width != 0 && (s.shown_width != s.width || s.shown_height != s.height)))
            s.out += "\x1b[0J";
        s.stained = false;
    } else {
        s.out.push_back('\r');
        if (s.lines_up > 0) csi(s.out, s.lines_up, 'A');
        s.out += "\x1b[0J";
    }
    ui_cell_t cur{};
    for (int y = 0; y < s.height; ++y) {
        write_cells(s, y, 0, s.width, cur);
        if (y + 1 < s.height) {
            cur.bg = 0;
            s.out += "\x1b[49m\r\n";
        }
    }
    emit_attribute_changes(s.out, cur, ui_cell_t{});
    finish(s, caret, s.height - 1);
}

void emit_changes(screen_t& s, caret_t caret) {
    int cur_row = s.lines_up;
    bool moved = false;
    ui_cell_t cur{};
    for (int y = 0; y < s.height; ++y) {
        const ui_cell_t* now = s.row(y);
        const ui_cell_t* was = s.shown.data() + size_t(y) * size_t(s.width);
        int x0 = 0, x1 = s.width - 1;
        while (x0 < s.width && same_cell(s, now[x0], was[x0])) ++x0;
        if (x0 == s.width) continue;
        while (x1 > x0 && same_cell(s, now[x1], was[x1])) --x1;
        // A wide character is written whole: start at its head, end past its tail, in this
        // frame and in the one before.
        while (x0 > 0 && ((now[x0].style | was[x0].style) & style_wide_tail)) --x0;
        while (x1 + 1 < s.width && ((now[x1 + 1].style | was[x1 + 1].style) & style_wide_tail)) ++x1;
        s.out.push_back('\r');
        move_rows(s.out, cur_row, y);
        if (x0 > 0) csi(s.out, x0, 'C');
        write_cells(s, y, x0, x1 + 1, cur);
        cur_row = y;
        moved = true;
    }
    bool placed = caret.show && caret.col >= 0 && caret.row >= 0 && caret.row < s.height;
    if (!moved && (placed ? caret.row : -1) == s.shown_caret_row && (placed ? caret.col : -1) == s.shown_caret_col)
        return;  // the terminal already shows this frame
    emit_attribute_changes(s.out, cur, ui_cell_t{});
    finish(s, caret, cur_row);
}

}  // namespace

void emit_frame(screen_t& s, caret_t caret) {
    if (s.width < 1 || s.height < 1) return;
    bool diff = s.known && s.shown_width == s.width && s.shown_height == s.height;
    if (diff) emit_changes(s, caret);
    else emit_full(s, caret);
    size_t n = size_t(s.width) * size_t(s.height);
    s.shown.assign(s.cells.begin(), s.cells.begin() + std::ptrdiff_t(n));
    s.shown_marks = s.marks;
    s.shown_width = s.width;
    s.shown_height = s.height;
    s.known = true;
}

void erase_inline(screen_t& s) {
    if (s.frame_shown && !s.fullscreen) {
        s.out.push_back('\r');
        if (s.lines_up > 0) csi(s.out, s.lines_up, 'A');
        s.out += "\x1b[0J";
        s.lines_up = 0;
    }
    s.frame_shown = false;
    s.forget();
}

void append_leave(const screen_t& s, std::string& out) {
    if (!s.frame_shown || s.fullscreen) return;
    int below = s.height - 1 - s.lines_up;
    if (below >= 1) csi(out, below, 'B');
    out += "\r\n";
}

void leave_inline(screen_t& s) {
    append_leave(s, s.out);
    // The terminal is given back, whichever screen the frames went to: the next loop knows
    // nothing of what it shows. A fullscreen frame's count of rows above the cursor kept would
    // make the next inline frame erase that many of the user's lines.
    s.lines_up = 0;
    s.frame_shown = false;
    s.stained = false;
    s.forget();
}

bool write_frame(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                struct pollfd pfd = {fd, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
                continue;
            }
            return false;  // EIO, EPIPE, ENXIO ...: the terminal is gone
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace gui
