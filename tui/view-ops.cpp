// The view operations behind the platform's routines: making, updating and destroying the
// widgets of faces, the face flags, and the `system/view` fields the engine reads and sets.
#include "tui/view-ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/hooks.h"
#include "runtime/raise.h"
#include "tui/events.h"
#include "tui/image-cells.h"
#include "tui/render.h"
#include "tui/screen.h"

namespace gui {

namespace {

uint32_t canonical(const char* text) { return symbol::resolve(symbol::make(text)); }

struct class_entry_t {
    const char* word;
    class_setup_fn setup;
    uint32_t symbol;
};
std::vector<class_entry_t>& classes() {
    static std::vector<class_entry_t> c;
    return c;
}

struct flag_word_t {
    const char* word;
    uint32_t bit;
};
constexpr flag_word_t flag_words[] = {
    {"all-over", FF_ALL_OVER},   {"focusable", FF_FOCUSABLE}, {"resize", FF_RESIZE},
    {"no-title", FF_NO_TITLE},   {"no-border", FF_NO_BORDER}, {"no-min", FF_NO_MIN},
    {"no-max", FF_NO_MAX},       {"no-buttons", FF_NO_BUTTONS}, {"modal", FF_MODAL},
    {"popup", FF_POPUP},         {"tri-state", FF_TRI_STATE}, {"scrollable", FF_SCROLLABLE},
    {"password", FF_PASSWORD},   {"no-sync", FF_NO_SYNC},     {"fullscreen", FF_FULLSCREEN},
};

// The flag words' canonical symbols, made at first use: before any facet cell is read, since
// making a symbol can move the buffers that hold it.
const uint32_t* flag_symbols() {
    static uint32_t symbols[std::size(flag_words)] = {};
    if (!symbols[0])
        for (size_t i = 0; i < std::size(flag_words); i++) symbols[i] = canonical(flag_words[i].word);
    return symbols;
}

uint32_t flag_of_word(const uint32_t* symbols, const cell_t* w) {
    uint32_t s = word::canonical_of(w);
    for (size_t i = 0; i < std::size(flag_words); i++)
        if (symbols[i] == s) return flag_words[i].bit;
    cell_t bad = *w;
    fire(err::script_invalid_arg, &bad);
}

bool true_q(const cell_t* v) { return cell::is(v, type::logic) && logic::get(v); }

// The box's width and height from a size facet.
void size_of(const cell_t* size, float& w, float& h, bool& integer) {
    w = h = 0;
    integer = false;
    if (cell::is(size, type::pair)) {
        w = static_cast<float>(pair::x_of(size));
        h = static_cast<float>(pair::y_of(size));
        integer = true;
    } else if (cell::is(size, type::point2D)) {
        w = point::coordinate(size, 0);
        h = point::coordinate(size, 1);
    }
}

bool offset_of(const cell_t* offset, float& x, float& y) {
    if (cell::is(offset, type::pair)) {
        x = static_cast<float>(pair::x_of(offset));
        y = static_cast<float>(pair::y_of(offset));
        return true;
    }
    if (cell::is(offset, type::point2D)) {
        x = point::coordinate(offset, 0);
        y = point::coordinate(offset, 1);
        return true;
    }
    return false;
}

int default_update_ui(widget_t*) { return 0; }
void default_render(int x, int y, widget_t* w) { render_face(x, y, w, render_sgr); }
int default_event(int, gui_event_t*) { return 0; }

void extend(window_record_t* r, const widget_t* w) {
    r->min_x = std::min(r->min_x, w->x);
    r->min_y = std::min(r->min_y, w->y);
    r->max_right = std::max(r->max_right, w->right);
    r->max_bottom = std::max(r->max_bottom, w->bottom);
}

// The face's font or para object: removes the face from its `parent` block (by identity).
void unlink_from_sub(const cell_t* face, face_field f) {
    cell_t sub = *face_field_of(face, f);
    if (!cell::is(&sub, type::object)) return;
    cell_t pword = cell::word(symbol::make("parent"));
    int32_t pi = object::find_word(&sub, &pword);
    if (pi < 0) return;
    cell_t* parents = object::get_values(&sub) + pi;
    if (!cell::is(parents, type::block)) return;
    alloc::series_buffer_t* b = series::buffer(parents);
    cell_t* start = b->cells();
    cell_t* tail = b->tail_cell();
    for (cell_t* p = start; p < tail; p++) {
        if (cell::is(p, type::object) && object::context_of(p) == object::context_of(face)) {
            hooks::changing(b);
            std::memmove(p, p + 1, static_cast<size_t>(tail - p - 1) * sizeof(cell_t));
            b->tail -= sizeof(cell_t);
            break;
        }
    }
    if (f == FACE_OBJ_FONT && b->tail == 0) {
        cell_t sword = cell::word(symbol::make("state"));
        int32_t si = object::find_word(&sub, &sword);
        if (si >= 0) object::get_values(&sub)[si] = cell::none();
    }
}

void destroy_widget(widget_t* w);

// The widgets whose face trees are being destroyed, outermost first.
std::vector<widget_t*> dying;

bool dying_face_q(const cell_t* face) {
    for (widget_t* w : dying)
        if (object::context_of(&w->face) == object::context_of(face)) return true;
    return false;
}

void destroy_face(const cell_t* face) {
    if (widget_t* w = face_handle(face)) destroy_widget(w);
}

void destroy_pane(const cell_t* face) {
    cell_t pane = *face_field_of(face, FACE_OBJ_PANE);
    if (!cell::is(&pane, type::block)) return;
    collector::held_cell hold(pane);
    for (int32_t i = 0;; i++) {
        if (i >= block::length(&hold.value)) break;
        cell_t child =
            *block::ts_abs_at(&hold.value, series::index_of(&hold.value) + static_cast<uint32_t>(i));
        if (cell::is(&child, type::object)) destroy_face(&child);
    }
}

// What was made under a widget and its pane does not list goes with it, as a window's controls
// go with the window: a face whose removal from the pane waits while auto-sync is off (else its
// widget would outlive the window, and the face could never be shown again), a face shown with a
// parent whose pane does not hold it, and a widget a show made and never named because its next
// step failed (stack exhaustion, a halt). The last is why this is done here: a failed show's own
// undo may find no stack left to run on.
void destroy_made_under(widget_t* w) {
    std::vector<uint32_t> left;
    for (widget_t* c : widget_table)
        if (c && c->parent == w && !(c->state & WS_DYING)) left.push_back(handle_of(c));
    for (uint32_t h : left)
        if (widget_t* c = widget_of(h); c && c->parent == w) destroy_widget(c);
}

void destroy_widget(widget_t* w) {
    if (w->state & WS_DYING) return;
    w->state |= WS_DYING;
    collector::held_cell face(w->face);
    // A widget its face does not name (a show that failed before naming it) leaves the face as
    // it is: the face has no widget, or another one.
    const bool named = face_handle(&face.value) == w;
    // Gone for scripts from here: the handlers run meanwhile (the focus moving to another window)
    // find the face without a widget, so a show of it makes a new one and nothing is made under
    // this one. An error or a halt out of one still leaves the widget destroyed: a dying widget
    // is never destroyed again.
    if (named) *face_field_of(&face.value, FACE_OBJ_STATE) = cell::none();
    dying.push_back(w);
    auto finish = [&] {
        std::erase(dying, w);
        free_widget(w);
    };
    try {
        if (!cell::is(face_field_of(&face.value, FACE_OBJ_RATE), type::none)) remove_timer(w);
        if (named) {
            unlink_from_sub(&face.value, FACE_OBJ_FONT);
            unlink_from_sub(&face.value, FACE_OBJ_PARA);
            destroy_pane(&face.value);
        }
        destroy_made_under(w);
        unlink_widget(w);
    } catch (...) {
        unlink_widget_quietly(w);
        finish();
        throw;
    }
    finish();
}

}  // namespace

void register_class(const char* type_word, class_setup_fn setup) {
    classes().push_back({type_word, setup, 0});
}

uint32_t get_flags(const cell_t* facet_in) {
    const cell_t facet_cell = *facet_in;
    const cell_t* facet = &facet_cell;
    const uint32_t* symbols = flag_symbols();
    if (word::plain_word_q(facet)) return flag_of_word(symbols, facet);
    if (!cell::is(facet, type::block)) return 0;
    uint32_t bits = 0;
    const cell_t blk = *facet;
    for (int32_t i = 0, n = block::length(&blk); i < n; i++) {
        const cell_t* v = block::ts_abs_at(&blk, series::index_of(&blk) + static_cast<uint32_t>(i));
        if (!word::plain_word_q(v)) {
            cell_t bad = *v;
            fire(err::script_invalid_arg, &bad);
        }
        bits |= flag_of_word(symbols, v);
    }
    return bits;
}

// ---- view operations

widget_t* make_view(cell_t* face_in, widget_t* parent) {
    // A face shown again by a handler run while its own widget is destroyed (the focus moving
    // while its window closes) is not made again: its window is closing.
    if (dying_face_q(face_in)) return nullptr;
    collector::held_cell face(*face_in);
    uint32_t flags = get_flags(face_field_of(&face.value, FACE_OBJ_FLAGS));
    // The rate is checked before anything is made: a bad one leaves no widget behind.
    int32_t period = rate_period(face_field_of(&face.value, FACE_OBJ_RATE));
    uint32_t bits = 0;
    if (flags & FF_ALL_OVER) bits |= WS_ALL_OVER;
    if (flags & FF_PASSWORD) bits |= WS_PASSWORD;
    if (flags & FF_FOCUSABLE) bits |= WS_FOCUSABLE;
    if (flags & FF_FULLSCREEN) bits |= WS_FULLSCREEN;
    float width, height, x = 0, y = 0;
    bool integer;
    size_of(face_field_of(&face.value, FACE_OBJ_SIZE), width, height, integer);
    if (integer) bits |= WS_INTEGER_SIZE;
    if (!true_q(face_field_of(&face.value, FACE_OBJ_VISIBLE))) bits |= WS_HIDDEN;
    if (!true_q(face_field_of(&face.value, FACE_OBJ_ENABLED))) bits |= WS_DISABLED;
    const cell_t* type_word = face_field_of(&face.value, FACE_OBJ_TYPE);
    uint32_t type_sym = word::plain_word_q(type_word) ? word::canonical_of(type_word) : 0;
    if (type_sym == widget_syms().window) {
        *face_field_of(&face.value, FACE_OBJ_OFFSET) = cell::pair(0, 0);
    } else {
        offset_of(face_field_of(&face.value, FACE_OBJ_OFFSET), x, y);
    }
    walk_t walk;
    uint32_t parent_h = handle_of(parent);
    auto* w = new widget_t;
    w->type = type_sym;
    w->state = bits;
    w->x = x;
    w->y = y;
    w->right = x + width;
    w->bottom = y + height;
    w->parent = parent;
    w->update_ui = default_update_ui;
    w->render = default_render;
    w->event = default_event;
    w->face = face.value;
    w->data_copy = cell::none();
    w->made_in = running_loop();
    alloc_slot(w);
    engine.last_made = w;
    // The face does not name the new widget yet, so nothing a script does can destroy it: the
    // widget is dropped here when making it fails (a renderer's error), when its parent went
    // away meanwhile (a reaction closed the window) or when the face was made again meanwhile
    // (a reaction showed it), and nothing of it is left behind.
    auto drop = [&] {
        w->state |= WS_DYING;
        unlink_widget(w);
        free_widget(w);
    };
    // A reaction or a focus handler run meanwhile may also show this very face again, which
    // makes it a widget of its own: that one stays (the face names it), this one goes.
    auto given_up = [&] {
        return (parent && (widget_of(parent_h) != parent || (parent->state & WS_DYING))) ||
               face_handle(&face.value) != nullptr;
    };
    try {
        if (type_sym == widget_syms().window) {
            window_setup(w);
        } else {
            for (class_entry_t& c : classes()) {
                if (!c.symbol) c.symbol = canonical(c.word);
                if (c.symbol == type_sym) {
                    c.setup(w);
                    break;
                }
            }
        }
        if (given_up()) {
            drop();
            return nullptr;
        }
        if (parent) {
            window_record_t* r = window_widget_q(parent) ? parent->window()
                                 : window_widget_q(w)     ? w->window()
                                                          : nullptr;
            if (r) extend(r, w);
            window_record_t* home = window_of(w);
            if (home && (w->state & WS_EDITABLE)) home->editable++;
            if (home && (w->state & WS_FOCUSABLE) && !home->focus) set_focus(w, home);
            if (given_up()) {
                drop();
                return nullptr;
            }
        }
        // An image face starts without cells: any a render made while it was being made may show
        // its image as it was then.
        if (cell::is(face_field_of(&face.value, FACE_OBJ_IMAGE), type::image)) free_image_cells(w->cells);
        if (period > 0) add_timer(w, period);
    } catch (...) {
        drop();
        throw;
    }
    return w;
}

void update_view(cell_t* face_in) {
    walk_t walk;
    collector::held_cell face(*face_in);
    widget_t* w = face_handle(&face.value);
    cell_t* state = face_field_of(&face.value, FACE_OBJ_STATE);
    if (!w || block::length(state) < 2) return;
    cell_t* mask_cell = block::ts_abs_at(state, series::index_of(state) + 1);
    uint32_t changed = cell::is(mask_cell, type::integer) ? static_cast<uint32_t>(integer::get(mask_cell)) : 0;
    *mask_cell = cell::integer(0);
    uint32_t h = handle_of(w);
    auto gone = [&] { return widget_of(h) != w; };

    if (changed & facet_bit(FACE_OBJ_RATE)) {
        int32_t period = rate_period(face_field_of(&face.value, FACE_OBJ_RATE));
        remove_timer(w);
        if (period > 0) add_timer(w, period);
    }
    if (changed & facet_bit(FACE_OBJ_OFFSET)) {
        float x, y;
        if (offset_of(face_field_of(&face.value, FACE_OBJ_OFFSET), x, y)) {
            w->right += x - w->x;
            w->bottom += y - w->y;
            w->x = x;
            w->y = y;
        }
    }
    if (changed & facet_bit(FACE_OBJ_SIZE)) {
        float width, height;
        bool integer;
        size_of(face_field_of(&face.value, FACE_OBJ_SIZE), width, height, integer);
        w->right = w->x + width;
        w->bottom = w->y + height;
        if (window_widget_q(w)) {
            window_record_t* r = w->window();
            r->min_x = w->x;
            r->min_y = w->y;
            r->max_right = w->right;
            r->max_bottom = w->bottom;
            screen.forget();  // the next frame is written whole, at the window's new size
        }
    }
    if (changed & facet_bit(FACE_OBJ_SELECTED)) {
        if (window_widget_q(w)) {
            widget_t* target = face_handle(face_field_of(&face.value, FACE_OBJ_SELECTED));
            set_focus(target ? target : w, w->window());
        }
        if (gone()) return;
    }
    if (changed & facet_bit(FACE_OBJ_ENABLED)) {
        if (true_q(face_field_of(&face.value, FACE_OBJ_ENABLED))) w->state &= ~WS_DISABLED;
        else w->state |= WS_DISABLED;
    }
    bool visibility = changed & facet_bit(FACE_OBJ_VISIBLE);
    if (visibility) {
        if (true_q(face_field_of(&face.value, FACE_OBJ_VISIBLE))) {
            if ((w->state & WS_HIDDEN) && window_widget_q(w)) {
                window_record_t* r = w->window();
                if (std::erase(engine.windows, r)) engine.windows.push_back(r);
            }
            w->state &= ~WS_HIDDEN;
        } else {
            w->state |= WS_HIDDEN;
            hidden_with_focus(w);
        }
    }
    if (changed & facet_bit(FACE_OBJ_FLAGS)) {
        uint32_t flags = get_flags(face_field_of(&face.value, FACE_OBJ_FLAGS));
        w->state = (flags & FF_ALL_OVER) ? w->state | WS_ALL_OVER : w->state & ~WS_ALL_OVER;
        w->state = (flags & FF_PASSWORD) ? w->state | WS_PASSWORD : w->state & ~WS_PASSWORD;
    }
    // The image changed: its cells are made again at the next render.
    if (changed & facet_bit(FACE_OBJ_IMAGE)) free_image_cells(w->cells);
    if (gone()) return;
    {
        auto_sync_off quiet;
        w->update_ui(w);
    }
    if (gone()) return;
    request_redraw(w);
    if (visibility && window_widget_q(w) && (w->state & WS_HIDDEN) && engine.displayed == w->window()) {
        choose_displayed();
        request_redraw(nullptr);
    }
}

void update_facet(cell_t* owner, cell_t* word, cell_t* value, cell_t* action, cell_t* new_value,
                  int32_t index, int32_t part) {
    uint32_t field = word::canonical_of(word);
    if (field == widget_syms().pane) {
        update_view(owner);
        return;
    }
    // The text changed in place: a rich-text widget builds its run again (and shows it).
    static const uint32_t text = canonical("text"), rich_text = canonical("rich-text");
    if (field == text) {
        if (widget_t* w = face_handle(owner); w && w->type == rich_text) update_view(owner);
        return;
    }
    if (field != widget_syms().data) return;
    widget_t* w = face_handle(owner);
    if (!w) return;
    uint32_t act = word::plain_word_q(action) ? word::canonical_of(action) : 0;
    // These come before the items go: the face's data still holds them all, and the change
    // starts at index, counted from the head of its buffer.
    cell_t* data = face_field_of(owner, FACE_OBJ_DATA);
    if (w->type == widget_syms().text_list && cell::is(value, type::block) && cell::is(data, type::block) &&
        (act == widget_syms().remove || act == widget_syms().take || act == widget_syms().clear)) {
        int32_t at = std::max(0, index - static_cast<int32_t>(series::index_of(data)));
        int32_t length = block::length(data);
        if (at == 0 && part >= length) w->data = 0;
        else if (w->data > at) w->data = at;
        cell_t* selected = face_field_of(owner, FACE_OBJ_SELECTED);
        if (cell::is(selected, type::integer)) {
            int32_t limit = std::max(0, length - part);
            if (integer::get(selected) > limit) *selected = cell::integer(limit);
        }
    }
    if ((w->type == widget_syms().drop_list || w->type == widget_syms().drop_down || w->type == widget_syms().tab_panel) &&
        part == 0)
        return;
    update_view(owner);
}

void destroy_view(cell_t* face, bool empty) {
    destroy_face(face);
    if (empty) post_quit_msg();
    if (!engine.windows.empty()) request_redraw(nullptr);
}

void update_font(cell_t* font, int32_t index) {
    if (index != 0 && index != 1 && index != 2 && index != 4 && index != 6) return;
    cell_t sword = cell::word(symbol::make("state"));
    int32_t si = object::find_word(font, &sword);
    if (si >= 0) object::get_values(font)[si] = cell::none();
}

void update_para(cell_t* face, int32_t) {
    cell_t* state = face_field_of(face, FACE_OBJ_STATE);
    if (!cell::is(state, type::block) || block::length(state) < 2) return;
    cell_t* mask = block::ts_abs_at(state, series::index_of(state) + 1);
    if (cell::is(mask, type::integer)) integer::set(mask, integer::get(mask) | 0x40000);
}

void reset_widgets() {
    // Only when no window is left: what remains are faces made without a window (show/force).
    engine.displayed = nullptr;
    engine.hovered = engine.captured = nullptr;
    engine.pressed.clear();
    engine.redraw = false;
    // The next window is drawn inline unless it asks for the alternate screen itself.
    engine.fullscreen = false;
    engine.caret_col = engine.caret_row = 0;
}

// ---- system/view

cell_t* system_view_field(const char* name) {
    cell_t* sys = context::value_of_symbol(static_cast<int32_t>(symbol::make("system")), context::global);
    if (!sys || !cell::is(sys, type::object)) return nullptr;
    cell_t word = cell::word(symbol::make("view"));
    cell_t* view = object::select_value(sys, &word);
    if (!cell::is(view, type::object)) return nullptr;
    word = cell::word(symbol::make(name));
    int32_t i = object::find_word(view, &word);
    return i < 0 ? nullptr : object::get_values(view) + i;
}

auto_sync_off::auto_sync_off() {
    if (cell_t* f = system_view_field("auto-sync?")) {
        saved_ = *f;
        *f = cell::logic(false);
        set_ = true;
    }
}

auto_sync_off::~auto_sync_off() {
    if (!set_) return;
    if (cell_t* f = system_view_field("auto-sync?")) *f = saved_;
}

}  // namespace gui
