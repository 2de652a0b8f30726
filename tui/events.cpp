// Engine-made events: the live-record table behind event! values, the call of
// `system/view/awake`, delivery to one widget, and the field readers of the event! datatype.
//
// An event! names its record by slot and generation. The slot is freed when the dispatch that
// made it returns, so an event a script kept reads none for every field its record held.
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/event.h"
#include "datatypes/float.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "tui/events.h"
#include "tui/events-internal.h"
#include "tui/view-ops.h"

namespace gui {

namespace {

struct live_t {
    gui_event_t* record = nullptr;  // null: the slot is free
    cell_t face;                    // the record's widget's face, as it was at the dispatch
    uint32_t generation = 0;
};
std::vector<live_t> live;  // by slot

uint32_t open_record(gui_event_t* rec) {
    uint32_t slot = 0;
    while (slot < live.size() && live[slot].record) slot++;
    if (slot == live.size()) live.emplace_back();
    live_t& l = live[slot];
    l.record = rec;
    l.face = rec->widget ? rec->widget->face : cell::none();
    return event::record_ref(slot, l.generation);
}

void close_record(uint32_t ref) {
    live_t& l = live[ref & event::record_slot_mask];
    l.record = nullptr;
    l.face = cell::none();
    l.generation = (l.generation + 1) & ((1u << (32 - event::record_slot_bits)) - 1);
}

const live_t* live_of(const cell_t* e) {
    uint32_t slot = event::record_slot(e);
    if (slot >= live.size()) return nullptr;
    const live_t& l = live[slot];
    if (!l.record || l.generation != event::record_generation(e)) return nullptr;
    return &l;
}

const char* const special_keys[] = {
    "up", "down", "right", "left", "end", "home", "insert", "delete", "page-up", "page-down",
    nullptr, "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
};

// The readers of the fields an engine-made event's record holds (face, offset, key, picked).
cell_t* get_field(const cell_t* e, int index) {
    const live_t* l = live_of(e);
    cell_t v = cell::none();
    if (l) {
        const gui_event_t& r = *l->record;
        switch (index) {
            case 2: v = l->face; break;
            case 4: v = {type::pair, 0, static_cast<uint32_t>(static_cast<int32_t>(r.x)),
                         static_cast<uint32_t>(static_cast<int32_t>(r.y))};
                break;
            case 5:
                if (event::flags_of(e) & event::special_key_flag) {
                    int i = -r.idata - 20;
                    if (i >= 0 && i < static_cast<int>(std::size(special_keys)) && special_keys[i])
                        return word::push_symbol(static_cast<int32_t>(symbol::make(special_keys[i])));
                } else {
                    v = cell::char_(static_cast<uint32_t>(r.idata));
                }
                break;
            case 6:
                if (event::type_id_of(e) == EVT_WHEEL) return float_::push(r.fdata);
                v = cell::integer(r.idata);
                break;
            default: break;
        }
    }
    return stack::push(&v);
}

const event::engine_t engine_readers{get_field};

struct trace_off {
    bool saved = trace::on;
    trace_off() { trace::on = false; }
    ~trace_off() { trace::on = saved; }
};

}  // namespace

void install_event_readers() { event::set_engine(&engine_readers); }

void mark_live_records() {
    for (const live_t& l : live)
        if (l.record) collector::mark_cell(&l.face);
}

namespace {

// The canonical symbols of the console's halt: made before any cell is read, since making a
// symbol can move the buffers.
struct halt_syms_t {
    uint32_t request, console, throw_;  // as spelled
};
const halt_syms_t& halt_syms() {
    static const halt_syms_t s{symbol::make("halt-request"), symbol::make("console"), symbol::make("throw")};
    return s;
}

bool word_sym_q(const cell_t* v, uint32_t canonical) {
    return cell::is(v, type::word) && word::canonical_of(v) == canonical;
}

}  // namespace

guard_end guarded_call(void (*fn)(void*), void* data) {
    const halt_syms_t& syms = halt_syms();
    cell_t* saved_args = stack::arguments;
    cell_t* saved_top = stack::top;
    uint32_t saved_depth = stack::depth();
    cell_t saved_code = interpreter::current_code;
    // Inside the try frame that stops everything, a catch of named throws: the halt lands there
    // and is told apart from the other throws, which end as before.
    stack::mark_try_all(nullptr);
    cell_t named = cell::word(stack::named_catch_symbol);
    stack::mark_catch(&named);
    guard_end end = GUARD_DONE;
    try {
        fn(data);
        if (rt::pending) end = GUARD_THROWN;
    } catch (const rt::thrown& t) {
        if (t.code == rt::code_quit) throw;
        end = GUARD_THROWN;
        // A throw that landed on the catch: its value and name head the catch's frame.
        if (t.code == rt::code_throw && stack::depth() == saved_depth + 2 &&
            word_sym_q(stack::arguments, symbol::resolve(syms.request)) &&
            word_sym_q(stack::arguments + 1, symbol::resolve(syms.console)))
            end = GUARD_HALT;
    }
    stack::unroll_to(saved_depth);
    stack::arguments = saved_args;
    stack::top = saved_top;
    interpreter::current_code = saved_code;
    rt::pending = 0;
    return end;
}

guard_end call_global(const char* name, cell_t* args, int n) {
    cell_t* fn = context::value_of_symbol(static_cast<int32_t>(symbol::make(name)), context::global);
    if (!fn || !callable_q(fn)) return GUARD_DONE;
    collector::held_cell f(*fn);
    return guarded([&] { interpreter::call_with(&f.value, args, n); });
}

void throw_halt() {
    const halt_syms_t& syms = halt_syms();
    // As the throw native does it: from a frame of its own, whose arguments are the value and
    // the name.
    cell_t word = cell::word(syms.throw_);
    stack::mark_native(&word);
    cell_t value = cell::word(syms.request), name = cell::word(syms.console);
    stack::push(&value);
    stack::push(&name);
    stack::throw_value(rt::code_throw);
    rt::throw_code(rt::pending);
}

int make_event(int type, gui_event_t& rec, uint32_t flags) {
    widget_t* w = rec.widget;
    uint32_t wh = handle_of(w);
    collector::held_cell face(w ? w->face : cell::none());
    uint32_t ref = open_record(&rec);
    struct closer {
        uint32_t ref;
        ~closer() { close_record(ref); }
    } close{ref};

    cell_t result = cell::none();
    cell_t* awake = system_view_field("awake");
    if (awake && callable_q(awake)) {
        collector::held_cell fn(*awake);
        cell_t ev = {type::event, static_cast<uint32_t>(type), ref, flags};
        trace_off quiet;
        guard_end end = guarded([&] { result = *interpreter::call_with(&fn.value, &ev, 1); });
        // Errors and every other throw end here; the halt goes on to the loop or the console.
        if (end == GUARD_HALT) throw_halt();
        if (end != GUARD_DONE) result = cell::none();
    }
    int verdict = GO_ON;
    if (cell::is(&result, type::word) &&
        symbol::resolve(static_cast<uint32_t>(word::symbol_of(&result))) ==
            symbol::resolve(symbol::make("done")))
        verdict = DONE;
    if (w && (widget_of(wh) != w || face_handle(&face.value) != w)) verdict = GONE;
    return verdict;
}

int send_event(widget_t* w, int type) {
    if (!w || (w->state & WS_DISABLED)) return GO_ON;
    uint32_t h = handle_of(w);
    gui_event_t rec;
    rec.widget = w;
    int v = w->event(type, &rec);
    if (v == GONE || widget_of(h) != w) return GONE;
    if (!cell::is(&w->face, type::object)) return v;
    return make_event(type, rec, 0);
}

int send_value(widget_t* w, int type, int32_t value) {
    if (!w || (w->state & WS_DISABLED) || !cell::is(&w->face, type::object)) return GO_ON;
    gui_event_t rec;
    rec.widget = w;
    rec.idata = value;
    return make_event(type, rec, 0);
}

}  // namespace gui
