// The group-box (a frame with its title over the top edge) and rich-text.
#include "datatypes/block.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "tui/box-frame.h"
#include "tui/palette.h"
#include "tui/render.h"
#include "tui/widget-classes.h"

namespace gui {
namespace {

// The value after `key` in an options block of name-value pairs, or null.
const cell_t* option_of(widget_t* w, uint32_t key) {
    const cell_t* options = face_field_of(&w->face, FACE_OBJ_OPTIONS);
    if (!cell::is(options, type::block)) return nullptr;
    int32_t n = block::length(options);
    uint32_t head = series::index_of(options);
    for (int32_t i = 0; i + 1 < n; i += 2)
        if (classes::canonical_word(block::ts_abs_at(options, head + static_cast<uint32_t>(i))) == key)
            return block::ts_abs_at(options, head + static_cast<uint32_t>(i + 1));
    return nullptr;
}

uint32_t font_color_word(widget_t* w) {
    const cell_t* font = face_field_of(&w->face, FACE_OBJ_FONT);
    if (!cell::is(font, type::object)) return 0;
    cell_t word = cell::word(symbol::make("color"));
    int32_t i = object::find_word(font, &word);
    if (i < 0) return 0;
    const cell_t* c = object::get_values(font) + i;
    return cell::is(c, type::tuple) ? rgb_to_palette(get_color(c)) : 0;
}

void group_box_render(int x, int y, widget_t* w) {
    render_face(x, y, w, render_no_text);
    static const uint32_t corners = classes::canonical("border-corners"),
                          round = classes::canonical("round"), color = classes::canonical("border-color");
    box_frame_t box{.x = x, .y = y, .width = static_cast<int>(w->right - w->x),
                    .height = static_cast<int>(w->bottom - w->y)};
    const cell_t* c = option_of(w, corners);
    box.round = c && classes::canonical_word(c) == round;
    // A word gives no colour: only a tuple does.
    if (const cell_t* b = option_of(w, color); b && cell::is(b, type::tuple)) {
        box.colored = true;
        box.color = rgb_to_palette(get_color(b));
    }
    clip_t clip = clip_of(x, y, w);
    draw_box_frame(screen, box, clip);
    const cell_t* text = face_field_of(&w->face, FACE_OBJ_TEXT);
    if (cell::is(text, type::string)) {
        text_attrs_t a;
        a.flags = render_sgr;
        a.fg = font_color_word(w);
        draw_text(screen, text_of(text), x + 1, y, clip, a);
    }
}

void group_box_setup(widget_t* w) { w->render = group_box_render; }

// Rich text: update-UI builds the cell run from the text and the style block and keeps it (the
// widget's record), so a bad style block raises where the script set it; the renderer draws the
// last run built. A failed build keeps the previous run.
int rich_text_update_ui(widget_t* w) {
    std::vector<ui_cell_t> run;
    if (cell::is(face_field_of(&w->face, FACE_OBJ_TEXT), type::string))
        run = rich_text_run(&w->face, run_face_fg, run_face_bg);
    auto* kept = static_cast<std::vector<ui_cell_t>*>(w->record);
    if (!kept) {
        w->record = kept = new std::vector<ui_cell_t>;
        w->free_record = [](widget_t* self) {
            delete static_cast<std::vector<ui_cell_t>*>(self->record);
            self->record = nullptr;
        };
    }
    *kept = std::move(run);
    return 0;
}

void rich_text_render(int x, int y, widget_t* w) { render_face(x, y, w, 0); }

void rich_text_setup(widget_t* w) {
    w->update_ui = rich_text_update_ui;
    w->render = rich_text_render;
    rich_text_update_ui(w);
}

}  // namespace

void register_frame_classes() {
    register_class("group-box", group_box_setup);
    register_class("rich-text", rich_text_setup);
}

}  // namespace gui
