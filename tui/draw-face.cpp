// Draw on shown faces: the renderer runs a face's `draw` block through this after drawing the
// face, and the `text` command draws the text of a face object given to it.
#include "datatypes/context.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/throw.h"
#include "tui/draw-internal.h"
#include "tui/draw-plot.h"
#include "tui/render.h"
#include "tui/widgets.h"

namespace gui {

// A Draw error while rendering was reported (or dropped with debug? on): the frame is given
// up, and the event loop ends its innermost loop after it.
void draw_face_block(widget_t* w, int x, int y, const clip_t& clip) {
    cell_t cmds = *face_field_of(&w->face, FACE_OBJ_DRAW);
    draw_target_t target{&screen, w};
    draw_ctx_t where;
    where.target = &target;
    where.x = x, where.y = y;
    where.left = clip.left, where.top = clip.top, where.right = clip.right, where.bottom = clip.bottom;
    if (do_draw(where, &cmds, true)) rt::throw_code(rt::code_throw);
}

namespace {

// para!'s wrap? by position.
constexpr int32_t para_wrap_index = 5;

}  // namespace

// A face's text at a point: a rich-text face's styled run, any other face's string, wrapped
// when its para says so. The face needs no widget of its own for this.
void plot_face_text(const draw_ctx_t& ctx, int64_t x, int64_t y, const cell_t* face_in) {
    if (!cell::is(face_in, type::object) || object::get_size(face_in) <= FACE_OBJ_DRAW) return;
    cell_t face = *face_in;
    const cell_t* text = face_field_of(&face, FACE_OBJ_TEXT);
    if (!cell::is(text, type::string)) return;
    text_attrs_t attrs;
    attrs.flags = ctx.render_flags | render_sgr;
    attrs.fg = ctx.font_color_set ? ctx.font_color : ctx.pen_on ? ctx.pen : 0;
    const cell_t* para = face_field_of(&face, FACE_OBJ_PARA);
    if (cell::is(para, type::object) && para_wrap_index < context::word_count(object::context_of(para))) {
        const cell_t* wrap = context::value_at(object::context_of(para), para_wrap_index);
        if (cell::is(wrap, type::logic) && logic::get(wrap)) attrs.para |= para_wrap;
    }
    clip_t clip{ctx.left, ctx.top, ctx.right, ctx.bottom};
    const cell_t* type_word = face_field_of(&face, FACE_OBJ_TYPE);
    static const uint32_t rich_text = symbol::resolve(symbol::make("rich-text"));
    if (word::word_cell_q(type_word) &&
        symbol::resolve(static_cast<uint32_t>(word::symbol_of(type_word))) == rich_text) {
        std::vector<ui_cell_t> run = rich_text_run(&face, attrs.fg, 0);
        draw_cells(*ctx.target->screen, {run.data(), uint32_t(run.size())}, int(x), int(y), clip, attrs);
    } else {
        draw_text(*ctx.target->screen, text_of(text), int(x), int(y), clip, attrs);
    }
}

}  // namespace gui
