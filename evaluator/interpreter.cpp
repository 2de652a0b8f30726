// The interpreter: blocks, expressions and the infix loop.
#include "evaluator/interpreter.h"

#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <new>
#include <stdexcept>

#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/path.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/action-words.h"
#include "evaluator/interp-internal.h"
#include "evaluator/lexer.h"
#include "evaluator/natives.h"
#include "evaluator/prepared.h"
#include "evaluator/trace.h"
#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/platform/interrupt.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace interpreter {

cell_t current_code = cell::unset();
symbols_t sym{};
alloc::node_t global_ctx = 0, global_values = 0;
cell_t* global_cells = nullptr;
uint64_t global_cells_epoch = ~uint64_t{0};

// The depth guard's floor: the interpreter runs on a 256 MB thread; the guard leaves a quarter
// of the stack for natives' own C++ work and for the error's unwinding.
volatile uintptr_t stack_floor = 0;
void (*halt_handler)() = nullptr;
volatile sig_atomic_t halt_asked = 0;

namespace {

void init_stack_floor() {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
    }
    if (!base || !size) return;
    stack_floor = reinterpret_cast<uintptr_t>(base) + size / 4;
}

uintptr_t kept_floor = 0;  // the floor while a halt is asked for


}  // namespace

bool request_halt() {
    if (halt_asked || !halt_handler) return false;
    // A blocking wait (wait, an HTTP transfer) ends at once. Marked first: the mark is cleared
    // only by whoever took or dropped the halt, so it never outlives the halt it stands for.
    platform::mark_interrupt();
    kept_floor = stack_floor;
    halt_asked = 1;
    stack_floor = UINTPTR_MAX;
    return true;
}

void cancel_halt() {
    if (!halt_asked) return;
    // Cleared while the halt still counts as asked: a Ctrl-C in between finds it waiting.
    platform::clear_interrupt();
    stack_floor = kept_floor;
    halt_asked = 0;
}

namespace {
// Below the innermost frame of a call, a try/all: its code has made no call of its own yet.
bool try_all_just_begun() {
    for (stack::call_frame_t* f = stack::frame_top; f-- > stack::frame_bottom;) {
        uint32_t k = f->kind();
        if (k != stack::eval) return k == stack::try_all;
    }
    return false;
}
}  // namespace

void depth_guard_failed() {
    // A try/all whose code has made no call yet (its block's first call: the catch that do-safe
    // sets up inside) would take the halt as its own error, before any catch could: the halt
    // stays asked for, and the next call with the stack to spare, in that code or after the
    // try, takes it. A native's own test (check_halt) takes it at once: a wait would spin.
    char here;
    if (halt_asked && reinterpret_cast<uintptr_t>(&here) >= kept_floor && try_all_just_begun()) return;
    halt_guard_failed();
}

void halt_guard_failed() {
    if (halt_asked) {
        platform::clear_interrupt();
        stack_floor = kept_floor;
        halt_asked = 0;
        halt_handler();  // leaves by the halt's exit, or returns when halt was changed
        char here;
        if (reinterpret_cast<uintptr_t>(&here) >= stack_floor) return;
    }
    fire(err::internal_stack_overflow);
}

#if TUL_FUZZ_HOOKS
int64_t steps_left = INT64_MAX;
void out_of_steps() { rt::throw_code(rt::code_quit); }
#endif

void init() {
    init_stack_floor();
    sym.body = symbol::make("<body>");
    sym.anon = symbol::make("<anon>");
    sym.set_path = symbol::make("set-path");
    sym.applied = symbol::make("<applied>");
    sym.local = symbol::resolve(symbol::make("local"));
    sym.return_ = symbol::resolve(symbol::make("return"));
    sym.system = symbol::resolve(symbol::make("system"));
    sym.system_global = symbol::resolve(symbol::make("system-global"));
    sym.try_ = symbol::make("try");
    sym.case_ = symbol::make("case");
    current_code = cell::unset();
    for (cell_t& op : standard_ops) op = cell::unset();
    prepared::init();
    error::current_code = &current_code;
    global_ctx = context::global;
    global_values = context::values_of(context::cell_of(context::global));
    hooks::eval_block = eval_callback;
    hooks::call_with = call_with;
    lexer::invoke_callback = [](const cell_t* callback, uint32_t, cell_t* args) {
        cell_t* r = call_with(callback, args, 5, nullptr, hooks::callback::lexer);
        bool result = truthy(r);
        stack::top = r;
        return result;
    };
}

code_t code_of(const cell_t* block) {
    code_t c;
    c.block = *block;
    c.node = series::node_of(block);
    alloc::series_buffer_t* b = alloc::buffer_of(c.node);
    c.end = b->tail / sizeof(cell_t);
    uint32_t head = series::index_of(block);
    c.pos = head < c.end ? head : c.end;
    return c;
}

bool true_q(const cell_t* v) {
    if (cell::is(v, type::unset)) fire(err::script_no_return);
    return truthy(v);
}

// ---- blocks ----------------------------------------------------------------------------------

void eval_block(const cell_t* block, bool chained, bool look_prepared) {
    check_entry();
    check_depth();
    if (look_prepared && prepared::enabled && prepared::run_block(block, chained)) return;
    code_t c = code_of(block);
    cell_t saved = current_code;
    cell_t name = frame_word(sym.body);
    stack::mark_eval(&name, c.node);  // keeps the block alive while it runs
    if (trace::on) [[unlikely]] trace::fire(trace::ev_enter, &c.block, c.pos, nullptr, nullptr);
    if (c.done()) {
        *stack::push_slot() = cell::unset();
    } else {
        // The whole cell is written before each expression, not only its index: an error caught
        // inside the previous expression left the cell naming the inner block.
        bool track = !(c.buffer()->flags & alloc::flag_library);
        cell_t here = c.block;
        for (;;) {
            if (track) {
                series::set_index(&here, c.pos);
                current_code = here;
            }
            eval_expression(c, false, false);
            if (rt::pending) [[unlikely]] {
                current_code = saved;
                return;  // the frames were unrolled by the exit
            }
            if (trace::on) [[unlikely]] {
                cell_t r = stack::top[-1];
                trace::fire(trace::ev_expr, &c.block, c.pos, nullptr, &r);
            }
            if (c.done()) break;
            stack::reset();
        }
    }
    current_code = saved;
    if (trace::on) [[unlikely]] {
        cell_t r = stack::top[-1];
        trace::fire(trace::ev_exit, &c.block, c.end, nullptr, &r);
    }
    if (chained) stack::return_last();
    else stack::unwind_last();
}

void eval_next(code_t& c, bool sub) {
    check_entry();
    cell_t name = frame_word(sym.body);
    stack::mark_interp_native(&name);
    eval_expression(c, false, false);
    if (rt::pending) return;
    if (sub) stack::unwind_last();
    else stack::return_last();
}

void eval_value(const cell_t* value) {
    check_entry();
    cell_t v = *value;
    uint32_t t = cell::type_of(&v);
    if (callable_q(t) || t == type::op) {
        stack::push(&v);
        return;
    }
    // A one-cell code over a scratch block holding the value: words call their functions
    // (which find no further arguments), paths are evaluated.
    alloc::node_t n = alloc::alloc_cells(1);
    alloc::series_buffer_t* b = alloc::buffer_of(n);
    *b->cells() = v;
    b->tail = sizeof(cell_t);
    cell_t holder = cell::block(n);
    stack::push(&holder);  // keeps the scratch block alive
    cell_t* slot = stack::top - 1;
    code_t c = code_of(&holder);
    eval_expression(c, false, true);
    if (rt::pending) return;
    *slot = *(stack::top - 1);
    stack::top = slot + 1;
}

// ---- expressions -----------------------------------------------------------------------------

namespace {

[[noreturn]] void need_value(const cell_t* v) { fire(err::script_need_value, v); }

// A set-word expression: the value expression evaluated into cell 1 of a native frame named
// by the set-word, then stored.
void eval_set_word(code_t& c, const cell_t* set_word) {
    cell_t w = *set_word;
    if (c.done()) need_value(&w);
    stack::mark_interp_native(&w);
    stack::push(&w);
    if (trace::on) [[unlikely]] trace::fire(trace::ev_push, &c.block, c.pos, nullptr, &w);
    eval_expression(c, false, false);
    if (rt::pending) return;
    cell_t* value = stack::arguments + 1;
    if (cell::is(value, type::unset)) need_value(&w);
    cell_t v = *value;
    if (!fast_set(stack::arguments, &v)) context::set(stack::arguments, &v);
    *stack::arguments = v;
    stack::unwind_last();
    if (trace::on) [[unlikely]] trace::fire(trace::ev_set, &c.block, c.pos, &w, &v);
}

void eval_set_path(code_t& c, const cell_t* set_path) {
    cell_t p = *set_path;
    if (c.done()) need_value(&p);
    cell_t* held = stack::push(&p);  // the value's evaluation may drop every other reference
    cell_t name = frame_word(sym.set_path);
    stack::mark_interp_native(&name);
    eval_expression(c, false, false);
    if (rt::pending) return;
    if (trace::on) [[unlikely]] {
        cell_t v = stack::arguments[0];
        trace::fire(trace::ev_set, &c.block, c.pos, &p, &v);
    }
    code_t none_code;
    eval_path(&p, none_code, path_mode::set, false);
    if (rt::pending) return;
    stack::top = stack::arguments + 1;  // the stored value stays the result
    stack::unwind_last();
    *held = held[1];
    stack::top = held + 1;
}

void eval_word(code_t& c, const cell_t* w) {
    cell_t word = *w;
    const cell_t* v = fast_value(&word);
    if (!v) [[unlikely]] v = context::get(&word);
    uint32_t t = cell::type_of(v);
    if (t == type::unset) [[unlikely]] fire(err::script_no_value, &word);
    if (callable_q(t)) {
        cell_t fn = *v;
        eval_code(&fn, c, {.name = &word});
        return;
    }
    if (t == type::op) [[unlikely]] fire(err::script_no_op_arg, &word);
    stack::push(v);
    if (trace::on) [[unlikely]] {
        cell_t pushed = *v;
        trace::fire(trace::ev_push, &c.block, c.pos, nullptr, &pushed);
    }
}

// The value of an operator word at the code position, or nullptr when it is none.
const cell_t* infix_op_at(const cell_t* w) {
    if (!cell::is(w, type::word)) return nullptr;
    const cell_t* v = fast_value(w);  // null: unresolved, or a function context not running
    if (!v || !cell::is(v, type::op)) return nullptr;
    return v;
}

// The more-block node of each standard operator's value (0: not known).
alloc::node_t standard_op[fast_count];

}  // namespace

cell_t standard_ops[fast_count];

int fast_op_of(const cell_t* op) {
    uint32_t wrapped = cell::op_wrapped_type(op);
    int f = fast_none;
    if (wrapped == type::action) {
        switch (native::index_of(op)) {
            case act::add: f = fast_add; break;
            case act::subtract: f = fast_subtract; break;
            case act::multiply: f = fast_multiply; break;
            case act::remainder: f = fast_remainder; break;
            default: return fast_none;
        }
    } else if (wrapped == type::native) {
        switch (native::index_of(op)) {
            case nat::equal_q: f = fast_equal; break;
            case nat::not_equal_q: f = fast_not_equal; break;
            case nat::lesser_q: f = fast_lesser; break;
            case nat::greater_q: f = fast_greater; break;
            case nat::lesser_or_equal_q: f = fast_lesser_eq; break;
            case nat::greater_or_equal_q: f = fast_greater_eq; break;
            default: return fast_none;
        }
    } else {
        return fast_none;
    }
    return standard_op[f] == native::more_node(op) ? f : fast_none;
}

namespace {

// The right operand is a literal integer or a word holding one: done without evaluation.
inline bool fast_infix(int f, cell_t* left, code_t& c) {
    if (!c.has(1)) return false;
    const cell_t* r = c.at() + 1;
    if (cell::is(r, type::word)) {
        r = fast_value(r);
        if (!r) return false;
    }
    if (!cell::is(r, type::integer)) return false;
    if (!fast_compute(f, integer::get(left), integer::get(r), left)) return false;
    c.pos += 2;
    return true;
}

}  // namespace

void call_evaluated(const cell_t* fn, const cell_t* name, cell_t* left) {
    stack::top = left;
    stack::mark_interp_native(name);
    stack::top = left + 2;
    arg_list_t list = argument_list(fn);
    const cell_t* entries = list.cells();
    int32_t refs[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (uint32_t i = 0; i < 2; i++) {
        if (!typeset::member_q(entries + i, cell::type_of(left + i))) {
            cell_t w = spec_word(fn, i);
            cell_t dt = cell::datatype(cell::type_of(left + i));
            fire(err::script_expect_arg, name, &dt, &w);
        }
    }
    if (!call_entry(cell::type_of(fn), native::index_of(fn), refs)) return;
    stack::unwind_last();
}

void note_standard_operators() {
    static const struct { const char* word; int f; } ops[] = {
        {"+", fast_add}, {"-", fast_subtract}, {"*", fast_multiply}, {"%", fast_remainder},
        {"=", fast_equal}, {"<>", fast_not_equal}, {"<", fast_lesser}, {">", fast_greater},
        {"<=", fast_lesser_eq}, {">=", fast_greater_eq}};
    for (auto& o : ops) {
        int32_t s = static_cast<int32_t>(symbol::make(o.word));
        int32_t i = context::find_word(context::cell_of(context::global), s, true);
        const cell_t* v = i >= 0 ? context::value_at(context::global, i) : nullptr;
        standard_op[o.f] = (v && cell::is(v, type::op)) ? callable::more_node(v) : 0;
        standard_ops[o.f] = standard_op[o.f] ? *v : cell::unset();
        standard_ops[o.f].header &= ~cell::new_line_flag;
        // Kept by the root: the fast path calls these even after their words are changed, and
        // their more-block nodes must never be freed and reused.
        if (standard_op[o.f]) {
            cell_t op = *v;
            boot::root_append(&op);
        }
    }
}

namespace {
[[gnu::always_inline]] inline void eval_expression_body(code_t& c, bool prefix_only, bool passive);
}

// Every expression is a boundary of the pending-code protocol: an exit that C++ called back
// into Tul raised as an exception (call_with, eval_callback) becomes the pending code again
// here, whatever C++ it passed (a native, a path step, a field's change handler), and a C++
// allocation that failed becomes the language's no-memory error.
void eval_expression(code_t& c, bool prefix_only, bool passive) {
    try {
        eval_expression_body(c, prefix_only, passive);
    } catch (const rt::thrown& t) {
        if (!rt::exit_code_q(t.code)) throw;
    } catch (const std::bad_alloc&) {
        fire(err::internal_no_memory);
    } catch (const std::length_error&) {
        fire(err::internal_no_memory);
    }
}

namespace {
inline void eval_expression_body(code_t& c, bool prefix_only, bool passive) {
    check_entry();
    cell_t* entry_top = stack::top;
    const cell_t* pc = c.at();
    if (trace::on) [[unlikely]] {
        cell_t v = *pc;
        trace::fire(trace::ev_fetch, &c.block, c.pos, nullptr, &v);
        pc = c.at();
    }
    uint32_t t = cell::type_of(pc);
    c.pos++;
    switch (t) {
        case type::word:
            eval_word(c, pc);
            break;
        case type::set_word:
            eval_set_word(c, pc);
            break;
        case type::paren: {
            cell_t p = *pc;
            cell_t name = frame_word(sym.body);
            stack::mark_interp_native(&name);
            eval_block(&p, true);
            if (rt::pending) return;
            stack::unwind_last();
            break;
        }
        case type::get_word: {
            cell_t w = *pc;
            stack::push(context::get(&w));
            break;
        }
        case type::lit_word: {
            cell_t* r = stack::push(pc);
            cell::set_type(r, type::word);
            break;
        }
        case type::path: {
            cell_t p = *pc;
            eval_path(&p, c, path_mode::eval, false);
            break;
        }
        case type::get_path: {
            cell_t p = *pc;
            eval_path(&p, c, path_mode::get, false);
            break;
        }
        case type::lit_path: {
            cell_t p = path::plain_of(pc);
            stack::push(&p);
            break;
        }
        case type::set_path:
            eval_set_path(c, pc);
            break;
        case type::op:
            fire(err::internal_not_done);
        case type::native:
        case type::action:
        case type::function:
        case type::routine: {
            if (passive) {
                stack::push(pc);
                break;
            }
            cell_t fn = *pc;
            eval_code(&fn, c);
            break;
        }
        case type::issue: {
            if (!c.done() && cell::is(c.at(), type::block)) {
                uint32_t s = symbol::resolve(word::symbol_of(pc));
                if (s == sym.system || s == sym.system_global) fire(err::internal_tul_system);
            }
            stack::push(pc);
            break;
        }
        default:
            stack::push(pc);
            break;
    }
    if (rt::pending) [[unlikely]] return;
    if (trace::on) [[unlikely]] {
        // Words report their values in eval_word; calls and set-words have events of their own.
        if (t != type::word && t != type::set_word && t != type::set_path && !callable_q(t) &&
            stack::top > entry_top) {
            cell_t v = stack::top[-1];
            trace::fire(trace::ev_push, &c.block, c.pos, nullptr, &v);
        }
    }
    if (prefix_only) return;
    infix_loop(c, entry_top);
}

}  // namespace

void infix_loop(code_t& c, cell_t* entry_top) {
    // The value so far is the left operand of a following operator.
    while (!c.done()) {
        const cell_t* w = c.at();
        const cell_t* op = infix_op_at(w);
        if (!op) break;
        if (trace::on) [[unlikely]] {
            cell_t v = *w;
            trace::fire(trace::ev_fetch, &c.block, c.pos, nullptr, &v);
            w = c.at();
            op = infix_op_at(w);
            if (!op) break;
        }
        // Under a trace every operator is a call, so that its events are reported.
        int f = cell::is(entry_top, type::integer) && !trace::on ? fast_op_of(op) : fast_none;
        if (f != fast_none) {
            if (fast_infix(f, entry_top, c)) continue;
            if (c.has(1)) {
                // Any other right operand: evaluated first, then added without a call when it
                // is an integer, else given to the operator as it is.
                cell_t fn = *op;
                fn.header = cell::op_wrapped_type(&fn);
                cell_t name = *w;
                c.pos++;
                stack::top = entry_top + 1;
                eval_expression(c, true, false);
                if (rt::pending) [[unlikely]] return;
                cell_t* right = entry_top + 1;
                if (cell::is(right, type::integer) &&
                    fast_compute(f, integer::get(entry_top), integer::get(right), entry_top)) {
                    stack::top = entry_top + 1;
                    continue;
                }
                call_evaluated(&fn, &name, entry_top);
                if (rt::pending) [[unlikely]] return;
                continue;
            }
        }
        cell_t fn = *op;
        fn.header = cell::op_wrapped_type(&fn);  // called as the function it wraps
        cell_t name = *w;
        c.pos++;
        stack::top = entry_top;
        eval_code(&fn, c, {.name = &name, .infix = true});
        if (rt::pending) [[unlikely]] return;
    }
}

}  // namespace interpreter
