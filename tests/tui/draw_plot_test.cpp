// The Draw plotter on a small cell buffer: shapes relative to their face, every write inside
// the face's clip, the pen and fill rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/draw-internal.h"
#include "tui/draw-plot.h"

namespace {

using gui::draw_ctx_t;
using gui::ui_cell_t;

constexpr uint32_t pen = 0x20000C4, fill = 0x2000015;

struct canvas {
    gui::screen_t screen;
    std::vector<ui_cell_t>& cells = screen.cells;
    gui::draw_target_t target{&screen, nullptr};
    draw_ctx_t ctx;
    // A w x h buffer of spaces; the face at (fx, fy) of size (fw, fh) is the clip.
    canvas(int w, int h, int fx, int fy, int fw, int fh) {
        screen.resize_and_clear(w, h);
        for (ui_cell_t& c : cells) c.ch = ' ';
        ctx.target = &target;
        ctx.x = fx, ctx.y = fy;
        ctx.left = fx, ctx.top = fy, ctx.right = fx + fw, ctx.bottom = fy + fh;
        ctx.pen = pen;
        ctx.fill = fill;
    }
    const ui_cell_t& at(int x, int y) const { return cells[y * screen.width + x]; }
    // Row y as text: '#' a full block, '.' a space on the fill colour, box characters as they
    // are.
    std::string row(int y) const {
        std::string s;
        for (int x = 0; x < screen.width; x++) {
            const ui_cell_t& c = at(x, y);
            switch (c.ch) {
                case gui::full_block: s += '#'; break;
                case 0x2500: s += "─"; break;
                case 0x2502: s += "│"; break;
                case 0x250C: s += "┌"; break;
                case 0x2510: s += "┐"; break;
                case 0x2514: s += "└"; break;
                case 0x2518: s += "┘"; break;
                default: s += c.bg == fill ? '.' : static_cast<char>(c.ch);
            }
        }
        return s;
    }
    int painted() const {
        int n = 0;
        for (const ui_cell_t& c : cells) n += c.ch != ' ' || c.bg != 0;
        return n;
    }
};

TEST(DrawPlot, LineOnAFaceAtTheCorner) {
    canvas c(10, 3, 0, 0, 10, 3);
    gui::plot_polyline(c.ctx, {0, 0, 4, 0});
    EXPECT_EQ(c.row(0), "#####     ");
    EXPECT_EQ(c.at(4, 0).fg, pen);
    EXPECT_EQ(c.painted(), 5);
    // A polyline joins consecutive points, both ends included.
    canvas d(6, 4, 0, 0, 6, 4);
    gui::plot_polyline(d.ctx, {0, 0, 3, 3, 5, 3});
    EXPECT_EQ(d.row(0), "#     ");
    EXPECT_EQ(d.row(1), " #    ");
    EXPECT_EQ(d.row(3), "   ###");
}

// Points are relative to the face and nothing reaches past it; with the pen off a line draws
// nothing.
TEST(DrawPlot, ShapesStayInsideTheirFace) {
    canvas c(20, 10, 10, 5, 5, 3);
    gui::plot_polyline(c.ctx, {0, 0, 20, 0});
    EXPECT_EQ(c.row(5), "          #####     ");
    EXPECT_EQ(c.painted(), 5);
    canvas t(20, 10, 10, 5, 5, 3);
    gui::plot_triangle(t.ctx, -5, -5, 30, 0, 0, 30);
    gui::plot_ellipse(t.ctx, 2, 1, 40, 20);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 20; x++) {
            if (x < 10 || x >= 15 || y < 5 || y >= 8) {
                EXPECT_EQ(t.at(x, y).ch, ' ') << x << "," << y;
            }
        }
    canvas off(20, 10, 10, 5, 5, 3);
    off.ctx.pen_on = false;
    gui::plot_polyline(off.ctx, {0, 0, 20, 0});
    EXPECT_EQ(off.painted(), 0);
}

// Coordinates far outside cost nothing more than near ones, and what crosses the face is
// still drawn.
TEST(DrawPlot, HugeCoordinates) {
    canvas c(8, 3, 0, 0, 8, 3);
    gui::plot_polyline(c.ctx, {-2000000000, 1, 2000000000, 1});
    gui::plot_polyline(c.ctx, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    EXPECT_EQ(c.row(1), "########");
    EXPECT_EQ(c.at(0, 0).ch, gui::full_block);
    EXPECT_EQ(c.at(2, 2).ch, gui::full_block);
    gui::plot_box(c.ctx, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    gui::plot_triangle(c.ctx, INT32_MIN, 0, INT32_MAX, 0, 0, INT32_MAX);
    gui::plot_ellipse(c.ctx, 0, 0, INT32_MAX, INT32_MAX);
}

TEST(DrawPlot, CircleSpansTwiceItsRadiusAcross) {
    canvas c(20, 10, 0, 0, 20, 10);
    gui::plot_ellipse(c.ctx, 10, 5, 4, 2);  // circle 10x5 2
    int minx = 99, maxx = -1, miny = 99, maxy = -1;
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 20; x++)
            if (c.at(x, y).ch == gui::full_block)
                minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
    EXPECT_EQ(minx, 6);
    EXPECT_EQ(maxx, 14);
    EXPECT_EQ(miny, 3);
    EXPECT_EQ(maxy, 7);
    EXPECT_EQ(c.at(10, 5).ch, ' ');  // an outline only
    // Filled: the inside takes the fill colour, the outline stays whole over it.
    canvas f(20, 10, 0, 0, 20, 10);
    f.ctx.fill_on = true;
    gui::plot_ellipse(f.ctx, 10, 5, 4, 2);
    EXPECT_EQ(f.at(10, 5).bg, fill);
    EXPECT_EQ(f.row(3), c.row(3));
    EXPECT_EQ(f.row(5), "      #.......#     ");
}

TEST(DrawPlot, BoxOnAFaceAwayFromTheCorner) {
    canvas c(20, 10, 10, 5, 10, 5);
    c.ctx.fill_on = true;
    gui::plot_box(c.ctx, 4, 3, 1, 1);  // the corners in either order
    EXPECT_EQ(c.row(6), "           ┌──┐     ");
    EXPECT_EQ(c.row(7), "           │..│     ");
    EXPECT_EQ(c.row(8), "           └──┘     ");
    EXPECT_EQ(c.at(11, 6).bg, fill);
    EXPECT_EQ(c.at(11, 6).fg, pen);
    // A box reaching past the face's left and top keeps its outline on the face's edges.
    canvas d(8, 4, 2, 1, 4, 3);
    gui::plot_box(d.ctx, -3, -3, 2, 1);
    EXPECT_EQ(d.row(1), "  ┌─┐   ");
    EXPECT_EQ(d.row(2), "  └─┘   ");
    // Wholly before the face: nothing.
    canvas e(8, 4, 2, 1, 4, 3);
    gui::plot_box(e.ctx, -5, -5, 0, 0);
    EXPECT_EQ(e.painted(), 0);
}

TEST(DrawPlot, TriangleFillThenOutline) {
    canvas c(8, 5, 0, 0, 8, 5);
    c.ctx.fill_on = true;
    gui::plot_triangle(c.ctx, 0, 0, 6, 4, 0, 4);
    EXPECT_EQ(c.row(0), "#       ");
    EXPECT_EQ(c.row(2), "#..#    ");
    EXPECT_EQ(c.row(4), "####### ");
    canvas p(8, 5, 0, 0, 8, 5);
    p.ctx.fill_on = true;
    p.ctx.pen_on = false;
    gui::plot_triangle(p.ctx, 0, 0, 6, 4, 0, 4);
    EXPECT_EQ(p.row(2), "....    ");
    EXPECT_EQ(p.row(4), "        ");  // the bottom vertex's row is the outline's
}

// A block written over half of a wide character blanks the other half, so the row keeps its
// columns.
TEST(DrawPlot, WideCharactersAreNotCutInHalf) {
    canvas c(4, 1, 0, 0, 4, 1);
    c.cells[1] = {0x4E2D, 0, 0, 0};
    c.cells[2] = {0, 0, 0, gui::style_wide_tail};
    gui::plot_polyline(c.ctx, {2, 0, 2, 0});
    EXPECT_EQ(c.at(1, 0).ch, ' ');
    EXPECT_EQ(c.at(2, 0).ch, gui::full_block);
    EXPECT_EQ(c.at(2, 0).style & gui::style_wide_tail, 0u);
}

}  // namespace
