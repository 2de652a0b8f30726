// Painting Draw's shapes on character cells. Points are relative to the face, as the face's
// own box and text are, and every write stays inside the face's clip rectangle (and so inside
// the cell buffer): a Draw block never paints over its neighbours. Each shape visits only the
// rows and columns that can reach the clip, so a huge coordinate costs no more than a small one.
#include <algorithm>

#include "tui/draw-internal.h"
#include "tui/draw-plot.h"

namespace gui {

namespace {

using i64 = int64_t;
using i128 = __int128;

// The writable rectangle: the clip, limited to the buffer; [l, r) x [t, b).
struct area_t {
    i64 l, t, r, b;
    bool empty() const { return l >= r || t >= b; }
    bool in(i64 x, i64 y) const { return x >= l && x < r && y >= t && y < b; }
};

area_t area_of(const draw_ctx_t& ctx) {
    const screen_t& s = *ctx.target->screen;
    return {std::max<i64>(ctx.left, 0), std::max<i64>(ctx.top, 0),
            std::min<i64>(ctx.right, s.width), std::min<i64>(ctx.bottom, s.height)};
}

// A cell about to get a one-column character: a wide character it belonged to loses both its
// cells, so the frame writer never shifts the row.
ui_cell_t& take_cell(const draw_ctx_t& ctx, i64 x, i64 y) {
    screen_t& s = *ctx.target->screen;
    ui_cell_t* row = s.row(static_cast<int>(y));
    ui_cell_t& c = row[x];
    if ((c.style & style_wide_tail) && x > 0) {
        row[x - 1].ch = ' ';
        c.style &= ~style_wide_tail;
    }
    if (x + 1 < s.width && (row[x + 1].style & style_wide_tail)) {
        row[x + 1].ch = ' ';
        row[x + 1].style &= ~style_wide_tail;
    }
    return c;
}

void put_block(const draw_ctx_t& ctx, const area_t& a, i64 x, i64 y) {
    if (!a.in(x, y)) return;
    ui_cell_t& c = take_cell(ctx, x, y);
    c.ch = full_block;
    c.fg = ctx.pen;
}

void put_fill(const draw_ctx_t& ctx, const area_t& a, i64 x, i64 y) {
    if (!a.in(x, y)) return;
    ui_cell_t& c = take_cell(ctx, x, y);
    c.ch = ' ';
    c.bg = ctx.fill;
}

// Spaces in the fill colour over [x1, x2] of row y, clipped.
void fill_span(const draw_ctx_t& ctx, const area_t& a, i64 x1, i64 x2, i64 y) {
    if (y < a.t || y >= a.b) return;
    if (x1 > x2) std::swap(x1, x2);
    for (i64 x = std::max(x1, a.l), e = std::min(x2, a.r - 1); x <= e; x++) put_fill(ctx, a, x, y);
}

// The line from (x0, y0) to (x1, y1) in absolute cells, both ends included: the major axis
// steps one cell at a time and the minor coordinate is the nearest one to the true line (ties
// away from the start), as Bresenham's algorithm plots it. Only the steps whose major
// coordinate lies in the area are visited.
void segment(const draw_ctx_t& ctx, const area_t& a, i64 x0, i64 y0, i64 x1, i64 y1) {
    i64 dx = x1 - x0, dy = y1 - y0;
    bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    i64 m0 = x_major ? x0 : y0, n0 = x_major ? y0 : x0;
    i64 dm = x_major ? dx : dy, dn = x_major ? dy : dx;
    i64 sm = dm < 0 ? -1 : 1, sn = dn < 0 ? -1 : 1;
    dm = dm < 0 ? -dm : dm;
    dn = dn < 0 ? -dn : dn;
    i64 lo = x_major ? a.l : a.t, hi = (x_major ? a.r : a.b) - 1;
    // The steps k in [0, dm] whose major coordinate m0 + sm * k is in [lo, hi].
    i64 k0, k1;
    if (sm > 0) k0 = lo - m0, k1 = hi - m0;
    else k0 = m0 - hi, k1 = m0 - lo;
    k0 = std::max<i64>(k0, 0);
    k1 = std::min<i64>(k1, dm);
    for (i64 k = k0; k <= k1; k++) {
        i64 minor = dm == 0 ? 0 : static_cast<i64>((i128{2} * k * dn + dm) / (i128{2} * dm));
        i64 m = m0 + sm * k, n = n0 + sn * minor;
        if (x_major) put_block(ctx, a, m, n);
        else put_block(ctx, a, n, m);
    }
}

}  // namespace

void plot_polyline(const draw_ctx_t& ctx, const std::vector<int32_t>& points) {
    if (!ctx.pen_on) return;
    area_t a = area_of(ctx);
    if (a.empty()) return;
    for (size_t i = 2; i + 1 < points.size(); i += 2)
        segment(ctx, a, i64{ctx.x} + points[i - 2], i64{ctx.y} + points[i - 1], i64{ctx.x} + points[i],
                i64{ctx.y} + points[i + 1]);
}

void plot_box(const draw_ctx_t& ctx, int32_t px1, int32_t py1, int32_t px2, int32_t py2) {
    i64 x1 = std::min(px1, px2), x2 = std::max(px1, px2);
    i64 y1 = std::min(py1, py2), y2 = std::max(py1, py2);
    if (x1 > i64{ctx.right} - ctx.left || x2 <= 0 || y1 > i64{ctx.bottom} - ctx.top || y2 <= 0) return;
    area_t a = area_of(ctx);
    if (a.empty()) return;
    const screen_t& s = *ctx.target->screen;
    // The box keeps inside the face on the left and top and inside the buffer on the right
    // and bottom; its outline follows the kept edges.
    x1 = std::max<i64>(x1 + ctx.x, ctx.x);
    y1 = std::max<i64>(y1 + ctx.y, ctx.y);
    x2 = std::min<i64>(x2 + ctx.x, s.width - 1);
    y2 = std::min<i64>(y2 + ctx.y, s.height - 1);
    if (ctx.fill_on)
        for (i64 y = std::max(y1, a.t); y <= std::min(y2, a.b - 1); y++) fill_span(ctx, a, x1, x2, y);
    if (!ctx.pen_on) return;
    auto edge = [&](i64 x, i64 y, uint32_t ch) {
        if (!a.in(x, y)) return;
        ui_cell_t& c = take_cell(ctx, x, y);
        c.ch = ch;
        c.fg = ctx.pen;
    };
    for (i64 x = std::max(x1 + 1, a.l); x < std::min(x2, a.r); x++) {
        edge(x, y1, 0x2500);  // ─
        edge(x, y2, 0x2500);
    }
    for (i64 y = std::max(y1 + 1, a.t); y < std::min(y2, a.b); y++) {
        edge(x1, y, 0x2502);  // │
        edge(x2, y, 0x2502);
    }
    edge(x1, y1, 0x250C);  // ┌
    edge(x2, y1, 0x2510);  // ┐
    edge(x1, y2, 0x2514);  // └
    edge(x2, y2, 0x2518);  // ┘
}

void plot_triangle(const draw_ctx_t& ctx, int32_t px1, int32_t py1, int32_t px2, int32_t py2,
                   int32_t px3, int32_t py3) {
    area_t a = area_of(ctx);
    if (a.empty()) return;
    struct pt {
        i64 x, y;
    } p[3] = {{i64{ctx.x} + px1, i64{ctx.y} + py1},
              {i64{ctx.x} + px2, i64{ctx.y} + py2},
              {i64{ctx.x} + px3, i64{ctx.y} + py3}};
    if (ctx.fill_on) {
        pt s[3] = {p[0], p[1], p[2]};
        std::stable_sort(s, s + 3, [](const pt& u, const pt& v) { return u.y < v.y; });
        auto at = [](const pt& u, const pt& v, i64 y) {
            return u.x + static_cast<i64>(i128{v.x - u.x} * (y - u.y) / (v.y - u.y));
        };
        // Rows from the top vertex's to the one before the bottom vertex's, between the long
        // edge and the short ones.
        for (i64 y = std::max(s[0].y, a.t); y < std::min(s[2].y, a.b); y++) {
            i64 xa = at(s[0], s[2], y);
            i64 xb = y < s[1].y ? at(s[0], s[1], y) : at(s[1], s[2], y);
            fill_span(ctx, a, xa, xb, y);
        }
    }
    if (!ctx.pen_on) return;
    segment(ctx, a, p[0].x, p[0].y, p[1].x, p[1].y);
    segment(ctx, a, p[1].x, p[1].y, p[2].x, p[2].y);
    segment(ctx, a, p[2].x, p[2].y, p[0].x, p[0].y);
}

// The midpoint ellipse algorithm around (cx, cy) relative to the face. The fill goes first,
// from each outline point to the centre column, so the outline drawn after it stays whole.
void plot_ellipse(const draw_ctx_t& ctx, int32_t pcx, int32_t pcy, int32_t rx, int32_t ry) {
    if (rx <= 0 || ry <= 0 || (!ctx.pen_on && !ctx.fill_on)) return;
    area_t a = area_of(ctx);
    if (a.empty()) return;
    i64 cx = i64{ctx.x} + pcx, cy = i64{ctx.y} + pcy;
    // Nothing of it can reach the area.
    if (cx + rx < a.l || cx - rx >= a.r || cy + ry < a.t || cy - ry >= a.b) return;
    // The walk visits every outline point; past this size it would take seconds. No terminal
    // shows such an ellipse's curvature: it is not drawn.
    constexpr i64 max_radius = 1 << 20;
    if (rx > max_radius || ry > max_radius) return;
    for (int pass = 0; pass < 2; pass++) {
        bool fill = pass == 0;
        if (fill ? !ctx.fill_on : !ctx.pen_on) continue;
        auto plot4 = [&](i64 x, i64 y) {
            for (int q = 0; q < 4; q++) {
                i64 px = q & 1 ? cx - x : cx + x, py = q & 2 ? cy - y : cy + y;
                if (fill) fill_span(ctx, a, px, cx, py);
                else put_block(ctx, a, px, py);
            }
        };
        double rx2 = double(rx) * rx, ry2 = double(ry) * ry;
        i64 x = 0, y = ry;
        double dx = 0, dy = 2 * rx2 * y;
        double p1 = ry2 - rx2 * ry + 0.25 * rx2;
        while (dx < dy) {
            plot4(x, y);
            x++;
            dx += 2 * ry2;
            if (p1 < 0) {
                p1 += dx + ry2;
            } else {
                y--;
                dy -= 2 * rx2;
                p1 += dx - dy + ry2;
            }
        }
        double p2 = ry2 * (x + 0.5) * (x + 0.5) + rx2 * double(y - 1) * (y - 1) - rx2 * ry2;
        while (y >= 0) {
            plot4(x, y);
            y--;
            dy -= 2 * rx2;
            if (p2 > 0) {
                p2 += rx2 - dy;
            } else {
                x++;
                dx += 2 * ry2;
                p2 += dx - dy + rx2;
            }
        }
        // The vertical tips.
        plot4(0, ry);
    }
}

}  // namespace gui
