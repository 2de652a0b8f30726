// Non-local exits: break, continue, exit, return, throw, catch and try.
//
// break, continue, return, exit and throw unroll the call frames to their target and leave
// their code in rt::pending (runtime/stack.h); errors are C++ exceptions, caught by try.
#include "datatypes/error.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/interp-internal.h"
#include "evaluator/natives.h"
#include "evaluator/trace.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace natives {

uint32_t break_entry(int, const int32_t* refs) {
    stack::throw_break(refs[0] >= 0, false);
    return rt::pending;
}

uint32_t continue_entry(int, const int32_t*) {
    stack::throw_break(false, true);
    return rt::pending;
}

uint32_t exit_entry(int, const int32_t*) {
    stack::throw_return(false, false);
    return rt::pending;
}

uint32_t return_entry(int, const int32_t*) {
    stack::throw_return(true, false);
    return rt::pending;
}

uint32_t throw_entry(int, const int32_t* refs) {
    if (refs[0] < 0) {
        stack::top = arg(1);
        *stack::push_slot() = cell::unset();
    }
    if (trace::on) [[unlikely]] {
        cell_t v = *arg(0);
        trace::fire(trace::ev_throw, nullptr, 0, nullptr, &v);
    }
    stack::throw_value(rt::code_throw);
    return rt::pending;
}

namespace {

// Whether a throw named `thrown` (a word!, or unset! when unnamed) matches catch/name's `name`.
bool name_matches(const cell_t* thrown, const cell_t* name) {
    if (!cell::is(thrown, type::word)) return false;
    uint32_t s = symbol::resolve(word::symbol_of(thrown));
    if (cell::is(name, type::word)) return symbol::resolve(word::symbol_of(name)) == s;
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(name));
    uint32_t n = b->tail / sizeof(cell_t);
    for (uint32_t i = series::index_of(name); i < n; i++) {
        const cell_t* e = alloc::buffer_of(series::node_of(name))->cells() + i;
        if (!cell::is(e, type::word)) {
            cell_t refine = interpreter::frame_word(symbol::make("name"));
            cell_t block = *name;
            fire(err::script_invalid_refine_arg, &refine, &block);
        }
        if (symbol::resolve(word::symbol_of(e)) == s) return true;
    }
    return false;
}

}  // namespace

uint32_t catch_entry(int, const int32_t* refs) {
    cell_t block = *arg(0);
    cell_t name = interpreter::frame_word(refs[0] >= 0 ? stack::named_catch_symbol : interpreter::sym.body);
    stack::mark_catch(&name);
    uint32_t own_depth = stack::depth();
    // An exit raised as an exception straight in the block's own steps (a halt the depth
    // guard of a call there took) is the pending code again here, as at an expression's end.
    try {
        interpreter::eval_block(&block, true);
    } catch (const rt::thrown& t) {
        if (!rt::exit_code_q(t.code)) throw;
    }
    uint32_t code = rt::pending;
    if (!code) {
        stack::return_last();
        return 0;
    }
    if (code != rt::code_throw) return code;
    if (stack::depth() < own_depth) return code;  // an unnamed throw passed over this catch/name
    // The throw landed in the catch frame: its cells are [value, name].
    cell_t value = stack::arguments[0], thrown = stack::arguments[1];
    stack::unwind_last();
    *arg(0) = value;
    if (refs[0] < 0 || name_matches(&thrown, arg(refs[0]))) {
        rt::pending = 0;
        stack::top = arg(1);
        if (trace::on) [[unlikely]] trace::fire(trace::ev_catch, nullptr, 0, nullptr, &value);
        return 0;
    }
    // Not ours: the same value and name travel on to the next catch.
    *arg(1) = thrown;
    stack::top = arg(2);
    rt::pending = 0;
    stack::throw_value(rt::code_throw);
    return rt::pending;
}

uint32_t try_entry(int, const int32_t* refs) {
    bool all = refs[0] >= 0, keep = refs[1] >= 0;
    cell_t block = *arg(0);
    cell_t* saved_args = stack::arguments;
    cell_t* saved_top = stack::top;
    uint32_t saved_depth = stack::depth();
    // An error leaves current_code naming its expression (near is made from it); once caught,
    // the code that goes on (maybe the library's, which does not move it) names this call again.
    cell_t saved_code = interpreter::current_code;
    cell_t name = interpreter::frame_word(interpreter::sym.try_);
    if (all) stack::mark_try_all(&name);
    else stack::mark_try(&name);
    try {
        interpreter::eval_block(&block, true);
    } catch (const rt::thrown& t) {
        if (t.code != rt::code_error) throw;
        cell_t error = *stack::top_value();
        stack::unroll_to(saved_depth);
        stack::arguments = saved_args;
        stack::top = saved_top;
        rt::pending = 0;
        interpreter::current_code = saved_code;
        *arg(0) = error;
        stack::top = arg(1);
        if (keep) error::capture_stack(arg(0));
        return 0;
    }
    if (rt::pending) return rt::pending;  // break, continue, return, exit, throw pass on
    stack::return_last();
    return 0;
}

}  // namespace natives
