// The render walk, the standard face renderer and frame output (see tui/render.h).
#include "tui/render.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/image.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/print.h"
#include "runtime/raise.h"
#include "runtime/unicode.h"
#include "tui/draw.h"
#include "services/terminal.h"
#include "tui/frame.h"
#include "tui/events.h"
#include "tui/image-cells.h"
#include "tui/input-route.h"
#include "tui/palette.h"

namespace gui {

namespace {

// Fields of font! and para! by position.
constexpr int font_color = 5;
constexpr int para_align = 3, para_v_align = 4, para_wrap_q = 5;

uint32_t canonical(const char* text) { return symbol::resolve(symbol::make(text)); }

struct render_syms_t {
    uint32_t rich_text, hint, left, center, right, top, middle, bottom;
    uint32_t backdrop, bold, italic, underline, strike, border;
};
const render_syms_t& syms() {
    static render_syms_t s{canonical("rich-text"), canonical("hint"),     canonical("left"),
                           canonical("center"),    canonical("right"),    canonical("top"),
                           canonical("middle"),    canonical("bottom"),   canonical("backdrop"),
                           canonical("bold"),      canonical("italic"),   canonical("underline"),
                           canonical("strike"),    canonical("border")};
    return s;
}

// The value of a word, or null when it has none (never raises).
const cell_t* word_value(const cell_t* word) {
    if (word::index_of(word) < 0) return nullptr;
    cell_t* ctx = context::cell_of(word::context_of(word) ? word::context_of(word) : context::global);
    if (!ctx || context::values_of(ctx) == 0) return nullptr;
    cell_t w = *word;
    return context::get(&w);
}

// A tuple, or a word whose value is one.
const cell_t* color_value(const cell_t* v) {
    if (cell::is(v, type::tuple)) return v;
    if (cell::is(v, type::word)) {
        const cell_t* t = word_value(v);
        if (t && cell::is(t, type::tuple)) return t;
    }
    return nullptr;
}

uint32_t face_color_word(const cell_t* tuple) {
    return tuple && cell::is(tuple, type::tuple) ? rgb_to_palette(get_color(tuple)) : 0;
}

// An object's field by position, or null.
const cell_t* field_of(const cell_t* obj, int i) {
    if (!cell::is(obj, type::object) || object::get_size(obj) <= i) return nullptr;
    return object::get_values(obj) + i;
}

// A cell position or length: a face far off the screen (offset plus size past 2^31, a float
// out of int's range) is clamped where sums of a few of them still fit an int.
int to_int(float f) {
    constexpr float limit = 1 << 29;
    if (!(f == f)) return 0;
    return static_cast<int>(std::clamp(f, -limit, limit));
}

bool window_q(const widget_t* w) { return w->type == canonical("window") && w->record; }

// The absolute position of w: its x, y and those of its ancestors below the window widget.
void absolute(const widget_t* w, float& x, float& y) {
    x = y = 0;
    for (const widget_t* p = w; p && !window_q(p); p = p->parent) {
        x += p->x;
        y += p->y;
    }
}

}  // namespace

text_view_t text_of(const cell_t* str) {
    uint32_t unit = 1, chars = 0;
    const uint8_t* p = unicode::string_head(str, &unit, &chars);
    return {p, unit, chars};
}

uint32_t get_color(const cell_t* tuple) {
    const uint8_t* b = cell::tuple_bytes(tuple);
    uint32_t n = cell::tuple_count(tuple);
    uint32_t c = uint32_t(n > 0 ? b[0] : 0) | uint32_t(n > 1 ? b[1] : 0) << 8 | uint32_t(n > 2 ? b[2] : 0) << 16;
    if (n > 3) c |= uint32_t(b[3]) << 24;
    return c;
}

clip_t clip_of(int x, int y, const widget_t* w) {
    // In 64 bits: any position and size the callers pass stays exact, and only the result,
    // limited to the cell buffer, goes back to int.
    int64_t left = x, top = y;
    int64_t right = left + to_int(w->right - w->x), bottom = top + to_int(w->bottom - w->y);
    const widget_t* p = w->parent;
    if (p && !window_q(p)) {
        int64_t px = left - to_int(w->x), py = top - to_int(w->y);
        left = std::max(left, px);
        top = std::max(top, py);
        right = std::min(right, px + to_int(p->right - p->x));
        bottom = std::min(bottom, py + to_int(p->bottom - p->y));
    }
    auto fit = [](int64_t v, int64_t hi) { return static_cast<int>(std::clamp<int64_t>(v, 0, hi)); };
    clip_t c;
    c.left = fit(left, screen.width);
    c.top = fit(top, screen.height);
    c.right = fit(right, screen.width);
    c.bottom = fit(bottom, screen.height);
    return c;
}

// ---- rich text -------------------------------------------------------------------------------

std::vector<ui_cell_t> rich_text_run(const cell_t* face, uint32_t fg, uint32_t bg) {
    std::vector<ui_cell_t> run;
    const cell_t* text = field_of(face, FACE_OBJ_TEXT);
    if (!text || !cell::is(text, type::string)) return run;
    text_view_t t = text_of(text);
    run.resize(t.length);
    // Positions of the style ranges count characters above U+FFFF as two.
    std::vector<uint32_t> unit_at(t.length + 1);
    for (uint32_t i = 0, u = 0; i <= t.length; ++i) {
        unit_at[i] = u;
        if (i < t.length) {
            int32_t c = t.at(i);
            run[i] = {uint32_t(c), bg, fg, 0};
            u += c > 0xFFFF ? 2 : 1;
        }
    }
    auto char_at_unit = [&](int64_t u) {
        return uint32_t(std::lower_bound(unit_at.begin(), unit_at.end(), uint32_t(std::clamp<int64_t>(u, 0, unit_at.back()))) -
                        unit_at.begin());
    };
    const cell_t* data = field_of(face, FACE_OBJ_DATA);
    if (!data || !cell::is(data, type::block)) return run;
    const render_syms_t& s = syms();
    uint32_t from = 0, to = 0;
    int32_t n = block::length(data);
    auto at = [&](int32_t i) { return block::ts_abs_at(data, series::index_of(data) + uint32_t(i)); };
    auto each = [&](auto fn) {
        for (uint32_t i = from; i < to && i < run.size(); ++i) fn(run[i]);
    };
    for (int32_t i = 0; i < n; ++i) {
        const cell_t* v = at(i);
        if (cell::is(v, type::pair)) {
            int64_t start = int64_t(pair::x_of(v)) - 1, length = pair::y_of(v);
            from = char_at_unit(start);
            to = char_at_unit(start + std::max<int64_t>(length, 0));
            continue;
        }
        if (const cell_t* c = color_value(v)) {
            uint32_t w = face_color_word(c);
            each([&](ui_cell_t& cell) { cell.fg = w; });
            continue;
        }
        uint32_t t = cell::type_of(v);
        if (t == type::string || t == type::integer || t == type::float_) continue;
        if (t == type::word) {
            uint32_t w = word::canonical_of(v);
            auto next_color = [&]() -> const cell_t* { return i + 1 < n ? color_value(at(i + 1)) : nullptr; };
            if (w == s.backdrop) {
                if (const cell_t* c = next_color()) {
                    uint32_t word = face_color_word(c);
                    each([&](ui_cell_t& cell) { cell.bg = word; });
                    ++i;
                }
                continue;
            }
            uint32_t bit = w == s.bold ? style_bold : w == s.italic ? style_italic : w == s.underline ? style_underline
                         : w == s.strike ? style_strike : 0;
            if (bit) {
                each([&](ui_cell_t& cell) { cell.style |= bit; });
                if ((bit == style_underline || bit == style_strike) && i + 1 < n &&
                    (next_color() || cell::is(at(i + 1), type::lit_word)))
                    ++i;
                continue;
            }
            if (w == s.border) {
                while (i + 1 < n && (next_color() || cell::is(at(i + 1), type::lit_word) || cell::is(at(i + 1), type::integer)))
                    ++i;
                continue;
            }
        }
        cell_t bad = *v;
        fire(err::script_draw_invalid, &bad);
    }
    return run;
}

// ---- image cells -------------------------------------------------------------------------------

namespace {

// The image cells of the clip of w at (x, y), row by row; null when there are none.
const std::vector<ui_cell_t>* image_cells_for(widget_t* w, int x, int y, const clip_t& clip) {
    image_cells_t* c = w->cells;
    const cell_t* img = face_field_of(&w->face, FACE_OBJ_IMAGE);
    if (!cell::is(img, type::image)) {
        free_image_cells(w->cells);
        return nullptr;
    }
    const uint8_t* pixels = image::pixels_of(img);
    uint32_t width = image::width_of(img), height = image::height_of(img);
    int fw = to_int(w->right - w->x), fh = to_int(w->bottom - w->y);
    // The clip in cells of the face (64-bit: a face may lie far off the screen).
    auto rel = [](int a, int origin) { return int(std::clamp<int64_t>(int64_t(a) - origin, INT32_MIN, INT32_MAX)); };
    cell_part_t part{rel(clip.left, x), rel(clip.top, y), rel(clip.right, x), rel(clip.bottom, y)};
    if (!c) w->cells = c = new image_cells_t;
    if (c->pixels != pixels || c->width != width || c->height != height || c->w != fw || c->h != fh ||
        c->depth != engine.color_depth || c->part.left != part.left || c->part.top != part.top ||
        c->part.right != part.right || c->part.bottom != part.bottom) {
        *c = {pixels, width, height, fw, fh, engine.color_depth, part, {}};
        c->cells = image_cells(pixels, width, height, fw, fh, engine.color_depth, part);
        c->cells.shrink_to_fit();
    }
    // Cells made for a part that the face does not wholly cover are not drawn.
    size_t want = size_t(clip.right - clip.left) * size_t(clip.bottom - clip.top);
    return c->cells.size() == want && want > 0 ? &c->cells : nullptr;
}

}  // namespace

// ---- the standard renderer -----------------------------------------------------------------

void render_face(int x, int y, widget_t* w, uint32_t flags) {
    const cell_t* face = &w->face;
    if (!cell::is(face, type::object) || object::get_size(face) <= FACE_OBJ_DRAW) return;
    const render_syms_t& s = syms();
    // 1. Attributes.
    text_attrs_t a;
    a.bg = face_color_word(face_field_of(face, FACE_OBJ_COLOR));
    a.fg = face_color_word(field_of(face_field_of(face, FACE_OBJ_FONT), font_color));
    a.flags = flags;
    if (w->state & WS_PASSWORD) a.flags |= style_password;
    if (const cell_t* para = face_field_of(face, FACE_OBJ_PARA); cell::is(para, type::object)) {
        if (const cell_t* al = field_of(para, para_align); al && word::plain_word_q(al)) {
            uint32_t v = word::canonical_of(al);
            a.para |= v == s.center ? para_center : v == s.right ? para_right : 0;
        }
        if (const cell_t* va = field_of(para, para_v_align); va && word::plain_word_q(va)) {
            uint32_t v = word::canonical_of(va);
            a.para |= v == s.middle ? para_middle : v == s.bottom ? para_bottom : 0;
        }
        if (const cell_t* wr = field_of(para, para_wrap_q); wr && cell::is(wr, type::logic) && logic::get(wr))
            a.para |= para_wrap;
    }
    // 2. The clip, filled with the background.
    clip_t clip = clip_of(x, y, w);
    if (clip.empty()) return;
    for (int r = clip.top; r < clip.bottom; ++r) {
        ui_cell_t* row = screen.row(r);
        for (int c = clip.left; c < clip.right; ++c) {
            row[c].ch = ' ';
            row[c].bg = a.bg;
            row[c].style &= ~uint32_t(style_wide_tail);
        }
    }
    // 3. Image cells, row by row inside the face's box: only those of the clip are made.
    if (const std::vector<ui_cell_t>* cells = image_cells_for(w, x, y, clip)) {
        int pw = clip.right - clip.left;
        for (size_t i = 0; pw > 0 && i < cells->size(); ++i)
            screen.row(clip.top + int(i / size_t(pw)))[clip.left + int(i % size_t(pw))] = (*cells)[i];
    }
    // 4. Renderer text.
    if (w->ui) {
        cell_t ui = cell::string(w->ui);
        draw_text(screen, text_of(&ui), x, y, clip, a);
    }
    // 5. The face's text, or its hint.
    if (!(flags & render_no_text)) {
        const cell_t* text = face_field_of(face, FACE_OBJ_TEXT);
        const cell_t* type_word = face_field_of(face, FACE_OBJ_TYPE);
        bool rich = word::plain_word_q(type_word) && word::canonical_of(type_word) == s.rich_text;
        if (rich && cell::is(text, type::string)) {
            // The run the last update-UI built (a bad style block raised there, to the code that
            // set it): rendering never raises for it.
            std::vector<ui_cell_t> run;
            if (w->type == s.rich_text && w->record) run = *static_cast<const std::vector<ui_cell_t>*>(w->record);
            for (ui_cell_t& c : run) {
                if (c.fg == run_face_fg) c.fg = a.fg;
                if (c.bg == run_face_bg) c.bg = a.bg;
            }
            draw_cells(screen, {run.data(), uint32_t(run.size())}, x, y, clip, a);
        } else {
            text_attrs_t ta = a;
            const cell_t* shown = nullptr;
            if (cell::is(text, type::string) && text_of(text).length > 0) {
                shown = text;
            } else if (const cell_t* opts = face_field_of(face, FACE_OBJ_OPTIONS); cell::is(opts, type::block)) {
                int32_t n = block::length(opts);
                for (int32_t i = 0; i + 1 < n; ++i) {
                    const cell_t* k = block::ts_abs_at(opts, series::index_of(opts) + uint32_t(i));
                    const cell_t* v = block::ts_abs_at(opts, series::index_of(opts) + uint32_t(i) + 1);
                    if (word::plain_word_q(k) && word::canonical_of(k) == s.hint && cell::is(v, type::string)) {
                        shown = v;
                        ta.flags |= style_dim;
                        break;
                    }
                }
            }
            if (shown) {
                text_view_t t = text_of(shown);
                int tx = x, ty = y;
                if (a.para & (para_center | para_right | para_middle | para_bottom)) {
                    int bw = to_int(w->right - w->x), bh = to_int(w->bottom - w->y);
                    text_size_t size = text_size_wrapped(t, (a.para & para_wrap) ? bw : 0);
                    if (size.width < bw) tx += (a.para & para_center) ? (bw - size.width) / 2 : (a.para & para_right) ? bw - size.width : 0;
                    if (size.lines < bh) ty += (a.para & para_middle) ? (bh - size.lines) / 2 : (a.para & para_bottom) ? bh - size.lines : 0;
                }
                draw_text(screen, t, tx, ty, clip, ta);
            }
        }
    }
    // 6. The Draw block.
    const cell_t* draw = face_field_of(face, FACE_OBJ_DRAW);
    if (cell::is(draw, type::block) && block::length(draw) > 0) draw_face_block(w, x, y, clip);
}

namespace {

void render_at(widget_t* w, float px, float py, int depth) {
    if (!w || (w->state & WS_HIDDEN) || depth > 64) return;
    bool window = window_q(w);
    float ax = window ? 0 : px + w->x, ay = window ? 0 : py + w->y;
    uint32_t h = handle_of(w);
    w->render(to_int(ax), to_int(ay), w);
    if (widget_of(h) != w) return;
    const cell_t* pane = face_field_of(&w->face, FACE_OBJ_PANE);
    if (!cell::is(pane, type::block)) return;
    int32_t n = block::length(pane);
    for (int32_t i = 0; i < n; ++i) {
        pane = face_field_of(&w->face, FACE_OBJ_PANE);  // a renderer may have changed it
        if (!cell::is(pane, type::block) || i >= block::length(pane)) break;
        const cell_t* f = block::ts_abs_at(pane, series::index_of(pane) + uint32_t(i));
        widget_t* child = face_handle(f);
        if (child && child->parent == w) render_at(child, ax, ay, depth + 1);
        // A label's watcher in the child's Draw block may have destroyed this widget.
        if (widget_of(h) != w) return;
    }
}

}  // namespace

void render_tree(widget_t* w) {
    walk_t walk;
    float x, y;
    absolute(w, x, y);
    render_at(w, x - (w ? w->x : 0), y - (w ? w->y : 0), 0);
}

// ---- frames ------------------------------------------------------------------------------------

void draw_displayed() {
    screen_t& s = screen;
    if (!engine.redraw || !engine.displayed) return;
    engine.redraw = false;
    window_record_t* r = engine.displayed;
    // The window's extent, and at least its own box (a window made without a parent widget has
    // only its children's extent).
    float right = std::max(r->max_right, r->widget->right - r->widget->x);
    float bottom = std::max(r->max_bottom, r->widget->bottom - r->widget->y);
    int w = std::clamp(to_int(right), 0, s.columns), h = std::clamp(to_int(bottom), 0, s.rows);
    s.resize_and_clear(w, h);
    s.color_depth = engine.color_depth;
    render_tree(r->widget);
}

namespace {

void write_screen_out() {
    if (screen.out.empty()) return;
    if (!term::active_q()) {  // no terminal holds the UI: nothing to write to
        screen.out.clear();
        return;
    }
    std::fflush(nullptr);
    term::settle_ui_output();
    if (!write_frame(term::output_fd(), screen.out.data(), screen.out.size())) {
        // The terminal is gone: the process ends as a hang-up ends it.
        screen.out.clear();
        ::raise(SIGHUP);
        _exit(129);
    }
    screen.out.clear();
    // The cursor is where the frame left it, not after what was printed: an edit begins at the
    // row's first column.
    console_out::forget_line();
}

bool editable_focus() { return engine.focused && (engine.focused->state & WS_EDITABLE); }

// A signal that ends the process leaves the inline UI as the end of the loop does: the terminal
// keeps the bytes for where the cursor stands now, to write them from the handler.
void publish_leave() {
    std::string bytes;
    append_leave(screen, bytes);
    term::set_leave_sequence(bytes.data(), bytes.size());
}

}  // namespace

void flush_frame() {
    screen_t& s = screen;
    // A switch of screens shows another screen: the next frame is written whole.
    if (s.fullscreen != engine.fullscreen || s.alt_screen_on != term::alt_screen_q()) s.forget();
    s.fullscreen = engine.fullscreen;
    s.alt_screen_on = term::alt_screen_q();
    if (s.fullscreen) {
        s.origin_row = s.origin_col = 0;
    } else if (s.origin_row + s.height > s.rows) {
        s.origin_row = std::max(0, s.rows - s.height);
    }
    if (!engine.redraw || !engine.displayed) return;
    if (!term::active_q()) {  // no terminal: nothing is sized or written
        engine.redraw = false;
        return;
    }
    draw_displayed();
    bool editable = editable_focus();
    if (!editable) term::hide_cursor();
    s.out.clear();
    emit_frame(s, {editable, engine.caret_col, engine.caret_row});
    write_screen_out();
    if (editable) term::show_cursor();
    s.frame_shown = true;
    publish_leave();
}

void leave_inline_area() {
    leave_inline(screen);
    write_screen_out();
    publish_leave();
}

void reset_screen() {
    screen.reset();
    reset_input_routing();
    publish_leave();
}

void screen_resized(int columns, int rows) {
    screen.columns = columns;
    screen.rows = rows;
    screen.forget();
    if (!term::active_q()) return;
    // Every listed window hears of it, by handle: a handler may close windows.
    std::vector<uint32_t> windows;
    for (window_record_t* r : engine.windows) windows.push_back(handle_of(r->widget));
    for (uint32_t h : windows) {
        widget_t* w = widget_of(h);
        if (!w) continue;
        gui_event_t rec;
        rec.widget = w;
        rec.x = float(columns);
        rec.y = float(rows);
        if (w->event(EVT_RESIZE, &rec) == GONE || widget_of(h) != w) continue;
        if (cell::is(&w->face, type::object)) make_event(EVT_RESIZE, rec, 0);
    }
    // The next frame (within 33 ms) redraws the whole screen.
    request_redraw(nullptr);
}

void erase_before_print() {
    std::fflush(nullptr);
    erase_inline(screen);
    write_screen_out();
    publish_leave();
}

void redraw_after_print() {
    engine.redraw = true;
    screen.forget();
    if (term::alt_screen_q()) screen.stained = true;
    term::ask_cursor_position();
}

namespace {
// The rows of the inline window left above the line editor's edit.
int window_above_edit = 0;
}  // namespace

void leave_for_edit() {
    screen_t& s = screen;
    std::fflush(nullptr);
    window_above_edit = 0;
    if (s.frame_shown) {
        // The prompt goes on the row below the window, not over its last row (on the alternate
        // screen too, which the next frame then clears whole).
        int below = s.height - 1 - s.lines_up;
        if (below >= 1) s.out += "\x1b[" + std::to_string(below) + "B";
        s.out += "\r\n";
        if (s.fullscreen) s.stained = true;
        else window_above_edit = s.height;
    }
    s.lines_up = 0;
    s.frame_shown = false;
    s.forget();
    write_screen_out();
    publish_leave();
    // The frame hid it for a window without an editable focus: the edit shows where it types.
    term::show_cursor();
}

void back_from_edit(int rows) {
    screen_t& s = screen;
    // The window's rows still on the screen (the edit may have scrolled some off its top) go,
    // the prompt and the answer moving up in their place; the window is drawn again below them.
    // None when a stop had the edit drawn again elsewhere (rows < 0).
    int window = rows < 0 ? 0 : std::min(window_above_edit, s.rows - 1 - rows);
    window_above_edit = 0;
    if (window > 0) {
        s.out += "\r\x1b[" + std::to_string(rows + window) + "A\x1b[" + std::to_string(window) + "M";
        if (rows > 0) s.out += "\x1b[" + std::to_string(rows) + "B";
        write_screen_out();
    }
    redraw_after_print();
}

void screen_resumed() {
    // The inline UI left on the screen is above the shell's lines now: it is drawn anew below.
    screen.lines_up = 0;
    screen.frame_shown = false;
    publish_leave();
    redraw_after_print();
}

}  // namespace gui
