// What the Draw parser's files share: the state of one run, the argument reader, the error
// road and the plotter's entries.
#pragma once
#include <cstdint>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/series.h"
#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "runtime/raise.h"
#include "tui/draw-words.h"
#include "tui/draw.h"

namespace gui {

struct draw_state_t {
    draw_ctx_t ctx;
    bool catch_q;         // rendering: errors are reported or dropped, never raised
    uint32_t cycle_base;  // the cycle stack's depth when the run began
};

// Raises a Draw error at block position `at` (or reports or drops it: draw.h's do_draw).
[[noreturn]] may_allocate void draw_error(draw_state_t& st, err::id e, const cell_t& block,
                                          uint32_t at);

// Reads a command's arguments from a block. Each reader takes the next value when it fits and
// answers whether it did; `invalid` raises draw-invalid there. Values are re-read from the
// block at every step: a label's watcher may have changed it.
struct reader_t {
    reader_t(draw_state_t& s, const cell_t& b)
        : st(s), blk(b), i(series::index_of(&b)), command(series::index_of(&b)) {}
    draw_state_t& st;
    collector::held_cell blk;
    uint32_t i;        // absolute index of the next value
    uint32_t command;  // index of the command being read

    const cell_t* peek() const;  // nullptr at the end
    bool point(int32_t* x, int32_t* y);
    bool number(double* d, bool percent = false);
    bool integer(int32_t* n);
    bool color(cell_t* out);
    bool word(dw::id w);
    bool any_word();
    bool lit_word(dw::id w);
    bool block(cell_t* out);
    bool value_or_word(uint32_t t, cell_t* out);
    [[noreturn]] may_allocate void invalid();
};

may_allocate void run_block(draw_state_t& st, const cell_t& block);
may_allocate void check_shape(draw_state_t& st, const cell_t& block);

// The walk both of them make: a label sets its word to the block from the next value on, a
// nested block is walked the same way, and step(r, v) reads a command from every other value
// (the reader stands at v). A block met again inside itself is draw-infinite.
template <class Step>
may_allocate void walk_block(draw_state_t& st, const cell_t& block, Step step) {
    collector::held_cell hold(block);
    alloc::node_t node = series::node_of(&block);
    if (cycle::find(node)) draw_error(st, err::script_draw_infinite, block, series::index_of(&block));
    cycle::guard entered(node);
    reader_t r(st, block);
    while (const cell_t* v = r.peek()) {
        r.command = r.i;
        if (cell::is(v, type::set_word)) {
            cell_t word = *v;
            cell_t rest = block;
            series::set_index(&rest, ++r.i);
            context::set(&word, &rest);
        } else if (cell::is(v, type::block)) {
            cell_t nested = *v;
            r.i++;
            walk_block(st, nested, step);
        } else {
            step(r, v);
        }
    }
}

// The colour word of a tuple (the palette mapping).
uint32_t pen_color(const cell_t* tuple);

// Painting on the target's cells (draw-plot.cpp); points relative to the face.
void plot_polyline(const draw_ctx_t& ctx, const std::vector<int32_t>& points);
void plot_box(const draw_ctx_t& ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void plot_triangle(const draw_ctx_t& ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   int32_t x3, int32_t y3);
void plot_ellipse(const draw_ctx_t& ctx, int32_t cx, int32_t cy, int32_t rx, int32_t ry);
may_allocate void plot_text(const draw_ctx_t& ctx, int32_t x, int32_t y, const cell_t* text);
may_allocate void plot_face_text(const draw_ctx_t& ctx, int64_t x, int64_t y, const cell_t* face);

}  // namespace gui
