// Event routing (see tui/input-route.h). Widgets are held by handle across every delivery: a
// handler may destroy any widget, and a stale handle is never followed.
#include "tui/input-route.h"

#include <algorithm>
#include <vector>

#include "runtime/platform/platform.h"
#include "services/terminal.h"
#include "tui/events-internal.h"
#include "tui/events.h"
#include "tui/screen.h"

namespace gui {

namespace {

bool released = true;             // the last button state
float last_x = 0, last_y = 0;     // the last pointer position, in the hovered widget's coordinates

bool alive(const widget_t* w, uint32_t h) { return w && widget_of(h) == w; }

bool ancestor_q(const widget_t* a, const widget_t* of) {
    for (const widget_t* p = of ? of->parent : nullptr; p; p = p->parent)
        if (p == a) return true;
    return false;
}

bool displayed_window_q(const widget_t* w) { return w->record && engine.displayed && w == engine.displayed->widget; }

// The position of the point (x, y), in the displayed window's coordinates, inside w.
void local_of(const widget_t* w, float x, float y, float& lx, float& ly) {
    lx = x;
    ly = y;
    for (const widget_t* p = w; p && !displayed_window_q(p); p = p->parent) {
        lx -= p->x;
        ly -= p->y;
    }
}

// One step of a descent: the widget, its handle and the point in its coordinates.
struct step_t {
    widget_t* w;
    uint32_t h;
    float x, y;
};

std::vector<step_t> descend(float x, float y) {
    std::vector<step_t> path;
    widget_t* w = engine.displayed->widget;
    path.push_back({w, handle_of(w), x, y});
    while (path.size() < 64) {
        widget_t* child = hit_test(w, x, y);
        if (!child) break;
        x -= child->x;
        y -= child->y;
        w = child;
        path.push_back({w, handle_of(w), x, y});
    }
    return path;
}

void route_over(float x, float y, uint32_t flags) {
    std::vector<step_t> path = descend(x, y);
    step_t deep = path.back();
    // Whether the captured widget had lost the pointer before this move, and whether this
    // move's leave told it so already.
    uint32_t captured_h = handle_of(engine.captured);
    bool away_before = engine.captured && (engine.captured->state & WS_AWAY);
    bool told = false;
    // Nothing hovered yet: the widgets passed on the way down are entered too (the deepest one
    // is entered below, once).
    if (!engine.hovered)
        for (size_t i = 0; i + 1 < path.size(); ++i)
            if (alive(path[i].w, path[i].h)) send_mouse(EVT_OVER, path[i].w, path[i].x, path[i].y, flags);
    if (!alive(deep.w, deep.h)) return;
    widget_t* old = engine.hovered;
    uint32_t old_h = handle_of(old);
    int entered = GO_ON;
    if (deep.w != old) {
        if (old && !ancestor_q(old, deep.w)) {
            if (old == engine.captured) {
                old->state |= WS_AWAY;
                told = true;
            }
            send_mouse(EVT_OVER, old, last_x, last_y, flags | EF_AWAY);
            // Its actor may have removed it: what is gone is no one's ancestor.
            if (!alive(old, old_h)) old = nullptr;
        }
        if (!alive(deep.w, deep.h)) return;
        if (!(old && ancestor_q(deep.w, old))) {
            deep.w->state &= ~WS_AWAY;
            entered = send_mouse(EVT_OVER, deep.w, deep.x, deep.y, flags);
        }
        engine.hovered = alive(deep.w, deep.h) ? deep.w : nullptr;
    }
    last_x = deep.x;
    last_y = deep.y;
    // Widgets that follow every move inside them, from the deepest up while nothing answered.
    int below = entered == GONE ? GONE : GO_ON;
    for (auto it = path.rbegin(); it != path.rend() && below == GO_ON; ++it)
        if (alive(it->w, it->h) && (it->w->state & WS_ALL_OVER)) below = send_mouse(EVT_OVER, it->w, it->x, it->y, flags);
    // The captured widget hears of the pointer wherever it goes: the move that takes the
    // pointer out of it carries `away`, once; the moves after it, while the pointer stays out,
    // reach it plain when it follows every move (a drag follows them).
    widget_t* c = engine.captured;
    if (!c) return;
    bool inside = std::any_of(path.begin(), path.end(), [&](const step_t& s) { return s.w == c; });
    float cx, cy;
    local_of(c, x, y, cx, cy);
    bool same = handle_of(c) == captured_h;
    if (inside) {
        c->state &= ~WS_AWAY;
    } else if (!(same && away_before)) {
        c->state |= WS_AWAY;
        if (!(same && told)) send_mouse(EVT_OVER, c, cx, cy, flags | EF_AWAY);
    } else if (c->state & WS_ALL_OVER) {
        send_mouse(EVT_OVER, c, cx, cy, flags);
    }
}

void route_button(int type, float x, float y, uint32_t flags) {
    bool release = type % 2 == 0;
    widget_t* cap = engine.captured;
    uint32_t cap_h = handle_of(cap);
    if (!(release && cap && (cap->state & WS_AWAY))) {
        std::vector<step_t> path = descend(x, y);
        step_t deep = path.back();
        if (!release) {
            deep.w->state &= ~WS_AWAY;
            engine.captured = deep.w;
            cap = deep.w;
            cap_h = deep.h;
            if (deep.w != engine.hovered) route_over(x, y, flags);
        }
        int below = GO_ON;
        bool dbl_below = false;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if (!alive(it->w, it->h)) continue;
            widget_t* w = it->w;
            int v = below;
            if (below != DONE && below != GONE) {
                v = send_mouse(type, w, it->x, it->y, flags);
                if (v == GONE) return;
            }
            if (!alive(w, it->h)) continue;
            if (!release) {
                engine.pressed.push_back(w);
            } else if (below != DONE && below != GONE &&
                       std::find(engine.pressed.begin(), engine.pressed.end(), w) != engine.pressed.end()) {
                bool dbl = (engine.click_state == 2 && engine.click_timer < 500) || dbl_below;
                int cv = send_mouse(EVT_CLICK, w, it->x, it->y, flags);
                if (dbl && alive(w, it->h) && cv != GONE) {
                    send_mouse(EVT_DBL_CLICK, w, it->x, it->y, flags);
                    engine.click_state = 10;
                    dbl_below = true;
                }
                if (it == path.rbegin() && alive(w, it->h) && (w->state & WS_FOCUSABLE) && !(w->state & WS_FOCUSED))
                    set_focus(w);
            }
            below = v;
        }
        if (!release) return;
    }
    // After a release.
    if (alive(cap, cap_h) && (cap->state & WS_AWAY)) {
        float cx, cy;
        local_of(cap, x, y, cx, cy);
        send_mouse(type, cap, cx, cy, flags);
    }
    widget_t* hov = engine.hovered;
    if (alive(cap, cap_h) && hov && hov != cap && !ancestor_q(hov, cap)) send_mouse(EVT_OVER, hov, last_x, last_y, flags);
    engine.captured = nullptr;
    engine.pressed.clear();
    engine.click_state = engine.click_state == 10 ? 0 : 2;
    engine.click_timer = 0;
}

void route_wheel(float x, float y, float amount, uint32_t flags) {
    std::vector<step_t> path = descend(x, y);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        widget_t* w = it->w;
        if (!alive(w, it->h) || (w->state & WS_DISABLED) || !cell::is(&w->face, type::object)) continue;
        gui_event_t rec;
        rec.widget = w;
        rec.x = it->x;
        rec.y = it->y;
        rec.fdata = amount;
        if (make_event(EVT_WHEEL, rec, flags) == GONE) return;
    }
}

void mouse_report(int32_t b, int32_t column, int32_t row, bool release) {
    if (!engine.displayed || b >= 128) return;
    float x = float(column - 1), y = float(row - screen.origin_row - 1);
    uint32_t flags = (b & 4 ? EF_SHIFT : 0) | (b & 8 ? EF_ALT : 0) | (b & 16 ? EF_CONTROL : 0);
    int kind = (b & 3) + ((b & 64) >> 4);
    if (kind <= 2) {
        if (release != released) {
            released = release;
            route_button(2 * kind + 1 + (release ? 1 : 0), x, y, flags);
        } else {
            route_over(x, y, flags | (EF_DOWN >> kind));
        }
    } else if (kind == 3) {
        route_over(x, y, flags);
    } else if (kind == 4 || kind == 5) {
        route_wheel(x, y, kind == 4 ? 1.0f : -1.0f, flags);
    }
}

}  // namespace

int send_mouse(int type, widget_t* w, float x, float y, uint32_t flags) {
    if (!w) return GO_ON;
    if (type == EVT_OVER && (flags & EF_DOWN) && engine.captured && engine.captured != w) return GO_ON;
    if (w->state & WS_DISABLED) return GO_ON;
    uint32_t h = handle_of(w);
    gui_event_t rec;
    rec.widget = w;
    rec.x = x;
    rec.y = y;
    int v = w->event(type, &rec);
    if (v == GONE || !alive(w, h)) return GONE;
    if (!cell::is(&w->face, type::object)) return v;
    return make_event(type, rec, flags);
}

void send_key(widget_t* w, int32_t ch, int32_t special) {
    if (!w) {
        settle_focus();  // a key actor may have hidden the focused face: the next key goes on
        w = engine.focused;
    }
    if (!w || (w->state & WS_DISABLED)) return;
    uint32_t flags = 0;
    if (special == key_back_tab) {
        ch = 9;
        flags = EF_SHIFT;
    } else if (special != 0) {
        ch = special;
        flags = EF_SPECIAL;
    }
    if (ch == 0) return;
    uint32_t h = handle_of(w);
    gui_event_t rec;
    rec.widget = w;
    rec.idata = ch;
    int v = GO_ON;
    if (cell::is(&w->face, type::object)) {
        v = make_event(EVT_KEY_DOWN, rec, flags);
        if (v == GO_ON && alive(w, h)) v = make_event(EVT_KEY, rec, flags);
    }
    if (v == GO_ON && alive(w, h)) w->event(EVT_KEY, &rec);
}

void route_item(const input_item_t& it) {
    switch (it.kind) {
    case input_item_t::key:
        send_key(nullptr, it.a > 0 ? it.a : 0, it.a < 0 ? it.a : 0);
        break;
    case input_item_t::mouse:
        mouse_report(it.a, it.b, it.c, it.release);
        break;
    case input_item_t::cursor_report:
        // Where the inline UI starts, kept inside the terminal.
        screen.origin_row = std::clamp(it.a - 1, 0, std::max(0, screen.rows - 1));
        screen.origin_col = std::clamp(it.b - 1, 0, std::max(0, screen.columns - 1));
        term::cursor_reported();
        break;
    }
}

void decode_input(input_queue_t& q) {
    walk_t walk;
    std::vector<input_item_t> items;
    decode(q, platform::monotonic_ns(), items);
    for (const input_item_t& it : items) route_item(it);
}

void forget_buttons() {
    released = true;
    engine.captured = nullptr;
    engine.pressed.clear();
}

void reset_input_routing() {
    released = true;
    last_x = last_y = 0;
    engine.click_state = 0;
    engine.click_timer = 0;
}

}  // namespace gui
