// The `shape` sub-dialect of Draw: paths of moves, lines, arcs and curves. A grid cannot show
// them, so the block is only checked.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/series.h"
#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "tui/draw-internal.h"

namespace gui {

namespace {

// A shape command, written as a word (absolute) or a lit-word (relative to the pen).
dw::id shape_word(const cell_t* v) {
    if (!cell::is(v, type::word) && !cell::is(v, type::lit_word)) return dw::none_;
    dw::id w = draw_word_of(v);
    switch (w) {
        case dw::move: case dw::line: case dw::hline: case dw::vline: case dw::arc:
        case dw::curve: case dw::curv: case dw::qcurve: case dw::qcurv: case dw::close:
            return w;
        default:
            return dw::none_;
    }
}

void need_points(reader_t& r, int n) {
    for (int k = 0; k < n; k++)
        if (!r.point(nullptr, nullptr)) r.invalid();
    while (r.point(nullptr, nullptr)) {}
}

void shape_command(reader_t& r, dw::id cmd) {
    switch (cmd) {
        case dw::move: need_points(r, 1); return;
        case dw::line: need_points(r, 1); return;
        case dw::hline:
        case dw::vline:
            if (!r.number(nullptr)) r.invalid();
            return;
        case dw::arc:
            // End point, then the radii and the angle, then the flags in any order.
            if (!r.point(nullptr, nullptr)) r.invalid();
            for (int k = 0; k < 3 && r.number(nullptr); k++) {}
            for (int k = 0; k < 2; k++) r.word(dw::sweep) || r.word(dw::large);
            return;
        case dw::curve: need_points(r, 3); return;
        case dw::curv: need_points(r, 2); return;
        case dw::qcurve: need_points(r, 2); return;
        case dw::qcurv: need_points(r, 1); return;
        case dw::close: return;
        default: r.invalid();
    }
}

}  // namespace

void check_shape(draw_state_t& st, const cell_t& block) {
    walk_block(st, block, [](reader_t& r, const cell_t* v) {
        dw::id cmd = shape_word(v);
        if (cmd == dw::none_) r.invalid();
        r.i++;
        shape_command(r, cmd);
    });
}

}  // namespace gui
