// The words of the Draw dialect, made once at start-up, and how the parser reads its values.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace gui {

// The dialect's words, in the order they are made; `repeat` and `reflect` are made twice
// (the gradient modes name them again) and keep one id.
#define TUL_DRAW_WORDS(X)                                                                      \
    X(line, "line") X(line_width, "line-width") X(box, "box") X(triangle, "triangle")          \
    X(pen, "pen") X(fill_pen, "fill-pen") X(polygon, "polygon") X(circle, "circle")            \
    X(anti_alias, "anti-alias") X(font, "font") X(text, "text") X(ellipse, "ellipse")          \
    X(arc, "arc") X(curve, "curve") X(spline, "spline") X(line_join, "line-join")              \
    X(line_cap, "line-cap") X(line_pattern, "line-pattern") X(matrix, "matrix")                \
    X(append, "append") X(prepend, "prepend") X(invert_matrix, "invert-matrix")                \
    X(reset_matrix, "reset-matrix") X(push, "push") X(clip, "clip") X(crop, "crop")            \
    X(replace, "replace") X(intersect, "intersect") X(union_, "union") X(xor_, "xor")          \
    X(exclude, "exclude") X(complement, "complement") X(rotate, "rotate") X(scale, "scale")    \
    X(translate, "translate") X(skew, "skew") X(transform, "transform") X(shape, "shape")      \
    X(curv, "curv") X(hline, "hline") X(vline, "vline") X(move, "move") X(qcurv, "qcurv")      \
    X(qcurve, "qcurve") X(sweep, "sweep") X(large, "large") X(close, "close") X(off, "off")    \
    X(closed, "closed") X(miter, "miter") X(miter_bevel, "miter-bevel") X(round, "round")      \
    X(bevel, "bevel") X(square, "square") X(flat, "flat") X(border, "border")                  \
    X(repeat, "repeat") X(reflect, "reflect") X(linear, "linear") X(radial, "radial")          \
    X(diamond, "diamond") X(pattern, "pattern") X(bitmap, "bitmap") X(pad, "pad")              \
    X(tile, "tile") X(flip_x, "flip-x") X(flip_y, "flip-y") X(flip_xy, "flip-xy")              \
    X(clamp, "clamp") X(shadow, "shadow") X(inset, "inset")

namespace dw {
enum id : int {
    none_ = 0,
#define TUL_DRAW_ENUM(n, s) n,
    TUL_DRAW_WORDS(TUL_DRAW_ENUM)
#undef TUL_DRAW_ENUM
    // Words the dialect reads that are not among its own: the image command, the font's
    // colour field.
    image,
    color,
    count_
};
}  // namespace dw

// The dialect word a word cell names (any word type, any case), or dw::none_.
dw::id draw_word_of(const cell_t* w);

}  // namespace gui
