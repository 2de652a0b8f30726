// Buttons, check boxes, radios and progress bars. Checks, radios and progress bars show the
// text that their TUI-helpers renderer makes.
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/collector.h"
#include "tui/events.h"
#include "tui/render.h"
#include "tui/input-route.h"
#include "tui/screen.h"
#include "tui/widget-classes.h"

namespace gui {
namespace {

using classes::alive_q;

// ---- button

void button_render(int x, int y, widget_t* w) { render_face(x, y, w, has_focus_q(w) ? render_sgr | style_inverse : render_sgr); }

int button_event(int type, gui_event_t* e) {
    widget_t* w = e->widget;
    if (type != EVT_KEY || e->idata == 0) return GO_ON;
    uint32_t h = handle_of(w);
    if (e->idata == ' ' && send_mouse(EVT_CLICK, w, 0, 0, 0) == GONE) return GONE;
    if (!alive_q(w, h)) return GONE;
    request_redraw(w);
    return GO_ON;
}

void button_setup(widget_t* w) {
    w->render = button_render;
    w->event = button_event;
}

// ---- progress

int progress_update_ui(widget_t* w) {
    classes::run_renderer(w, "make-progress-ui");
    return 0;
}

void progress_render(int x, int y, widget_t* w) { render_face(x, y, w, 0); }

void progress_setup(widget_t* w) {
    w->update_ui = progress_update_ui;
    w->render = progress_render;
    progress_update_ui(w);
}

// ---- check and radio

// Runs the renderer and keeps its text as the widget's own.
int mark_update_ui(widget_t* w, const char* renderer) {
    collector::held_cell ui(cell::none());
    if (!classes::run_renderer(w, renderer, &ui.value)) return 0;
    w->ui = cell::is(&ui.value, type::string) ? series::node_of(&ui.value) : 0;
    return 0;
}
int check_update_ui(widget_t* w) { return mark_update_ui(w, "make-checkbox-ui"); }
int radio_update_ui(widget_t* w) { return mark_update_ui(w, "make-radio-ui"); }

void mark_render(int x, int y, widget_t* w) { render_face(x, y, w, has_focus_q(w) ? render_sgr | render_no_text | style_inverse : render_sgr | render_no_text); }

// Space or a click: a check toggles, a radio is set. A check tells of the change itself; a
// radio only for Space, since View's radio handler turns its click into the change.
int mark_event(widget_t* w, int type, gui_event_t* e, bool radio) {
    if (type == EVT_FOCUS) {
        request_redraw(w);
        return GO_ON;
    }
    bool space = type == EVT_KEY && e->idata == ' ';
    if (!space && type != EVT_CLICK) return GO_ON;
    uint32_t h = handle_of(w);
    const cell_t* data = face_field_of(&w->face, FACE_OBJ_DATA);
    cell_t next = radio                              ? cell::logic(true)
                  : cell::is(data, type::none)       ? cell::logic(true)
                  : cell::is(data, type::logic)      ? cell::logic(!logic::get(data))
                                                     : cell::logic(false);
    if (!classes::set_face_field(w, FACE_OBJ_DATA, &next) || !alive_q(w, h)) return GONE;
    w->update_ui(w);
    if (!alive_q(w, h)) return GONE;
    request_redraw(w);
    if ((!radio || space) && send_value(w, EVT_CHANGE, 0) == GONE) return GONE;
    return GO_ON;
}
int check_event(int type, gui_event_t* e) { return mark_event(e->widget, type, e, false); }
int radio_event(int type, gui_event_t* e) { return mark_event(e->widget, type, e, true); }

void check_setup(widget_t* w) {
    w->update_ui = check_update_ui;
    w->render = mark_render;
    w->event = check_event;
    check_update_ui(w);
}

void radio_setup(widget_t* w) {
    w->update_ui = radio_update_ui;
    w->render = mark_render;
    w->event = radio_event;
    radio_update_ui(w);
}

}  // namespace

void register_toggle_classes() {
    register_class("button", button_setup);
    register_class("progress", progress_setup);
    register_class("check", check_setup);
    register_class("radio", radio_setup);
}

}  // namespace gui
