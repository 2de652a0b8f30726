// The text-list: its lines come from TUI-helpers/make-text-list-ui; the widget keeps the first
// visible line (its data word) and the data value last rendered (its data copy). Up and Down
// move the selection and scroll it into view; a click selects the line under the pointer.
#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/series.h"
#include "runtime/collector.h"
#include "tui/events.h"
#include "tui/input-decode.h"
#include "tui/render.h"
#include "tui/screen.h"
#include "tui/widget-classes.h"

namespace gui {
namespace {

using classes::alive_q;

bool listed_q(const cell_t* data) { return cell::is(data, type::block) || cell::is(data, type::hash); }

int32_t item_count(const cell_t* data) {
    if (listed_q(data)) return block::length(data);
    if (cell::is(data, type::map)) return map::count(data);
    return 0;
}

// Another value than the one last rendered: another type, another series or another head.
bool other_data_q(const cell_t* a, const cell_t* b) {
    if (cell::type_of(a) != cell::type_of(b)) return true;
    if (series::series_type_q(cell::type_of(a)))
        return series::node_of(a) != series::node_of(b) || series::index_of(a) != series::index_of(b);
    return false;
}

int list_update_ui(widget_t* w) {
    const cell_t* data = face_field_of(&w->face, FACE_OBJ_DATA);
    if (other_data_q(data, &w->data_copy)) {
        w->data_copy = *data;
        w->data = 0;
    }
    if (listed_q(data) && w->data >= block::length(data)) w->data = 0;
    classes::run_renderer(w, "make-text-list-ui");
    return 0;
}

void list_render(int x, int y, widget_t* w) { render_face(x, y, w, render_sgr); }

// The select handler left the selection as it was: the same type and, for a number or a series,
// the same number or buffer.
bool same_selection_q(const cell_t* now, const cell_t* old) {
    uint32_t t = cell::type_of(now);
    if (t != cell::type_of(old)) return false;
    if (t == type::integer || t == type::char_) return integer::get(now) == integer::get(old);
    if (series::series_cell_q(now)) return series::node_of(now) == series::node_of(old);
    return true;
}

int list_event(int type, gui_event_t* e) {
    widget_t* w = e->widget;
    uint32_t h = handle_of(w);
    collector::held_cell old(*face_field_of(&w->face, FACE_OBJ_SELECTED));
    int32_t s = cell::is(&old.value, type::integer) ? integer::get(&old.value) : 0;
    int32_t n = item_count(face_field_of(&w->face, FACE_OBJ_DATA));
    int32_t rows = static_cast<int32_t>(w->bottom - w->y);
    int32_t next = s;
    switch (type) {
    case EVT_KEY:
        if (e->idata == key_up) {
            if (s > 1) next = s - 1;
            if (next - 1 < w->data && w->data > 0) w->data--;
        } else if (e->idata == key_down) {
            if (s < n) next = s + 1;
            if (w->data < next - rows) w->data++;
        } else {
            return GO_ON;
        }
        break;
    case EVT_FOCUS:
        list_update_ui(w);
        if (!alive_q(w, h)) return GONE;
        request_redraw(w);
        return GO_ON;
    case EVT_CLICK:
        next = w->data + static_cast<int32_t>(e->y) + 1;
        // A click below the last item selects nothing.
        if (next > n) return GO_ON;
        break;
    default:
        return GO_ON;
    }
    if (next == s && cell::is(&old.value, type::integer)) return GO_ON;
    int verdict = send_value(w, EVT_SELECT, next);
    if (verdict == GONE || !alive_q(w, h)) return GONE;
    const cell_t* now = face_field_of(&w->face, FACE_OBJ_SELECTED);
    if (same_selection_q(now, &old.value)) {
        cell_t v = cell::integer(next);
        if (!classes::set_face_field(w, FACE_OBJ_SELECTED, &v) || !alive_q(w, h)) return GONE;
        list_update_ui(w);
        if (!alive_q(w, h)) return GONE;
        request_redraw(w);
        if (verdict == GO_ON && send_value(w, EVT_CHANGE, next) == GONE) return GONE;
    }
    return GO_ON;
}

void list_setup(widget_t* w) {
    w->update_ui = list_update_ui;
    w->render = list_render;
    w->event = list_event;
    list_update_ui(w);
}

}  // namespace

void register_list_class() { register_class("text-list", list_setup); }

}  // namespace gui
