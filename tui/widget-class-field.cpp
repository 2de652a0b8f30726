// The field (a one-row text editor) and the base that places another face's caret.
//
// The field edits its face's text string through the string actions, so the face hears of each
// change (and its data follows the typed text). Its caret record remembers which text it was
// worked out for: a text the script replaced or changed in length puts the caret at the end
// and measures the width again, as when the field was made, so no key works on a stale caret.
// That holds for a reaction run by the field's own edit too.
#include <algorithm>

#include "datatypes/block.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/collector.h"
#include "tui/input-decode.h"
#include "tui/render.h"
#include "tui/screen.h"
#include "tui/text-grid.h"
#include "tui/widget-classes.h"

namespace gui {
namespace {

using classes::alive_q;

struct caret_t {
    int32_t index = 0;   // characters before the caret
    int32_t column = 0;  // cells before the caret
    int32_t width = 0;   // cells of the whole text
    // The text these were worked out for.
    uint32_t node = 0, head = 0, length = 0;
};

caret_t* caret_of(widget_t* w) { return static_cast<caret_t*>(w->record); }
void free_caret(widget_t* w) {
    delete caret_of(w);
    w->record = nullptr;
}

cell_t* field_text(widget_t* w) { return face_field_of(&w->face, FACE_OBJ_TEXT); }

int box_width(widget_t* w) { return static_cast<int>(w->right - w->x); }

// The caret at the end of the text as far as it fits, and the text remembered.
void caret_to_end(widget_t* w) {
    caret_t* c = caret_of(w);
    *c = caret_t{};
    const cell_t* t = field_text(w);
    if (!cell::is(t, type::string)) return;
    text_view_t text = text_of(t);
    extent_t e = text_extent(text, box_width(w));
    c->index = e.count;
    c->column = c->width = e.width;
    c->node = series::node_of(t);
    c->head = series::index_of(t);
    c->length = text.length;
}

// The field's own edit of its text moves the caret by `step` characters and `cells` cells, and
// the caret's text is then that text, `step` longer. The face's watchers have run meanwhile: a
// reaction that replaced the text or changed its length leaves a text the caret does not belong
// to, and the caret goes to its end, as for any text the script set.
void after_edit(widget_t* w, int32_t step, int cells) {
    caret_t* c = caret_of(w);
    const cell_t* t = field_text(w);
    bool own = cell::is(t, type::string) && series::node_of(t) == c->node && series::index_of(t) == c->head &&
               int64_t{text_of(t).length} == int64_t{c->length} + step;
    if (!own) {
        caret_to_end(w);
        return;
    }
    c->index += step;
    c->column += cells;
    c->width += cells;
    c->length = text_of(t).length;
}

void sync_caret(widget_t* w) {
    caret_t* c = caret_of(w);
    const cell_t* t = field_text(w);
    bool same = cell::is(t, type::string) ? series::node_of(t) == c->node && series::index_of(t) == c->head &&
                                                text_of(t).length == c->length
                                          : c->node == 0;
    if (!same) caret_to_end(w);
}

int field_update_ui(widget_t* w) {
    sync_caret(w);
    return 0;
}

void field_render(int x, int y, widget_t* w) {
    w->bottom = w->y + 1;
    sync_caret(w);
    render_face(x, y, w, (w->state & WS_PASSWORD) ? render_sgr | style_password : render_sgr);
    if (has_focus_q(w)) {
        engine.caret_col = x + caret_of(w)->column;
        engine.caret_row = y;
    }
}

// Makes the face's text a string when it is not one (as a script would set it).
bool ensure_string(widget_t* w) {
    if (cell::is(field_text(w), type::string)) return true;
    cell_t made = cell::none();
    string::ts_make_at(&made, 16);
    collector::held_cell empty(made);
    return classes::set_face_field(w, FACE_OBJ_TEXT, &empty.value);
}

// The text at character i, as a series value for the string actions.
cell_t text_at(widget_t* w, int32_t i) {
    cell_t s = *field_text(w);
    series::set_index(&s, series::index_of(&s) + static_cast<uint32_t>(i));
    return s;
}

int field_event(int type, gui_event_t* e) {
    widget_t* w = e->widget;
    if (type != EVT_CLICK && type != EVT_KEY) return GO_ON;
    uint32_t h = handle_of(w);
    int32_t key = e->idata;
    if (type == EVT_KEY && (key == 0 || key == 9 || key == 13)) return GO_ON;
    if (!ensure_string(w) || !alive_q(w, h)) return GONE;
    sync_caret(w);
    caret_t* c = caret_of(w);
    text_view_t text = text_of(field_text(w));
    int32_t length = static_cast<int32_t>(text.length);
    if (type == EVT_CLICK) {
        extent_t at = text_extent(text, static_cast<int>(e->x));
        c->index = at.count;
        c->column = at.width;
    } else if (key == key_left || key == 2) {
        if (c->index > 0) {
            c->index--;
            c->column -= char_width(text.at(static_cast<uint32_t>(c->index)));
        }
    } else if (key == key_right || key == 6) {
        if (c->index < length) {
            c->column += char_width(text.at(static_cast<uint32_t>(c->index)));
            c->index++;
        }
    } else if (key == 8 || key == 127) {
        if (c->index > 0) {
            int cw = char_width(text.at(static_cast<uint32_t>(c->index - 1)));
            collector::held_cell at(text_at(w, c->index - 1));
            series::remove(&at.value, nullptr, nullptr);
            if (!alive_q(w, h)) return GONE;
            after_edit(w, -1, -cw);
        }
    } else if (key >= 32) {
        int cw = char_width(key);
        if (box_width(w) - cw >= c->width) {
            collector::held_cell at(text_at(w, c->index));
            cell_t ch = cell::char_(static_cast<uint32_t>(key));
            if (length == 0) string::append(&at.value, &ch, {.append_q = true});
            else string::insert(&at.value, &ch, {});
            if (!alive_q(w, h)) return GONE;
            after_edit(w, 1, cw);
        }
    }
    request_redraw(w);
    return GO_ON;
}

void field_setup(widget_t* w) {
    w->state |= WS_EDITABLE;
    w->record = new caret_t;
    w->free_record = free_caret;
    caret_to_end(w);
    w->update_ui = field_update_ui;
    w->render = field_render;
    w->event = field_event;
}

// ---- base: a face that places the caret of another ----------------------------------------

// The face named after `caret` in an options block of even length, or null.
const cell_t* caret_target(widget_t* w) {
    const cell_t* options = face_field_of(&w->face, FACE_OBJ_OPTIONS);
    if (!cell::is(options, type::block)) return nullptr;
    int32_t n = block::length(options);
    if (n % 2) return nullptr;
    static const uint32_t caret_word = classes::canonical("caret");
    for (int32_t i = 0; i < n; i += 2) {
        const cell_t* key = block::ts_abs_at(options, series::index_of(options) + static_cast<uint32_t>(i));
        if (classes::canonical_word(key) != caret_word) continue;
        const cell_t* face =
            block::ts_abs_at(options, series::index_of(options) + static_cast<uint32_t>(i + 1));
        return cell::is(face, type::object) ? face : nullptr;
    }
    return nullptr;
}

// Marks the base as a caret marker and its face's widget as editable.
widget_t* mark_caret_base(widget_t* w) {
    const cell_t* target = caret_target(w);
    if (!target) return nullptr;
    w->state |= WS_CARET_BASE;
    widget_t* t = face_handle(target);
    if (t) t->state |= WS_EDITABLE;
    return t;
}

void base_render(int x, int y, widget_t* w) {
    widget_t* target = mark_caret_base(w);
    if (!(w->state & WS_CARET_BASE)) {
        render_face(x, y, w, render_sgr);
        return;
    }
    if (target && has_focus_q(target)) {
        engine.caret_col = x;
        engine.caret_row = y;
    }
}

void base_setup(widget_t* w) {
    mark_caret_base(w);
    w->render = base_render;
}

}  // namespace

void register_field_classes() {
    register_class("field", field_setup);
    register_class("base", base_setup);
}

}  // namespace gui
