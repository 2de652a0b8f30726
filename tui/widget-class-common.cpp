// What the widget classes share: calling the TUI-helpers renderers and setting face fields the
// way a script does.
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "tui/widget-classes.h"

namespace gui::classes {

uint32_t canonical(const char* text) { return symbol::resolve(symbol::make(text)); }

// Gives 0 for a value that is not a plain word, so callers can compare the result without testing
// the type first.
uint32_t canonical_word(const cell_t* v) {
    return word::plain_word_q(v) ? word::canonical_of(v) : 0;
}

// `handle` must be taken before script code runs, as `w` may be freed by then. The table is asked
// first, so `w->face` is read only while the handle still leads to `w`.
bool alive_q(widget_t* w, uint32_t handle) { return widget_of(handle) == w && face_handle(&w->face) == w; }

// False means only that the widget went away during the call. A missing or uncallable renderer
// gives true and leaves `result` unwritten.
bool run_renderer(widget_t* w, const char* name, cell_t* result) {
    cell_t* helpers =
        context::value_of_symbol(static_cast<int32_t>(symbol::make("TUI-helpers")), context::global);
    if (!helpers || !cell::is(helpers, type::object)) return true;
    cell_t field = cell::word(symbol::make(name));
    int32_t i = object::find_word(helpers, &field);
    if (i < 0) return true;
    collector::held_cell fn(object::get_values(helpers)[i]);
    // The range test depends on the numeric order of the type ids.
    if (cell::type_of(&fn.value) < type::native || cell::type_of(&fn.value) > type::function) return true;
    uint32_t h = handle_of(w);
    collector::held_cell face(w->face);
    cell_t* saved = stack::top;
    cell_t r = *interpreter::call_with(&fn.value, &face.value, 1);
    stack::top = saved;
    if (result) *result = r;
    // While the widget is being made its face does not name it yet: only the table tells.
    return widget_of(h) == w;
}

// Takes `value` by copy before anything runs, and binds the field's word to the face's context for
// the change handler. False means the widget is gone, so the caller must not touch `w`.
bool set_face_field(widget_t* w, face_field f, const cell_t* value) {
    uint32_t h = handle_of(w);
    collector::held_cell face(w->face), v(*value);
    alloc::node_t ctx = object::context_of(&face.value);
    cell_t word = *object::word_at(ctx, f);
    word.header = type::word;
    word::set_context(&word, ctx);
    word::set_index(&word, static_cast<int32_t>(f));
    cell_t* slot = object::get_values(&face.value) + f;
    if (object::events_of(&face.value)) {
        // The old value stays on the stack until the handler returns. The new one is stored first,
        // so a handler reading the face already sees it.
        cell_t* old = stack::push(slot);
        *(object::get_values(&face.value) + f) = v.value;
        object::fire_on_change(&face.value, &word, old, &v.value);
        stack::pop(1);
    } else {
        *slot = v.value;
    }
    return widget_of(h) == w;
}

}  // namespace gui::classes

namespace gui {

void register_field_classes();
void register_list_class();
void register_toggle_classes();
void register_frame_classes();

// A new registering function must be called here, or its classes stay unregistered; one call can
// cover several, as with `field` and `base`.
void register_widget_classes() {
    register_field_classes();
    register_list_class();
    register_toggle_classes();
    register_frame_classes();
}

}  // namespace gui
