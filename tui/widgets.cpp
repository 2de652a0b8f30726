// The widget table: handles, the steps that enter widgets in it and take them out, focus, the
// displayed window, redraw requests and hit testing. The view operations (tui/view-ops.cpp) make,
// update and destroy widgets with these.
#include "tui/widgets.h"

#include <algorithm>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/handle.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/heap.h"
#include "runtime/raise.h"
#include "services/terminal.h"
#include "tui/events-internal.h"
#include "tui/events.h"
#include "tui/image-cells.h"
#include "tui/view-ops.h"

namespace gui {

engine_state_t engine;
std::vector<widget_t*> widget_table;

namespace {

// Slot 0 stays empty so that handle 0 is the null handle.
constexpr uint32_t slot_bits = 20;
constexpr uint32_t slot_mask = (1u << slot_bits) - 1;
constexpr uint32_t generation_mask = (1u << (32 - slot_bits)) - 1;
std::vector<uint32_t> generations{0};
std::vector<uint32_t> free_slots;

uint32_t canonical(const char* text) { return symbol::resolve(symbol::make(text)); }

widget_syms_t* syms_ = nullptr;

void free_slot(widget_t* w) {
    widget_table[w->slot] = nullptr;
    generations[w->slot] = (generations[w->slot] + 1) & generation_mask;
    free_slots.push_back(w->slot);
}

bool listed_q(const window_record_t* r) {
    return std::find(engine.windows.begin(), engine.windows.end(), r) != engine.windows.end();
}

int walk_depth = 0;
// Destroyed widgets whose memory waits for the outermost walk.
std::vector<widget_t*> parked_widgets;

// The blocking loops that run, innermost last: the walk depth when each began (no walk of its
// frames goes at or below it), and the widgets made and destroyed while it ran that wait for
// the walks of its current frame.
struct running_loop_t {
    uint64_t serial;
    int floor;
    std::vector<widget_t*> parked;
};
std::vector<running_loop_t> loops;
uint64_t loop_serial = 0;

void release_widget(widget_t* w) {
    free_image_cells(w->cells);
    if (w->record && w->free_record) w->free_record(w);
    delete w;
}

}  // namespace

// ---- the table's own steps

const widget_syms_t& widget_syms() {
    if (syms_) [[likely]] return *syms_;
    static widget_syms_t s{canonical("window"), canonical("screen"), canonical("field"), canonical("area"),
                    canonical("text-list"), canonical("drop-list"), canonical("drop-down"),
                    canonical("tab-panel"), canonical("pane"), canonical("data"), canonical("remove"),
                    canonical("take"), canonical("clear")};
    syms_ = &s;
    return s;
}

uint32_t alloc_slot(widget_t* w) {
    uint32_t slot;
    if (!free_slots.empty()) {
        slot = free_slots.back();
        free_slots.pop_back();
        widget_table[slot] = w;
    } else {
        if (widget_table.empty()) widget_table.push_back(nullptr);  // slot 0: the null handle
        slot = static_cast<uint32_t>(widget_table.size());
        widget_table.push_back(w);
        generations.push_back(0);
    }
    w->slot = slot;
    w->generation = generations[slot];
    return slot;
}

void window_setup(widget_t* w) {
    if (w->state & WS_FULLSCREEN) engine.fullscreen = true;
    auto* r = new window_record_t;
    r->widget = w;
    w->record = r;
    w->free_record = [](widget_t* self) { delete self->window(); };
    w->render = [](int, int, widget_t*) {};  // only the children are drawn
    if (!engine.focused) {  // silently: the window is not displayed yet
        engine.focused = w;
        w->state |= WS_FOCUSED;
    }
    engine.windows.push_back(r);
}

bool window_widget_q(const widget_t* w) { return w->type == widget_syms().window && w->record; }

// What unlink_widget does that calls no Tul code, for a widget whose unlinking was cut short.
void unlink_widget_quietly(widget_t* w) {
    if (engine.hovered == w) engine.hovered = nullptr;
    if (engine.captured == w) engine.captured = nullptr;
    if (engine.last_made == w) engine.last_made = nullptr;
    if (engine.focused == w) engine.focused = nullptr;
    std::erase(engine.pressed, w);
    for (window_record_t* r : engine.windows)
        if (r->focus == w) r->focus = nullptr;
    for (widget_t* c : widget_table)
        if (c && c->parent == w) c->parent = nullptr;
    if (window_widget_q(w)) {
        std::erase(engine.windows, w->window());
        if (engine.displayed == w->window()) engine.displayed = nullptr;
        // The last window closed outside any loop (a `view` whose loop a halt ended closes its
        // window after it): no loop's end will forget that a fullscreen one was made.
        if (engine.windows.empty() && loops.empty()) engine.fullscreen = false;
    }
}

void unlink_widget(widget_t* w) {
    const bool had_focus = engine.focused == w;
    const bool was_displayed = window_widget_q(w) && engine.displayed == w->window();
    // The window whose focus it holds, or would get when shown, and that is not going too.
    window_record_t* home = nullptr;
    for (widget_t* p = w->parent; p; p = p->parent) {
        if (!window_widget_q(p)) continue;
        if (!(p->state & WS_DYING) && (had_focus || p->window()->focus == w)) home = p->window();
        break;
    }
    unlink_widget_quietly(w);
    // The window takes the focus silently, and it moves on to what the window shows when the
    // change is over (settle_focus): a pane made again has no widget to give it to yet.
    if (home) {
        widget_t* p = home->widget;
        if (had_focus) {
            engine.focused = p;
            p->state |= WS_FOCUSED;
        }
        home->focus = p;
        home->focus_lost = true;
        home->lost_widget = 0;
        home->lost_face = w->face;
    }
    if (was_displayed) choose_displayed();  // focus events: Tul code runs, and may fail
}

// The widget's handle goes stale now; its memory goes now, or when the outermost walk ends.
void free_widget(widget_t* w) {
    // Freed once: a second call (a widget already parked) must not clear a slot reused since.
    if (w->slot >= widget_table.size() || widget_table[w->slot] != w) return;
    remove_all_timers(w);
    free_slot(w);
    if (walk_depth == 0) {
        release_widget(w);
        return;
    }
    // Made while a loop that still runs ran: only walks of that loop's frames may hold it.
    for (running_loop_t& l : loops) {
        if (l.serial != w->made_in) continue;
        if (walk_depth > l.floor) l.parked.push_back(w);
        else release_widget(w);
        return;
    }
    parked_widgets.push_back(w);
}

// ---- widget lifetime

walk_t::walk_t() { walk_depth++; }

walk_t::~walk_t() {
    --walk_depth;
    // Releasing frees no Tul values and calls no Tul code: nothing parks meanwhile.
    for (auto l = loops.rbegin(); l != loops.rend() && l->floor >= walk_depth; ++l) {
        std::vector<widget_t*> gone;
        gone.swap(l->parked);
        for (widget_t* w : gone) release_widget(w);
    }
    if (walk_depth > 0) return;
    std::vector<widget_t*> gone;
    gone.swap(parked_widgets);
    for (widget_t* w : gone) release_widget(w);
}

void loop_began() { loops.push_back({++loop_serial, walk_depth, {}}); }

void loop_ended() {
    // What still waits (a frame cut short) waits for the outermost walk.
    std::vector<widget_t*> left;
    left.swap(loops.back().parked);
    loops.pop_back();
    for (widget_t* w : left) {
        if (walk_depth > 0) parked_widgets.push_back(w);
        else release_widget(w);
    }
}

uint64_t running_loop() { return loops.empty() ? 0 : loops.back().serial; }

size_t parked_count() {
    size_t n = parked_widgets.size();
    for (running_loop_t& l : loops) n += l.parked.size();
    return n;
}

void for_each_parked_widget(void (*fn)(widget_t*)) {
    for (widget_t* w : parked_widgets) fn(w);
    for (running_loop_t& l : loops)
        for (widget_t* w : l.parked) fn(w);
}

// At exit, what a script could still have closed is freed: the widgets faces name (windows left
// open, faces shown with /force) and those whose memory waits for a walk or a frame. So a process
// that ends with windows open leaves nothing behind, and what is left for the leak check of the
// sanitizer build to report is a fault: a widget no face names, which nothing could free.
void release_widgets_at_exit() {
    // An uncaught error or a fatal one frees the tracked heap, the faces with it, before the exit:
    // then no face can be read, and every widget goes.
    const bool faces_readable = heap::count() > 0;
    for (size_t slot = 1; slot < widget_table.size(); slot++) {
        widget_t* w = widget_table[slot];
        if (!w || (faces_readable && face_handle(&w->face) != w)) continue;
        widget_table[slot] = nullptr;
        release_widget(w);
    }
    for (running_loop_t& l : loops) {
        for (widget_t* w : l.parked) release_widget(w);
        l.parked.clear();
    }
    for (widget_t* w : parked_widgets) release_widget(w);
    parked_widgets.clear();
    // Nothing may hold what is left by chance.
    engine.windows.clear();
    engine.pressed.clear();
    engine.displayed = nullptr;
    engine.focused = engine.hovered = engine.captured = engine.last_made = nullptr;
}

// ---- handles and faces

uint32_t handle_of(const widget_t* w) {
    return w ? (w->slot & slot_mask) | (w->generation << slot_bits) : 0;
}

widget_t* widget_of(uint32_t h) {
    uint32_t slot = h & slot_mask;
    if (slot == 0 || slot >= widget_table.size()) return nullptr;
    widget_t* w = widget_table[slot];
    if (!w || w->generation != (h >> slot_bits)) return nullptr;
    return w;
}

cell_t* face_field_of(const cell_t* face, face_field f) { return object::get_values(face) + f; }

bool face_q(const cell_t* v) {
    static const char* const names[] = {
        "type", "offset", "size", "text", "image", "color", "menu", "data", "enabled?", "visible?",
        "selected", "flags", "options", "parent", "pane", "state", "rate", "edge", "para", "font",
        "actors", "extra", "draw"};
    static_assert(std::size(names) == FACE_OBJ_DRAW + 1);
    // Made before any cell of v is read: making a symbol can move the buffers.
    static uint32_t symbols[std::size(names)] = {};
    if (!symbols[0])
        for (size_t i = 0; i < std::size(names); i++) symbols[i] = canonical(names[i]);
    if (!cell::is(v, type::object)) return false;
    alloc::node_t ctx = object::context_of(v);
    if (context::word_count(ctx) <= FACE_OBJ_DRAW || object::get_size(v) <= FACE_OBJ_DRAW) return false;
    for (size_t i = 0; i < std::size(names); i++)
        if (word::canonical_of(context::word_at(ctx, static_cast<int32_t>(i))) != symbols[i]) return false;
    return true;
}

void check_face(const cell_t* v) {
    if (face_q(v)) return;
    cell_t bad = *v;
    fire(err::script_face_type, &bad);
}

widget_t* face_handle(const cell_t* face) {
    if (!face_q(face)) return nullptr;
    const cell_t* state = face_field_of(face, FACE_OBJ_STATE);
    if (!cell::is(state, type::block) || block::length(state) < 1) return nullptr;
    const cell_t* h = block::ts_abs_at(state, series::index_of(state));
    if (!cell::is(h, type::handle)) return nullptr;
    return widget_of(handle::value_of(h));
}

// ---- focus, display, redraw

bool has_focus_q(const widget_t* w) { return w && (w->state & WS_FOCUSED); }

window_record_t* window_of(widget_t* w) {
    for (; w; w = w->parent)
        if (window_widget_q(w)) return w->window();
    return nullptr;
}

void request_redraw(widget_t* w) {
    if (!w) w = engine.focused;
    window_record_t* r = window_of(w);
    if (r && r == engine.displayed) engine.redraw = true;
}

void set_focus(widget_t* w, window_record_t* r) {
    if (!r) r = window_of(w);
    if (!r) return;
    if (r != engine.displayed) {
        r->focus = w;
        return;
    }
    uint32_t wh = handle_of(w);
    cell_t wface = w->face;
    if (widget_t* f = engine.focused) {
        engine.focused = nullptr;
        f->state &= ~WS_FOCUSED;
        send_event(f, EVT_UNFOCUS);
        if (!listed_q(r)) return;
        widget_t* now = widget_of(wh);
        if (!now || face_handle(&wface) != now) {
            if (!engine.focused && listed_q(r)) {
                engine.focused = r->widget;
                r->widget->state |= WS_FOCUSED;
            }
            return;
        }
        if (engine.focused || r != engine.displayed) {
            if (r->focus == f) r->focus = now;
            return;
        }
    }
    r->focus = w;
    engine.focused = w;
    w->state |= WS_FOCUSED;
    send_event(w, EVT_FOCUS);
}

void hidden_with_focus(widget_t* w) {
    window_record_t* r = window_of(w);
    if (!r || window_widget_q(w)) return;
    widget_t* holder = r == engine.displayed ? engine.focused : r->focus;
    for (widget_t* f = holder; f; f = f->parent) {
        if (f != w) continue;
        r->focus_lost = true;
        r->lost_widget = handle_of(holder);
        r->lost_face = holder->face;
        return;
    }
}

namespace {
bool shown_q(const widget_t* w) {
    for (; w; w = w->parent)
        if (w->state & WS_HIDDEN) return false;
    return true;
}
}  // namespace

void settle_focus() {
    window_record_t* r = engine.displayed;
    if (!r || !r->focus_lost) return;
    r->focus_lost = false;
    widget_t* holder = engine.focused;
    widget_t* lost = r->lost_widget ? widget_of(r->lost_widget) : nullptr;
    // Moved on meanwhile (a script set the focus): nothing to settle.
    if (!holder || (holder != r->widget && holder != lost)) return;
    const uint32_t lost_h = r->lost_widget, window_h = handle_of(r->widget);
    {
        walk_t walk;
        cell_t args[2] = {r->lost_face, r->widget->face};
        collector::held_cell face(args[0]), window(args[1]);
        if (call_global("tui-focus-lost", args, 2) == GUARD_HALT) throw_halt();
    }
    // Nothing shown took it: a hidden face keeps no focus, its window takes it. The window may
    // have closed meanwhile.
    widget_t* win = widget_of(window_h);
    if (!win || !lost || widget_of(lost_h) != lost || engine.focused != lost || shown_q(lost)) return;
    r = win->window();
    if (engine.displayed == r && listed_q(r)) set_focus(win, r);
}

void show_window(widget_t* w) {
    if (!w || !window_widget_q(w)) return;
    walk_t walk;
    window_record_t* r = w->window();
    auto it = std::find(engine.windows.begin(), engine.windows.end(), r);
    if (it == engine.windows.end()) return;
    bool lower = false;
    if (engine.displayed) {
        auto d = std::find(engine.windows.begin(), engine.windows.end(), engine.displayed);
        lower = d != engine.windows.end() && d < it;
    }
    if (r != engine.displayed && (!engine.displayed || lower || !listed_q(engine.displayed))) {
        engine.windows.erase(it);
        engine.windows.push_back(r);
        engine.displayed = r;
        widget_t* focus = r->focus ? r->focus : r->widget;
        if (engine.focused != focus) set_focus(focus, r);
        if (!listed_q(r)) return;  // a focus handler closed it
        if (r->editable == 0 && term::active_q()) term::hide_cursor();
        engine.hovered = engine.captured = nullptr;
        engine.pressed.clear();
    }
    if (listed_q(r)) request_redraw(r->widget);
}

void choose_displayed() {
    if (engine.displayed && listed_q(engine.displayed) && !(engine.displayed->widget->state & WS_HIDDEN))
        return;
    for (auto it = engine.windows.rbegin(); it != engine.windows.rend(); ++it) {
        if (!((*it)->widget->state & WS_HIDDEN)) {
            engine.displayed = nullptr;
            show_window((*it)->widget);
            return;
        }
    }
    if (engine.displayed && listed_q(engine.displayed)) return;
    engine.displayed = nullptr;
    if (engine.windows.empty()) engine.redraw = false;
}

widget_t* hit_test(widget_t* w, float x, float y) {
    if (!w) return nullptr;
    cell_t pane = *face_field_of(&w->face, FACE_OBJ_PANE);
    if (!cell::is(&pane, type::block)) return nullptr;
    for (int32_t i = block::length(&pane) - 1; i >= 0; i--) {
        const cell_t* f = block::ts_abs_at(&pane, series::index_of(&pane) + static_cast<uint32_t>(i));
        widget_t* c = face_handle(f);
        if (!c || (c->state & WS_HIDDEN)) continue;
        if (x >= c->x && x < c->right && y >= c->y && y < c->bottom) return c;
    }
    return nullptr;
}

}  // namespace gui
