// Evaluation tracing for do/trace: a user function, the callback, is told about the steps of
// the interpreter. Every event site tests `on` first, so tracing off costs one flag test.
// While a trace is available the prepared-code path is skipped, so the general evaluator
// reports every step exactly.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace trace {

enum event : uint32_t {
    ev_init = 0x0001, ev_end = 0x0002, ev_prolog = 0x0004, ev_epilog = 0x0008,
    ev_enter = 0x0010, ev_exit = 0x0020, ev_open = 0x0040, ev_return = 0x0080,
    ev_fetch = 0x0100, ev_push = 0x0200, ev_set = 0x0400, ev_call = 0x0800,
    ev_error = 0x1000, ev_throw = 0x2000, ev_catch = 0x4000, ev_expr = 0x8000,
};
constexpr uint32_t all_events = 0x1FFFF;

extern bool available;  // a do/trace is running
extern bool on;         // events are reported now
// What the traced code sees while a library body runs (library bodies switch `on` off): the
// state at the entry of the innermost library body. Read by tracing?.
extern bool user_on;
extern bool in_callback;  // the callback runs: a [trace] function does not switch events on

// The mask a callback asks for: the event words of a leading block in its body, else all.
uint32_t event_mask(const cell_t* callback);
// The same reading for any list of event names: bit e for names[e] among the words of the block
// that begins fn's body; all when fn is not a function or its body begins with no block.
uint32_t leading_words_mask(const cell_t* fn, const char* const* names, int count, uint32_t all);

// Reports an event: code is the block (nullptr: none), pos the index in it (counted from the
// buffer's start), ref and value may be null.
may_allocate void fire(uint32_t event, const cell_t* code, uint32_t pos, const cell_t* ref,
                       const cell_t* value);

// do/trace: starts a trace with the callback (kept alive by the caller's frame) and fires
// init; stop fires end and clears the state, also while an error leaves the traced code.
// start does nothing and answers false when a trace was running already.
may_allocate bool start(const cell_t* callback);
may_allocate void stop();
// stop, from a C++ handler of an error or exit in flight: the unwinder has already dropped the
// frames down to (and with) the catcher's try, so the end event's callback runs under its own
// try-all, and an error or exit of its own is dropped for the one in flight (quit still ends).
may_allocate void stop_in_flight();
void abandon();  // clears the state without an event

// tracing? as the code sees it; `trace on/off` from inside a library body (the trace
// function) switches the traced code it returns to.
inline bool tracing_q() { return on || user_on; }
void switch_user(bool value);

// Whether a runtime callback of that kind is traced: its bit in system/state/callbacks/bits.
bool callback_traced(int kind);

// A function body (or a callback call) switches tracing for its run: library bodies and
// no-trace functions off, trace functions on while a trace is available.
struct body_switch {
    bool saved, saved_user;
    body_switch* outer;
    static inline body_switch* innermost = nullptr;
    body_switch(uint32_t header, bool library) : saved(on), saved_user(user_on), outer(innermost) {
        innermost = this;
        if (library) {
            user_on = on;
            on = false;
            return;
        }
        user_on = false;
        if (header & cell::no_trace_flag) on = false;
        else if ((header & cell::trace_flag) && available && !in_callback) on = true;
    }
    ~body_switch() {
        on = saved;
        user_on = saved_user;
        innermost = outer;
    }
    body_switch(const body_switch&) = delete;
    body_switch& operator=(const body_switch&) = delete;
};

}  // namespace trace
