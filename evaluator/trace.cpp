// Evaluation tracing: the callback's state and how it is called.
#include "evaluator/trace.h"

#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/interp-internal.h"
#include "evaluator/prepared.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace trace {

// True from start until abandon, that is, while a trace exists at all; on is the narrower switch,
// which fire clears while the callback runs.
bool available = false;
bool on = false;
bool user_on = false;
bool in_callback = false;

namespace {

cell_t callback = cell::none();
uint32_t callback_symbol = 0;  // <interp-callback>: names the frame of the callback's calls
uint32_t event_symbols[16];    // the event words, made once
// The events the callback asked for, worked out once in start; fire drops the others.
uint32_t mask = 0;
bool prepared_was = false;

// The position of a name is its bit number in an event mask: "init" is bit 0 and "fetch" bit 8.
// The order must therefore agree with the ev_ constants.
const char* const event_names[] = {"init",  "end",  "prolog", "epilog", "enter", "exit",
                                   "open",  "return", "fetch", "push",   "set",   "call",
                                   "error", "throw", "catch",  "expr"};
constexpr int event_count = 16;

// Takes a mask with a single bit set, for example 8 gives 3. Zero is not allowed, as the builtin's
// result is then undefined.
int bit_index(uint32_t event) { return __builtin_ctz(event); }

void on_error(cell_t* error) {
    if (on) fire(ev_error, nullptr, 0, nullptr, error);
}

// The value of a word in an object's context (the global context when obj is null), or null.
const cell_t* field(const cell_t* obj, const char* name) {
    // Something other than an object ends the lookup with null, so callback_traced can follow a
    // path without testing each step's type.
    if (obj && !cell::is(obj, type::object)) return nullptr;
    alloc::node_t ctx = obj ? object::context_of(obj) : context::global;
    int32_t i = context::find_word(context::cell_of(ctx), static_cast<int32_t>(symbol::make(name)), true);
    return i >= 0 ? context::value_at(ctx, i) : nullptr;
}

}  // namespace

// Reads a filter from the function's body: if its first value is a block, the words in it that
// match names select bits. A body starting with [fetch push] gives 0x300 with the event names.
// Without such a block the result is all, but an empty block gives 0, so nothing is selected.
// Unknown words and other values are ignored.
uint32_t leading_words_mask(const cell_t* fn, const char* const* names, int count, uint32_t all) {
    if (!cell::is(fn, type::function)) return all;
    cell_t body = *function::body_of(fn);
    if (!cell::is(&body, type::block) || block::length(&body) == 0) return all;
    cell_t first = *block::rs_head(&body);
    if (!cell::is(&first, type::block)) return all;
    uint32_t m = 0;
    const int32_t n = block::length(&first);
    for (int32_t i = 0; i < n; i++) {
        const cell_t* v = block::rs_head(&first) + i;
        if (!cell::is(v, type::word)) continue;
        uint32_t id = static_cast<uint32_t>(word::symbol_of(v));
        const char* text = symbol::utf8_of(symbol::resolve(id));
        for (int e = 0; e < count; e++)
            if (text && std::strcmp(text, names[e]) == 0) m |= 1u << e;
    }
    return m;
}

uint32_t event_mask(const cell_t* fn) {
    return leading_words_mask(fn, event_names, event_count, all_events);
}

// Calls the callback with six values: event word, code, offset, value, reference, and a pair of
// the frame's base and top as stack indices. It tests the mask but not on, so callers decide
// whether tracing is switched on.
void fire(uint32_t event, const cell_t* code, uint32_t pos, const cell_t* ref, const cell_t* value) {
    if (!(mask & event)) return;
    // The cell at the top stays: the callback's frame goes above it.
    uint32_t base = stack::index_of(stack::arguments), top = stack::index_of(stack::top);
    cell_t args[6];
    args[0] = cell::word(event_symbols[bit_index(event)]);
    args[1] = code ? *code : cell::none();
    int32_t offset = -1;
    if (code) {
        int32_t head = static_cast<int32_t>(series::index_of(code));
        alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(code));
        int32_t n = static_cast<int32_t>(b->tail / sizeof(cell_t));
        int32_t p = static_cast<int32_t>(pos);
        // pos counts from the start of the buffer, while the callback gets it relative to the
        // code's own index: index 2 and pos 5 give 3. The tail itself is a valid position; no
        // code, or a position outside the range, gives -1.
        if (p >= head && p <= n) offset = p - head;
    }
    args[2] = cell::integer(offset);
    args[3] = value && cell::type_of(value) != 0 ? *value : cell::none();
    args[4] = ref ? *ref : cell::none();
    args[5] = cell::pair(static_cast<int32_t>(base), static_cast<int32_t>(top));
    if (code) cell::set_type(&args[1], cell::type_of(code));
    cell_t fn = callback;
    stack::top++;
    // Off while the callback runs, along with the error hook, so that its own evaluation and
    // errors do not fire events and call it again.
    on = false;
    hooks::trace_error = nullptr;
    // An exit or error from the callback leaves through here: the stacks are then the
    // unwinder's, only the switches come back.
    struct restore_t {
        bool was_in_callback = in_callback;
        ~restore_t() {
            // Restored from available rather than to true: if the trace was ended during the
            // callback, it stays off and the hook stays null.
            on = available;
            if (available) hooks::trace_error = on_error;
            in_callback = was_in_callback;
        }
    } restore;
    in_callback = true;
    cell_t name = interpreter::frame_word(callback_symbol);
    interpreter::call_values(&fn, args, 6, &name);
    stack::top = stack::at_index(top);
}

// A negative kind is never traced and 0 always is. A positive one needs at least one of its bits
// set in system/state/callbacks/bits; if a step of that path is missing or the end is not an
// integer, the answer is false.
bool callback_traced(int kind) {
    if (kind <= 0) return kind == 0;
    const cell_t* v = field(nullptr, "system");
    for (const char* name : {"state", "callbacks", "bits"})
        if (v) v = field(v, name);
    return v && cell::is(v, type::integer) &&
           (static_cast<uint32_t>(integer::get(v)) & static_cast<uint32_t>(kind));
}

void switch_user(bool value) {
    if (!available) return;  // outside a trace nothing changes
    // The value saved by the innermost body_switch is changed along with user_on, so both hold the
    // new setting.
    if (body_switch::innermost) body_switch::innermost->saved = value;
    user_on = value;
}

// Only one trace runs at a time; a second start returns false and leaves the first as it was. The
// callback, mask and switches must be in place before the init event is fired.
bool start(const cell_t* fn) {
    if (available) return false;
    if (!callback_symbol) {
        callback_symbol = symbol::make("<interp-callback>");
        for (int e = 0; e < event_count; e++) event_symbols[e] = symbol::make(event_names[e]);
    }
    callback = *fn;
    mask = event_mask(fn);
    available = on = true;
    hooks::trace_error = on_error;
    // Prepared code is disabled for the length of the trace; the earlier setting is kept for
    // abandon to put back.
    prepared_was = prepared::enabled;
    prepared::enabled = false;
    try {
        fire(ev_init, nullptr, 0, nullptr, nullptr);
    } catch (...) {
        stop_in_flight();  // a callback that fails or exits at init ends the trace as well
        throw;
    }
    return true;
}

// Ends the trace without an end event. Calling it again does nothing, so the saved prepared
// setting is put back only once.
void abandon() {
    if (!available) return;
    available = on = false;
    hooks::trace_error = nullptr;
    callback = cell::none();
    prepared::enabled = prepared_was;
}

void stop() {
    if (!available) return;
    // A pending code is set aside so that the callback for the end event starts with none. The
    // destructor puts it back after abandon, also when the callback throws.
    uint32_t code = rt::pending;
    rt::pending = 0;
    struct clear_t {
        uint32_t code;
        ~clear_t() {
            abandon();
            rt::pending = code;
        }
    } clear{code};
    on = true;
    fire(ev_end, nullptr, 0, nullptr, nullptr);
}

// Ends the trace while another throw is being handled, as in start. The frame marked here and the
// saved stack state keep the end callback from disturbing that throw, which the caller then
// continues.
void stop_in_flight() {
    uint32_t code = rt::pending;
    cell_t* saved_args = stack::arguments;
    cell_t* saved_top = stack::top;
    uint32_t saved_depth = stack::depth();
    cell_t name = interpreter::frame_word(callback_symbol);
    stack::mark_try_all(&name);
    try {
        stop();
    } catch (const rt::thrown& t) {
        // A quit from the end callback takes the place of the throw being handled. Any other throw
        // from it is dropped, so the first one goes on.
        if (t.code == rt::code_quit) throw;
    }
    // The depth is unrolled first, then arguments and top are set to their saved values, and the
    // pending code comes back last.
    stack::unroll_to(saved_depth);
    stack::arguments = saved_args;
    stack::top = saved_top;
    rt::pending = code;
}

}  // namespace trace
