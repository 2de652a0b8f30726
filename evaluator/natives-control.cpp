// Conditionals and counting loops: if, unless, either, any, all, while, until, loop, repeat,
// forever.
//
// Loops run their body inside a loop call frame named <body>. break and continue unroll to
// that frame and set rt::pending; the loop clears them. Any other pending code is passed on
// at once: its frames, the loop's included, are gone already.
#include "datatypes/context.h"
#include "datatypes/none.h"
#include "evaluator/interp-internal.h"
#include "evaluator/iterators.h"
#include "evaluator/natives.h"
#include "evaluator/prepared.h"
#include "runtime/raise.h"
#include "evaluator/support.h"
#include "runtime/throw.h"

namespace natives {

using interpreter::eval_block;

namespace {

inline cell_t body_name() { return interpreter::frame_word(interpreter::sym.body); }

// Evaluates the block with its result copied into cell 0; returns the pending code.
inline uint32_t run(const cell_t* block) {
    // The evaluation works from a copy, so it doesn't depend on the argument cell staying
    // untouched while results are written to the frame.
    cell_t b = *block;
    eval_block(&b, true);
    return rt::pending;
}

// Pops the loop frame: its cell 0 (the last pass's value, or the break value) becomes the
// native's result.
inline uint32_t end_loop() {
    stack::return_last();
    return 0;
}

}  // namespace

int32_t loop_count(cell_t* count) {
    // The converted count also replaces the argument, so whoever reads the frame later finds an
    // integer there.
    int32_t n = compiled::get_int_from_number(count);
    *count = cell::integer(n);
    return n;
}

uint32_t if_entry(int, const int32_t*) {
    if (interpreter::truthy(arg(0))) return run(arg(1));
    none::box();
    return 0;
}

uint32_t unless_entry(int, const int32_t*) {
    if (!interpreter::truthy(arg(0))) return run(arg(1));
    none::box();
    return 0;
}

uint32_t either_entry(int, const int32_t*) {
    return run(interpreter::true_q(arg(0)) ? arg(1) : arg(2));
}

uint32_t any_entry(int, const int32_t*) {
    interpreter::code_t c = interpreter::code_of(arg(0));
    while (!c.done()) {
        interpreter::eval_next(c, true);
        // A pending code means the expression was left early, so there may be no value on top to
        // look at; return before touching the stack.
        if (rt::pending) return rt::pending;
        cell_t* v = stack::top - 1;
        if (interpreter::truthy(v)) {
            *arg(0) = *v;
            stack::top = arg(1);
            return 0;
        }
        // Each rejected value is dropped before the next expression runs, so the stack doesn't
        // grow with the length of the block.
        stack::top--;
    }
    // Reached when no expression was truthy, and also for an empty block.
    none::box();
    return 0;
}

uint32_t all_entry(int, const int32_t*) {
    interpreter::code_t c = interpreter::code_of(arg(0));
    if (c.done()) {
        none::box();
        return 0;
    }
    cell_t last{};
    while (!c.done()) {
        interpreter::eval_next(c, true);
        if (rt::pending) return rt::pending;
        cell_t* v = stack::top - 1;
        if (!interpreter::truthy(v)) {
            none::box();
            return 0;
        }
        // The value is saved outside the stack because its slot is released next and reused by the
        // following expression. For [1 2] this holds 1, then 2, and 2 becomes the result.
        last = *v;
        stack::top--;
    }
    *arg(0) = last;
    stack::top = arg(1);
    return 0;
}

uint32_t while_entry(int, const int32_t*) {
    // The argument cells are picked up before mark_loop opens the loop's own frame. This pointer
    // is what run_loop gets to reach them later.
    cell_t* frame = arg(0);
    cell_t cond = *arg(0), body = *arg(1);
    cell_t name = body_name();
    stack::mark_loop(&name);
    // The first pass is always interpreted. Before each later one run_loop may take over: a
    // nonzero answer means there is nothing left to do here but return the pending code, and zero
    // means this pass is interpreted too.
    for (bool first = true;; first = false) {
        // From the second pass on, the passes may run from prepared code.
        if (!first && prepared::run_loop(prepared::c_while, frame, 0, 1)) return rt::pending;
        stack::reset();
        eval_block(&cond, true);
        if (rt::pending) {
            uint32_t code = rt::pending;
            // break and continue belong to the body, so in the condition they become an error. The
            // code is cleared before firing so that it isn't still pending while the error
            // travels.
            if (code == rt::code_break || code == rt::code_continue) {
                rt::pending = 0;
                fire(err::throw_while_cond);
            }
            return code;
        }
        if (!interpreter::true_q(stack::arguments)) break;
        // Drops the condition's value, so the body starts on an empty loop frame.
        stack::reset();
        eval_block(&body, true);
        pass p = after_pass();
        if (p == pass_break) break;
        if (p == pass_leave) return rt::pending;
    }
    // while gives unset however it ends: the reset also discards a value brought by break.
    stack::reset();
    *stack::push_slot() = cell::unset();
    stack::return_last();
    return 0;
}

uint32_t until_entry(int, const int32_t*) {
    cell_t* frame = arg(0);
    cell_t body = *arg(0);
    cell_t name = body_name();
    stack::mark_loop(&name);
    for (bool first = true;; first = false) {
        if (!first && prepared::run_loop(prepared::c_until, frame, 0, 1)) return rt::pending;
        stack::reset();
        eval_block(&body, true);
        // Read before after_pass, which clears a continue; without this copy the test below
        // couldn't tell a continued pass from a finished one.
        uint32_t code = rt::pending;
        pass p = after_pass();
        if (p == pass_break) break;
        if (p == pass_leave) return rt::pending;
        // A continued pass has no final body value to test, so the loop starts over without
        // looking at cell 0.
        if (code == rt::code_continue) continue;
        if (interpreter::true_q(stack::arguments)) break;
    }
    return end_loop();
}

uint32_t loop_entry(int, const int32_t*) {
    int32_t n = loop_count(arg(0));
    // A zero or negative count gives none, and no loop frame is opened.
    if (n <= 0) {
        none::box();
        return 0;
    }
    cell_t* frame = arg(0);
    cell_t body = *arg(1);
    cell_t name = body_name();
    stack::mark_loop(&name);
    for (int32_t i = 0; i < n; i++) {
        // Prepared code is offered once, after one interpreted pass, unlike in while, until and
        // forever, which ask before each later pass. With a count of 3, pass 0 is interpreted and
        // the offer at i = 1 passes on 3 and the 1 pass done.
        if (i == 1 && prepared::run_loop(prepared::c_loop, frame, n, 1)) return rt::pending;
        stack::reset();
        eval_block(&body, true);
        pass p = after_pass();
        if (p == pass_break) break;
        if (p == pass_leave) return rt::pending;
    }
    return end_loop();
}

uint32_t repeat_entry(int, const int32_t*) {
    int32_t n = loop_count(arg(1));
    if (n <= 0) {
        none::box();
        return 0;
    }
    cell_t body = *arg(2);
    cell_t* word = arg(0);
    cell_t name = body_name();
    stack::mark_loop(&name);
    for (int32_t i = 1; i <= n; i++) {
        if (i == 2 && prepared::run_loop(prepared::c_repeat, word, n, 1)) return rt::pending;
        stack::reset();
        // The word is set afresh from i on each pass, so a body that assigns to it changes neither
        // the number of passes nor the next value.
        cell_t counter = cell::integer(i);
        // When the quick assignment declines the word, the general one runs as a loop step, and
        // whatever it leaves pending ends the native before the body runs.
        if (!interpreter::fast_set(word, &counter)) {
            loop_step([&] { context::set(word, &counter); });
            if (rt::pending) return rt::pending;
        }
        eval_block(&body, true);
        pass p = after_pass();
        if (p == pass_break) break;
        if (p == pass_leave) return rt::pending;
    }
    return end_loop();
}

uint32_t forever_entry(int, const int32_t*) {
    cell_t* frame = arg(0);
    cell_t body = *arg(0);
    cell_t name = body_name();
    stack::mark_loop(&name);
    for (bool first = true;; first = false) {
        if (!first && prepared::run_loop(prepared::c_forever, frame, 0, 1)) return rt::pending;
        stack::reset();
        // The loop can't end by itself, so the value of a pass is of no use: false leaves out the
        // copy into cell 0 that the other loops ask for.
        eval_block(&body, false);
        pass p = after_pass();
        if (p == pass_break) break;
        if (p == pass_leave) return rt::pending;
    }
    // Reached through break alone, so the result is the break value in cell 0.
    return end_loop();
}

}  // namespace natives
