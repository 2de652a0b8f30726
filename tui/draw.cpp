// The Draw dialect's parser: walks a block, checks each command's arguments, keeps the drawing
// state and hands what the cell grid can show to the plotter (draw-plot.cpp).
#include "tui/draw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "tui/draw-internal.h"
#include "tui/draw-words.h"

namespace gui {

namespace {

std::vector<uint8_t> word_ids;  // canonical symbol id -> dw::id
uint32_t word_symbols[dw::count_];  // dw::id -> canonical symbol id
uint32_t sym_system = 0, sym_view = 0, sym_debug = 0;

}  // namespace

void init_draw() {
    static const char* const names[] = {
#define TUL_DRAW_NAME(n, s) s,
        TUL_DRAW_WORDS(TUL_DRAW_NAME)
#undef TUL_DRAW_NAME
        "image", "color"};
    uint32_t ids[dw::count_] = {};
    for (int i = 1; i < dw::count_; i++) {
        const char* name = names[i - 1];
        // `pen` is made so that its other spellings are the same word.
        ids[i] = symbol::resolve(i == dw::pen ? symbol::make_any_case(name) : symbol::make(name));
    }
    // The gradient modes name `repeat` and `reflect` again: the same ids.
    symbol::make("repeat");
    symbol::make("reflect");
    uint32_t top = 0;
    for (uint32_t id : ids) top = id > top ? id : top;
    word_ids.assign(top + 1, dw::none_);
    for (int i = 1; i < dw::count_; i++) word_ids[ids[i]] = static_cast<uint8_t>(i);
    for (int i = 0; i < dw::count_; i++) word_symbols[i] = ids[i];
    sym_system = symbol::resolve(symbol::make("system"));
    sym_view = symbol::resolve(symbol::make("view"));
    sym_debug = symbol::resolve(symbol::make("debug?"));
}

dw::id draw_word_of(const cell_t* w) {
    if (!word::word_cell_q(w) || cell::is(w, type::issue)) return dw::none_;
    uint32_t id = symbol::resolve(static_cast<uint32_t>(word::symbol_of(w)));
    return id < word_ids.size() ? static_cast<dw::id>(word_ids[id]) : dw::none_;
}

// ---- Values.

namespace {

// The value of a word, or nullptr when it has none to give (unbound, or its function's
// frame is gone).
const cell_t* value_of_word(const cell_t* w) {
    if (!word::word_cell_q(w) || static_cast<uint32_t>(word::index_of(w)) == cell::no_index) return nullptr;
    cell_t* ctx = context::cell_of(word::context_of(w) ? word::context_of(w) : context::global);
    if (context::values_of(ctx) == 0) return nullptr;
    cell_t copy = *w;
    return context::get_in(&copy, ctx);
}

cell_t* field_named(const cell_t* obj, uint32_t canonical) {
    if (!obj || !cell::is(obj, type::object)) return nullptr;
    int32_t i = context::find_word(context::cell_of(object::context_of(obj)),
                                   static_cast<int32_t>(canonical), true);
    return i < 0 ? nullptr : context::value_at(object::context_of(obj), i);
}

bool debug_q() {
    int32_t i = context::find_word(context::cell_of(context::global),
                                   static_cast<int32_t>(sym_system), true);
    if (i < 0) return false;
    const cell_t* v = field_named(context::value_at(context::global, i), sym_view);
    v = field_named(v, sym_debug);
    return v && cell::is(v, type::logic) && logic::get(v);
}

int32_t truncate_coordinate(float f) {
    if (!(f == f)) return 0;  // NaN
    if (f >= 2147483520.0f) return INT32_MAX - 127;
    if (f <= -2147483520.0f) return INT32_MIN + 128;
    return static_cast<int32_t>(f);
}

}  // namespace

bool reader_t::point(int32_t* x, int32_t* y) {
    const cell_t* v = peek();
    if (!v) return false;
    if (cell::is(v, type::pair)) {
        if (x) *x = pair::x_of(v), *y = pair::y_of(v);
    } else if (cell::is(v, type::point2D)) {
        float fx = point::coordinate(v, 0), fy = point::coordinate(v, 1);
        if (x) *x = truncate_coordinate(fx), *y = truncate_coordinate(fy);
    } else {
        return false;
    }
    i++;
    return true;
}

bool reader_t::number(double* d, bool percent) {
    const cell_t* v = peek();
    if (!v) return false;
    double n;
    if (cell::is(v, type::integer)) n = integer::get(v);
    else if (cell::is(v, type::float_) || (percent && cell::is(v, type::percent))) n = cell::get_float(v);
    else return false;
    if (d) *d = n;
    i++;
    return true;
}

bool reader_t::integer(int32_t* n) {
    const cell_t* v = peek();
    if (!v || !cell::is(v, type::integer)) return false;
    if (n) *n = integer::get(v);
    i++;
    return true;
}

// A tuple, or a word holding one. A word with no value here is an error, not "no colour":
// it can only be a misspelt colour.
bool reader_t::color(cell_t* out) {
    const cell_t* v = peek();
    if (!v) return false;
    if (cell::is(v, type::tuple)) {
        if (out) *out = *v;
        i++;
        return true;
    }
    if (!cell::is(v, type::word) || draw_word_of(v) != dw::none_) return false;
    const cell_t* value = value_of_word(v);
    if (!value || cell::is(value, type::unset)) invalid();
    if (!cell::is(value, type::tuple)) return false;
    if (out) *out = *value;
    i++;
    return true;
}

bool reader_t::word(dw::id w) {
    const cell_t* v = peek();
    if (!v || !cell::is(v, type::word) || draw_word_of(v) != w) return false;
    i++;
    return true;
}

bool reader_t::any_word() {
    const cell_t* v = peek();
    if (!v || !cell::is(v, type::word)) return false;
    i++;
    return true;
}

bool reader_t::lit_word(dw::id w) {
    const cell_t* v = peek();
    if (!v || !cell::is(v, type::lit_word) || draw_word_of(v) != w) return false;
    i++;
    return true;
}

bool reader_t::block(cell_t* out) {
    const cell_t* v = peek();
    if (!v || !cell::is(v, type::block)) return false;
    if (out) *out = *v;
    i++;
    return true;
}

// A value of the type, or a word holding one.
bool reader_t::value_or_word(uint32_t t, cell_t* out) {
    const cell_t* v = peek();
    if (!v) return false;
    if (cell::is(v, type::word)) {
        const cell_t* value = value_of_word(v);
        if (!value || !cell::is(value, t)) return false;
        v = value;
    } else if (!cell::is(v, t)) {
        return false;
    }
    if (out) *out = *v;
    i++;
    return true;
}

const cell_t* reader_t::peek() const {
    const cell_t* b = &blk.value;
    int32_t n = block::ts_length_q(b);
    int32_t end = static_cast<int32_t>(series::index_of(b)) + (n < 0 ? 0 : n);
    if (static_cast<int32_t>(i) >= end) return nullptr;
    return block::ts_abs_at(b, i);
}

void reader_t::invalid() {
    // At the offending value; at the end of the block, at the command that wanted more.
    uint32_t at = peek() ? i : command;
    draw_error(st, err::script_draw_invalid, blk.value, at);
}

// ---- Errors.

namespace {

// Thrown instead of an error of the language when the error is reported or dropped where it
// happened; do_draw catches it.
struct draw_stop {};

}  // namespace

void draw_error(draw_state_t& st, err::id e, const cell_t& block, uint32_t at) {
    cell_t pos = block;
    series::set_index(&pos, at);
    // The cycle stack goes back to where this run found it: the blocks being drawn are done.
    cycle::pop_n(cycle::depth() - st.cycle_base);
    if (debug_q()) throw draw_stop{};
    if (st.catch_q) {
        error::report(e, &pos, nullptr, nullptr);
        throw draw_stop{};
    }
    fire(e, &pos);
}

// ---- Commands.

namespace {

void check_pattern_block(draw_state_t& st, reader_t& r);

// `pen` and `fill-pen`: a colour, `off`, a gradient, a pattern or a bitmap.
void pen_command(draw_state_t& st, reader_t& r, bool fill) {
    cell_t c;
    if (r.color(&c)) {
        uint32_t word = pen_color(&c);
        if (fill) {
            st.ctx.fill = word;
            st.ctx.fill_on = true;
        } else {
            st.ctx.pen = word;
            st.ctx.pen_on = true;
            if (!st.ctx.font_color_set) st.ctx.font_color = word;
        }
        return;
    }
    if (r.word(dw::off)) {
        (fill ? st.ctx.fill_on : st.ctx.pen_on) = false;
        return;
    }
    if (r.word(dw::linear) || r.word(dw::radial) || r.word(dw::diamond)) {
        int colours = 0;
        for (;;) {
            if (r.color(nullptr)) colours++;
            else if (!(r.point(nullptr, nullptr) || r.number(nullptr) || r.word(dw::pad) ||
                       r.word(dw::repeat) || r.word(dw::reflect)))
                break;
        }
        if (colours == 0) r.invalid();
        return;
    }
    if (r.word(dw::pattern)) {
        if (!r.point(nullptr, nullptr)) r.invalid();
        if (r.point(nullptr, nullptr)) r.point(nullptr, nullptr);
        r.word(dw::tile) || r.word(dw::flip_x) || r.word(dw::flip_y) || r.word(dw::flip_xy) ||
            r.word(dw::clamp);
        check_pattern_block(st, r);
        return;
    }
    if (r.word(dw::bitmap)) {
        if (!r.value_or_word(type::image, nullptr)) r.invalid();
        if (r.point(nullptr, nullptr)) r.point(nullptr, nullptr);
        r.word(dw::tile) || r.word(dw::flip_x) || r.word(dw::flip_y) || r.word(dw::flip_xy) ||
            r.word(dw::clamp);
        return;
    }
    r.invalid();
}

// A pattern's block is Draw of its own, run with nothing to paint on.
void check_pattern_block(draw_state_t& st, reader_t& r) {
    cell_t b;
    if (!r.block(&b)) r.invalid();
    draw_state_t inner{.ctx = {}, .catch_q = st.catch_q, .cycle_base = st.cycle_base};
    run_block(inner, b);
}

// The optional 'pen or 'fill-pen before a transformation's arguments.
void pen_selector(reader_t& r) { r.lit_word(dw::pen) || r.lit_word(dw::fill_pen); }

// The optional block after clip, push and the transformations: drawn as usual.
void optional_block(draw_state_t& st, reader_t& r) {
    cell_t b;
    if (r.block(&b)) run_block(st, b);
}

void need_points(reader_t& r, int n) {
    for (int k = 0; k < n; k++)
        if (!r.point(nullptr, nullptr)) r.invalid();
}

void command(draw_state_t& st, reader_t& r, dw::id cmd) {
    int32_t x1, y1, x2, y2, x3, y3;
    double d;
    cell_t v;
    switch (cmd) {
        case dw::pen: pen_command(st, r, false); return;
        case dw::fill_pen: pen_command(st, r, true); return;
        case dw::box:
            if (!r.point(&x1, &y1) || !r.point(&x2, &y2)) r.invalid();
            r.number(nullptr);  // the radius: a grid has no round corners
            if (st.ctx.target) plot_box(st.ctx, x1, y1, x2, y2);
            return;
        case dw::line: {
            std::vector<int32_t> pts;
            while (r.point(&x1, &y1)) pts.push_back(x1), pts.push_back(y1);
            if (pts.size() < 4) r.invalid();
            if (st.ctx.target) plot_polyline(st.ctx, pts);
            return;
        }
        case dw::triangle:
            if (!r.point(&x1, &y1) || !r.point(&x2, &y2) || !r.point(&x3, &y3)) r.invalid();
            if (st.ctx.target) plot_triangle(st.ctx, x1, y1, x2, y2, x3, y3);
            return;
        case dw::circle: {
            if (!r.point(&x1, &y1) || !r.number(&d)) r.invalid();
            r.number(&d);  // a second radius replaces the first
            if (st.ctx.target) {
                // Past 2^21 no ellipse is drawn (plot_ellipse); the limit keeps 2 * rad in range.
                int32_t rad = std::min(truncate_coordinate(static_cast<float>(d)), int32_t{1} << 21);
                if (rad > 0) plot_ellipse(st.ctx, x1, y1, 2 * rad, rad);
            }
            return;
        }
        case dw::ellipse:
            if (!r.point(&x1, &y1) || !r.point(&x2, &y2)) r.invalid();
            if (st.ctx.target && x2 >= 1 && y2 >= 1) {
                int32_t rx = static_cast<int32_t>((x2 + 0.5) / 2), ry = static_cast<int32_t>((y2 + 0.5) / 2);
                // A centre past int's range is far beyond any buffer (and its radius is past
                // what plot_ellipse draws): nothing shows.
                int64_t cx = int64_t{x1} + rx, cy = int64_t{y1} + ry;
                if (cx <= INT32_MAX && cy <= INT32_MAX)
                    plot_ellipse(st.ctx, int32_t(cx), int32_t(cy), rx, ry);
            }
            return;
        case dw::font:
            if (!r.value_or_word(type::object, &v)) r.invalid();
            {
                const cell_t* c = field_named(&v, word_symbols[dw::color]);
                st.ctx.font_color_set = c && cell::is(c, type::tuple);
                if (st.ctx.font_color_set) st.ctx.font_color = pen_color(c);
            }
            return;
        case dw::text: {
            if (!r.point(&x1, &y1)) r.invalid();
            const cell_t* t = r.peek();
            if (!t || !(cell::is(t, type::string) || cell::is(t, type::object))) r.invalid();
            cell_t text = *t;
            r.i++;
            if (st.ctx.target) plot_text(st.ctx, x1, y1, &text);
            return;
        }
        case dw::line_width:
            if (!r.number(nullptr)) r.invalid();
            return;
        case dw::line_join:
        case dw::line_cap:
            if (!r.any_word()) r.invalid();
            return;
        case dw::line_pattern:
            if (!r.integer(nullptr)) r.invalid();
            while (r.integer(nullptr)) {}
            return;
        case dw::polygon:
            need_points(r, 2);
            while (r.point(nullptr, nullptr)) {}
            return;
        case dw::arc:
            need_points(r, 2);
            if (!r.number(nullptr) || !r.number(nullptr)) r.invalid();
            r.word(dw::closed);
            return;
        case dw::curve:
            need_points(r, 3);
            r.point(nullptr, nullptr);
            return;
        case dw::spline:
            need_points(r, 2);
            while (r.point(nullptr, nullptr)) {}
            r.word(dw::closed);
            return;
        case dw::image:
            if (!r.value_or_word(type::image, nullptr)) r.invalid();
            if (r.point(nullptr, nullptr)) r.point(nullptr, nullptr);
            r.color(nullptr);
            r.word(dw::border);
            if (r.word(dw::crop)) need_points(r, 2);
            return;
        case dw::anti_alias:
            if (!r.any_word()) r.invalid();
            return;
        case dw::shadow:
            if (r.word(dw::off)) return;
            if (!r.point(nullptr, nullptr)) r.invalid();
            if (r.integer(nullptr)) r.integer(nullptr);
            r.color(nullptr);
            r.word(dw::inset);
            return;
        case dw::clip:
            if (!r.point(nullptr, nullptr)) {
                if (!r.block(&v)) r.invalid();
                check_shape(st, v);
            } else {
                need_points(r, 1);
            }
            r.word(dw::replace) || r.word(dw::intersect) || r.word(dw::union_) ||
                r.word(dw::xor_) || r.word(dw::exclude);
            optional_block(st, r);
            return;
        case dw::shape:
            if (!r.block(&v)) r.invalid();
            check_shape(st, v);
            return;
        case dw::rotate:
            pen_selector(r);
            if (!r.number(nullptr)) r.invalid();
            r.point(nullptr, nullptr);
            optional_block(st, r);
            return;
        case dw::scale:
            pen_selector(r);
            if (!r.number(nullptr, true) || !r.number(nullptr, true)) r.invalid();
            r.point(nullptr, nullptr);
            optional_block(st, r);
            return;
        case dw::translate:
            pen_selector(r);
            need_points(r, 1);
            optional_block(st, r);
            return;
        case dw::skew:
            pen_selector(r);
            if (!r.number(nullptr)) r.invalid();
            r.number(nullptr);
            r.point(nullptr, nullptr);
            optional_block(st, r);
            return;
        case dw::transform:
            pen_selector(r);
            r.point(nullptr, nullptr);
            if (!r.number(nullptr) || !r.number(nullptr, true) || !r.number(nullptr, true)) r.invalid();
            need_points(r, 1);
            optional_block(st, r);
            return;
        case dw::push:
            if (!r.block(&v)) r.invalid();
            run_block(st, v);
            return;
        case dw::matrix: {
            pen_selector(r);
            if (!r.block(&v)) r.invalid();
            reader_t m(st, v);
            int n = 0;
            while (m.number(nullptr)) n++;
            if (n != 6 || m.peek()) {
                r.i--;  // at the block
                r.invalid();
            }
            return;
        }
        case dw::reset_matrix:
        case dw::invert_matrix:
            pen_selector(r);
            return;
        default:
            r.i = r.command;
            r.invalid();
    }
}

}  // namespace

void run_block(draw_state_t& st, const cell_t& block) {
    walk_block(st, block, [&](reader_t& r, const cell_t* v) {
        if (!cell::is(v, type::word)) r.invalid();
        dw::id cmd = draw_word_of(v);
        r.i++;
        command(st, r, cmd);
    });
}

void parse_draw(draw_ctx_t& ctx, const cell_t* block, bool catch_q) {
    draw_state_t st{.ctx = ctx, .catch_q = catch_q, .cycle_base = cycle::depth()};
    run_block(st, *block);
    ctx = st.ctx;
}

bool do_draw(const draw_ctx_t& where, const cell_t* cmds, bool catch_q) {
    if (!where.target && (!cmds || !cell::is(cmds, type::block) || block::length(cmds) == 0)) return false;
    if (!cmds || !cell::is(cmds, type::block)) return false;
    rt::pending = 0;
    draw_ctx_t ctx;
    ctx.target = where.target;
    ctx.x = where.x, ctx.y = where.y;
    ctx.left = where.left, ctx.top = where.top, ctx.right = where.right, ctx.bottom = where.bottom;
    ctx.render_flags = where.render_flags;
    collector::held_cell hold(*cmds);
    uint32_t base = cycle::depth();
    if (!catch_q) {
        try {
            parse_draw(ctx, &hold.value, false);
        } catch (const draw_stop&) {
            return true;
        }
        return false;
    }
    // From rendering nothing may escape into the frame: other errors (a label's watcher, a
    // face drawn by `text`) are dropped too.
    bool stopped = false;
    bool ran = stack::attempt([&] {
        try {
            parse_draw(ctx, &hold.value, true);
        } catch (const draw_stop&) {
            stopped = true;
        }
    });
    if (!ran) cycle::pop_n(cycle::depth() - base);
    return stopped || !ran;
}

void OS_do_draw(const cell_t* image, const cell_t* cmds) {
    (void)image;  // a grid's Draw paints no pixels: the block is checked, nothing drawn
    draw_ctx_t none;
    do_draw(none, cmds, false);
}

}  // namespace gui
