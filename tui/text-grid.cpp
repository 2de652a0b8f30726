#include "tui/text-grid.h"

#include <algorithm>
#include <cstring>

#include "runtime/casefold.h"
#include "tui/palette.h"

namespace gui {

int char_width(int32_t cp) {
    if (cp >= 32 && cp < 0x300) return 1;
    return unicode::char_width(cp);
}

namespace {

constexpr int32_t lf = '\n';
constexpr int32_t esc = 27;

bool control_q(int32_t cp) { return cp < 32 || (cp >= 0x7F && cp <= 0x9F); }

// Walks the lines of a text as they are laid out: a line feed ends a line, and with a width
// limit so does a character that would pass it (that character starts the next line).
struct line_walk_t {
    const text_view_t& text;
    int limit;  // 0 or less: unlimited
    uint32_t i = 0;
    int col = 0, line = 0;

    // Steps over one character; returns its start column (on its own line) through *start.
    void step(int* start = nullptr) {
        int32_t c = text.at(i++);
        if (c == lf) {
            if (start) *start = col;
            ++line;
            col = 0;
            return;
        }
        int w = char_width(c);
        if (limit > 0 && col > 0 && col + w > limit) {
            ++line;
            col = 0;
        }
        if (start) *start = col;
        col += w;
    }
};

}  // namespace

extent_t text_extent(const text_view_t& text, int limit) {
    int widest = 0, width = 0, count = 0, lines = 1, last = 0;
    for (uint32_t i = 0; i < text.length && width < limit; ++i) {
        int32_t c = text.at(i);
        if (c == lf) {
            ++lines;
            widest = std::max(widest, width);
            width = 0;
            continue;
        }
        last = char_width(c);
        width += last;
        ++count;
    }
    widest = std::max(widest, width);
    if (widest > limit) {
        // The caret never goes past the limit.
        widest -= last;
        --count;
    }
    return {widest, count, lines};
}

text_size_t text_size_wrapped(const text_view_t& text, int w) {
    int widest = 0, width = 0, lines = 1;
    for (uint32_t i = 0; i < text.length; ++i) {
        int32_t c = text.at(i);
        if (c == lf) {
            ++lines;
            width = 0;
            continue;
        }
        int cw = char_width(c);
        if (w > 0 && width + cw > w) {
            if (cw > w) break;  // wider than a line: it fits on none
            ++lines;
            width = 0;
        }
        width += cw;
        widest = std::max(widest, width);
    }
    return {widest, lines};
}

point_t caret_to_offset(const text_view_t& text, int count, bool lower, int box_width) {
    line_walk_t walk{text, box_width};
    int start = 0, line = 0, end = 0;
    uint32_t n = uint32_t(std::clamp<int64_t>(count, 0, text.length));
    while (walk.i < n) {
        bool lf_q = text.at(walk.i) == lf;
        int line_before = walk.line;
        walk.step(&start);
        line = lf_q ? line_before : walk.line;
        end = lf_q ? start : walk.col;
    }
    return lower ? point_t{end, line + 1} : point_t{start, line};
}

int offset_to_caret(const text_view_t& text, point_t at, bool to_char, int box_width) {
    line_walk_t walk{text, box_width};
    // Skip whole lines up to line y.
    while (walk.i < text.length && walk.line < at.y) walk.step();
    int passed = int(walk.i);
    if (walk.line < at.y) return passed + (to_char ? 0 : 1);  // the text ended first
    while (walk.i < text.length && walk.col < at.x) {
        int32_t c = text.at(walk.i);
        if (c == lf) break;
        int w = char_width(c);
        if (box_width > 0 && walk.col > 0 && walk.col + w > box_width) break;  // next line
        walk.step();
        ++passed;
    }
    bool at_end = walk.i >= text.length;
    return passed + 1 - (to_char && at_end && passed > 0 ? 1 : 0);
}

// ---- Laying text into the cell buffer --------------------------------------------------------

namespace {

// The characters to lay out, from a string or a cell run.
struct source_t {
    const text_view_t* text;
    const cell_run_t* run;
    uint32_t length() const { return text ? text->length : run->count; }
    int32_t at(uint32_t i) const { return text ? text->at(i) : int32_t(run->cells[i].ch); }
};

void layout(screen_t& s, const source_t& src, int x, int y, const clip_t& clip, const text_attrs_t& attrs) {
    clip_t c = clip;
    c.left = std::max(c.left, 0);
    c.top = std::max(c.top, 0);
    c.right = std::min(c.right, s.width);
    c.bottom = std::min(c.bottom, s.height);
    if (c.empty()) return;
    bool wrap = attrs.para & para_wrap;
    bool password = attrs.flags & style_password;
    bool sgr = (attrs.flags & render_sgr) && src.text;
    text_attrs_t cur = attrs;
    uint32_t style = attrs.flags & 0xFFF & ~uint32_t(style_wide_tail);
    uint32_t n = src.length(), i = 0;
    auto width_of = [&](int32_t ch) {
        if (password) return 1;
        if (control_q(ch)) return 1;  // shown as a space
        return char_width(ch);
    };
    int row = y, col = x;
    // Both phases take an SGR sequence (the style from there on) or a line feed (the next row)
    // the same way: taken, and true.
    auto sgr_or_lf = [&](int32_t ch) {
        if (sgr && ch == esc) {
            int k = parse_sgr(*src.text, i, cur);
            if (k > 0) {
                style = cur.flags & 0xFFF & ~uint32_t(style_wide_tail);
                i += uint32_t(k);
                return true;
            }
        }
        if (ch != lf) return false;
        ++i;
        ++row;
        col = x;
        return true;
    };
    // Skip phase: rows above the clip. A row wraps (with wrap on) where the next character
    // does not fit, as in the draw phase, so a full row followed by a line feed is one row.
    while (i < n && row < c.top) {
        int32_t ch = src.at(i);
        if (sgr_or_lf(ch)) continue;
        int w = width_of(ch);
        if (wrap && col > x && col + w > c.right) {
            ++row;
            col = x;
            continue;
        }
        ++i;
        col += w;
    }
    row = std::max(row, c.top);
    int last_x = -1, last_row = 0;  // the cell last written on this line: a zero-width mark joins it
    while (i < n && row < c.bottom) {
        int32_t ch = src.at(i);
        if (sgr_or_lf(ch)) {
            if (ch == lf) last_x = -1;
            continue;
        }
        int w = width_of(ch);
        if (w == 0) {
            ++i;
            if (last_x >= 0) add_mark(s, last_x, last_row, ch);
            continue;
        }
        if (col < c.left) {
            ++i;
            col += w;
            continue;
        }
        if (col + w > c.right) {
            // The edge: wrap to the next row and try the character again (one too wide for
            // any row is dropped), or drop the rest of the line.
            last_x = -1;
            if (wrap && col > x) {
                ++row;
                col = x;
            } else if (wrap) {
                ++i;
            } else {
                while (i < n && src.at(i) != lf) ++i;
            }
            continue;
        }
        ui_cell_t& cell = s.row(row)[col];
        uint32_t fg = cur.fg, bg = cell.bg;
        if (src.run) {
            fg = src.run->cells[i].fg;
            bg = src.run->cells[i].bg;
        }
        uint32_t cell_style = src.run ? (src.run->cells[i].style | style) & ~uint32_t(style_wide_tail) : style;
        cell = {control_q(ch) || ch == 0 ? uint32_t(' ') : uint32_t(ch), bg, fg, cell_style};
        for (int k = 1; k < w; ++k) {
            ui_cell_t& t = s.row(row)[col + k];
            t = {0, bg, fg, cell_style | style_wide_tail};
        }
        last_x = col;
        last_row = row;
        col += w;
        ++i;
    }
}

}  // namespace

void draw_text(screen_t& s, const text_view_t& text, int x, int y, const clip_t& clip, const text_attrs_t& attrs) {
    layout(s, source_t{&text, nullptr}, x, y, clip, attrs);
}

void draw_cells(screen_t& s, const cell_run_t& run, int x, int y, const clip_t& clip, const text_attrs_t& attrs) {
    layout(s, source_t{nullptr, &run}, x, y, clip, attrs);
}

// ---- SGR -------------------------------------------------------------------------------------

namespace {

void apply_sgr(text_attrs_t& a, int code) {
    static const uint32_t style_of[10] = {0,   style_bold,  style_dim,    style_italic, style_underline,
                                          0x1, 0,           style_inverse, 0x200,       style_strike};
    if (code == 0) {
        a.fg = a.bg = 0;
        a.flags &= ~0xFFFu;
    } else if (code >= 1 && code <= 9) {
        a.flags |= style_of[code];
    } else if (code >= 21 && code <= 29) {
        a.flags &= ~style_of[code - 20];
    } else if ((code >= 30 && code <= 37) || code == 39) {
        a.fg = color_word(color_basic, uint32_t(code - 30));
    } else if ((code >= 40 && code <= 47) || code == 49) {
        a.bg = color_word(color_basic, uint32_t(code - 40));
    } else if (code >= 90 && code <= 97) {
        a.fg = color_word(color_basic, uint32_t(code - 80));
    } else if (code >= 100 && code <= 107) {
        a.bg = color_word(color_basic, uint32_t(code - 90));
    }
}

}  // namespace

int parse_sgr(const text_view_t& text, uint32_t pos, text_attrs_t& attrs) {
    if (pos + 1 >= text.length || text.at(pos) != esc || text.at(pos + 1) != '[') return 0;
    int params[3] = {0, 0, 0};
    int count = 0;        // parameters closed or begun
    bool open = false;    // a parameter is being read
    uint32_t i = pos + 2;
    for (; i < text.length; ++i) {
        int32_t c = text.at(i);
        if (c >= '0' && c <= '9') {
            if (!open) {
                if (count == 3) count = 0;  // a fourth parameter starts the sequence again
                params[count++] = 0;
                open = true;
            }
            params[count - 1] = (params[count - 1] * 10 + (c - '0')) % 65535;
        } else if (c == ';') {
            if (!open) {
                if (count == 3) count = 0;
                params[count++] = 0;
            }
            open = false;
        } else if (c == 'm') {
            if (count == 0) {
                apply_sgr(attrs, 0);  // "ESC[m" resets, as on every terminal
            } else if (count == 3 && (params[0] == 38 || params[0] == 48) && params[1] == 5) {
                uint32_t w = color_word(color_palette, uint32_t(params[2] & 0xFF));
                (params[0] == 38 ? attrs.fg : attrs.bg) = w;
            } else {
                for (int k = 0; k < count; ++k) apply_sgr(attrs, params[k]);
            }
            return int(i + 1 - pos);
        } else if (c > 0 && c < 128 && std::strchr("ABCDHfJKsu", int(c))) {
            return int(i + 1 - pos);
        } else {
            break;  // not part of a sequence: drawn as text
        }
    }
    return int(i - pos);
}

}  // namespace gui
