// Running prepared code: one loop over the operations. Each operation does what the general
// evaluator does at the same point (the same frames, the same stack cells, the same checks and
// errors), without re-reading the source.
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/callable-text.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/interp-internal.h"
#include "evaluator/natives.h"
#include "evaluator/iterators.h"
#include "evaluator/prepared.h"
#include "evaluator/support.h"
#include "evaluator/trace.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace prepared {

namespace {

using interpreter::current_code;


// The value cell of a bound, resolved word: the running function's locals straight from its
// frame, globals from the global values, anything else as the general evaluator finds it.
[[gnu::always_inline]] inline const cell_t* value_of(const run_t& r, const cell_t* w) {
    alloc::node_t ctx = word::context_of(w);
    if (ctx == interpreter::global_ctx) return alloc::slot_cells(r.gslot) + word::index_of(w);
    if (ctx == r.fctx) return r.locals + word::index_of(w);
    return interpreter::fast_value(w);
}

// value_of with the run's values at hand (the global values' cells g).
[[gnu::always_inline]] inline const cell_t* value_in(const cell_t* w, cell_t* g, cell_t* locals, alloc::node_t fctx) {
    alloc::node_t ctx = word::context_of(w);
    if (ctx == interpreter::global_ctx) return g + word::index_of(w);
    if (ctx == fctx) return locals + word::index_of(w);
    return interpreter::fast_value(w);
}

// The pushes of prepared code's own steps. A run starts only with room for all that its code
// pushes before it starts another run or hands back (room_for_run), so these check no limit;
// the cells a call pushes for its callee's locals (as many as the callee has) keep the checked
// pushes.
[[gnu::always_inline]] inline cell_t* put_slot() { return stack::top++; }
[[gnu::always_inline]] inline cell_t* put(const cell_t* v) {
    cell_t* c = stack::top++;
    *c = *v;
    return c;
}
// A frame record with the header computed at preparation (call_header, frame_header).
[[gnu::always_inline]] inline stack::call_frame_t* push_record(uint32_t header, uint32_t name_context) {
    return stack::push_frame(header, name_context);
}

// A block's evaluation frame, entered as the general evaluator enters one: the code running
// now saved for the block's exit, the stack at the op's slot.
[[gnu::always_inline]] inline void enter_block(run_t& r, const op_t* op, const cell_t* K, cell_t* base) {
    r.saved[op->a] = current_code;
    stack::top = base + op->x;
    // stack::mark_eval named `<body>`
    push_record(frame_header(op), 0)->saved_values = series::node_of(K + op->k);
}

// The value of the word an op guards (op->home says where it lives).
[[gnu::always_inline]] inline const cell_t* guarded_value(const op_t* op, const cell_t* K, cell_t* gv,
                                                          cell_t* locals, alloc::node_t fctx) {
    if (op->home == home_global) return gv + op->w;
    if (op->home == home_local && word::context_of(K + op->k) == fctx) return locals + op->w;
    return interpreter::fast_value(K + op->k);
}
// Whether it holds the callable the code was made for.
[[gnu::always_inline]] inline bool holds(const cell_t* v, const op_t* op) {
    return v && callable::same_callable_q(v, op->t, op->id);
}

// A guard that failed on a word: its value changed, so the code is dropped. A function's
// locals change from call to call, which drops nothing: the running function's own, and those
// of the function whose block a native runs (a foreach body calling the handler it iterates
// over), which prepared anew would fail on the next pass again.
inline void guard_failed(run_t& r, const cell_t* w) {
    alloc::node_t c = word::context_of(w);
    if (c == r.fctx || (c && context::kind_of(context::cell_of(c)) == context::function_kind)) return;
    invalidate(r.e);
}
// The same, then the general evaluator from failure point f.
[[gnu::cold]] inline uint32_t guard_hand_back(run_t& r, const cell_t* w, uint32_t f) {
    guard_failed(r, w);
    return hand_back(r, f);
}

const cell_t unset_cell = cell::unset();
// The refinement positions of a call naming none (every native and action reads only its own):
// one table instead of filling an array per call.
constexpr int32_t no_refinements[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The float action's add, subtract or multiply (fast op f) on a float and a float or an
// integer, into *out (the operator's frame cell 0): what the call of the action would leave
// there, without its dispatch; false for any other case.
inline bool float_math(uint32_t f, const cell_t* a, const cell_t* b, cell_t* out) {
    if (f < interpreter::fast_add || f > interpreter::fast_multiply) return false;
    uint32_t ta = cell::type_of(a), tb = cell::type_of(b);
    if (!((ta == type::float_ && (tb == type::float_ || tb == type::integer)) ||
          (ta == type::integer && tb == type::float_)))
        return false;
    double x = ta == type::float_ ? cell::get_float(a) : integer::get(a);
    double y = tb == type::float_ ? cell::get_float(b) : integer::get(b);
    *out = cell::float_(f == interpreter::fast_add ? x + y : f == interpreter::fast_subtract ? x - y : x * y);
    return true;
}

[[noreturn, gnu::noinline]] void expect_arg(const cell_t* fn, const cell_t* name, const cell_t* value,
                                            uint32_t i) {
    cell_t w = interpreter::spec_word(fn, i);
    cell_t dt = cell::datatype(cell::type_of(value));
    cell_t n = *name;
    fire(err::script_expect_arg, &n, &dt, &w);
}

// As eval_code makes an operator's call for a left operand that is no integer: the operator
// held below its frame, the left operand moved up into it and checked before the right one is
// evaluated or read.
[[gnu::always_inline]] inline void open_infix_frame(const entry_t& e, const plan_t& p, const cell_t* name,
                                                    cell_t* left) {
    const cell_t* K = e.consts.data();
    interpreter::check_depth();
    cell_t lv = *left;
    left[0] = K[p.fn];
    left[1] = lv;
    stack::top = left + 1;
    if (stack::top >= stack::limit) [[unlikely]] stack::overflow_values();  // the function's push
    stack::mark_interp_native(name);
    stack::top = left + 2;
    if (!(e.masks[p.masks] >> cell::type_of(left + 1) & 1)) [[unlikely]]
        expect_arg(K + p.fn, name, left + 1, 0);
}

// infix_call's work, inlined where prepared code reads the right operand itself.
[[gnu::always_inline]] inline bool call_in_infix_frame(const entry_t& e, const plan_t& p, uint32_t f,
                                                       const cell_t* name, cell_t* left) {
    const cell_t* fn = e.consts.data() + p.fn;
    if (!(e.masks[p.masks + 1] >> cell::type_of(left + 2) & 1)) expect_arg(fn, name, left + 2, 1);
    if (!float_math(f, left + 1, left + 2, left + 1) &&
        !boundary([kind = p.kind, index = p.index] { interpreter::call_entry(kind, index, no_refinements); }))
        return false;
    stack::unwind_last();
    left[0] = stack::top[-1];
    stack::top = left + 1;
    return true;
}

// The field op_field_read reads in the object of context ctx, as the object's selection finds
// it: by the binding of the path's element (a selection of another object may have left it
// bound there), or by the index the object's word table gives the element's word (the binding
// then left in the path, as the selection leaves it). -1: the read is path_read's.
[[gnu::always_inline]] inline int32_t field_of(alloc::node_t ctx, const cell_t* path, const op_t* op) {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(path));
    uint32_t at = series::index_of(path) + 1;
    if (at + 1 != b->tail / sizeof(cell_t)) return -1;
    cell_t* el = b->cells() + at;
    if (!cell::is(el, type::word)) return -1;
    alloc::node_t bound = word::context_of(el);
    int32_t i = word::index_of(el);
    if (i >= 0 && bound == ctx) return i;
    const cell_t* cc = context::cell_of(ctx);
    if (context::table_of(cc) != op->id) return -1;
    if (i >= 0 && bound != 0 && context::table_of(context::cell_of(bound)) == op->id) return i;
    word::set_context(el, ctx);
    word::set_index(el, static_cast<int32_t>(op->y));
    return static_cast<int32_t>(op->y);
}

[[noreturn, gnu::noinline]] void no_value(const cell_t* w) {
    cell_t word = *w;
    fire(err::script_no_value, &word);
}

[[gnu::noinline]] const cell_t* slow_value(const cell_t* w) {
    cell_t word = *w;
    return context::get(&word);
}

// The checks of a word read (eval_word): its value cell, or null when it holds something to
// call (the guard failed).
[[gnu::always_inline]] inline const cell_t* plain_value(const cell_t* v, const cell_t* w) {
    if (!v) [[unlikely]] v = slow_value(w);
    uint32_t t = cell::type_of(v);
    // One test for unset and the callables (type ids stay below 64).
    constexpr uint64_t not_plain = uint64_t{1} << type::unset | uint64_t{1} << type::native |
                                   uint64_t{1} << type::action | uint64_t{1} << type::function |
                                   uint64_t{1} << type::routine | uint64_t{1} << type::op;
    if (not_plain >> t & 1) [[unlikely]] {
        if (t == type::unset) no_value(w);
        return nullptr;
    }
    return v;
}

// Whether a word's value is one it gives as it is (not unset, nothing to call).
[[gnu::always_inline]] inline bool plain_q(const cell_t* v) {
    constexpr uint64_t not_plain = uint64_t{1} << type::unset | uint64_t{1} << type::native |
                                   uint64_t{1} << type::action | uint64_t{1} << type::function |
                                   uint64_t{1} << type::routine | uint64_t{1} << type::op;
    return !(not_plain >> cell::type_of(v) & 1);
}

bool paren_value(const cell_t* K, const op_t* o, const op_t* end, cell_t* g, cell_t* locals, alloc::node_t fctx,
                 cell_t& val);

// The value of ops first..end that op_set_fast and op_block_fast stand for (a constant or a
// word read, then standard operators with a constant or a word as the right operand), reading
// and checking only; false, with nothing changed, when a step is not the plain integer case or
// a guard fails: the ops then run one by one. Inlined at each use: out of line it took fewer
// instructions but about 50% more time on the while loop, its branches shared by every use.
[[gnu::always_inline]] inline bool pure_value(const cell_t* K, const op_t* o, const op_t* end, cell_t* g,
                                              cell_t* locals, alloc::node_t fctx, cell_t& val) {
    // The first value: a constant or a word read.
    const cell_t* v;
    if (o->code == op_const) {
        v = K + o->k;
        if (cell::is(v, type::unset)) return false;
    } else {
        if (o->code == op_read_global) v = g + o->x;
        else if (o->y == fctx) v = locals + o->x;
        else return false;
        if (!plain_q(v)) return false;
    }
    val = *v;
    // Then the operators, on integers only (a comparison's logic! ends them).
    for (o++; o < end; o++) {
        if (o->code == op_not_op) {
            const cell_t* n = value_in(K + o->k, g, locals, fctx);
            if (n && cell::is(n, type::op)) return false;
            continue;
        }
        if (!cell::is(&val, type::integer) || !holds(guarded_value(o, K, g, locals, fctx), o)) return false;
        if (o->code == op_infix) {
            // A paren of one such value as the right operand (op_paren: the distances to its
            // op_leave and to the op after the operator).
            cell_t inner;
            const op_t* pr = o + 1;
            if (!paren_value(K, o + 3, o + pr->x, g, locals, fctx, inner) || !cell::is(&inner, type::integer) ||
                !interpreter::fast_compute(o->a, integer::get(&val), integer::get(&inner), &val))
                return false;
            o += pr->y - 1;
            continue;
        }
        const cell_t* right = K + o->z;
        if (o->code == op_infix_word) right = value_in(right, g, locals, fctx);
        if (!right || !cell::is(right, type::integer) ||
            !interpreter::fast_compute(o->a, integer::get(&val), integer::get(right), &val))
            return false;
    }
    return true;
}

// pure_value of a paren's value, out of line (a paren inside it recurses).
[[gnu::noinline]] bool paren_value(const cell_t* K, const op_t* o, const op_t* end, cell_t* g, cell_t* locals,
                                   alloc::node_t fctx, cell_t& val) {
    return pure_value(K, o, end, g, locals, fctx, val);
}

// interpreter::true_q without a call when the value is set (unset raises no-return there).
[[gnu::always_inline]] inline bool true_test(const cell_t* v) {
    if (cell::is(v, type::unset)) [[unlikely]] return interpreter::true_q(v);
    return interpreter::truthy(v);
}

// Whether the word op_not_op at o checks is still no operator.
[[gnu::always_inline]] inline bool not_op_holds(const op_t* o, const cell_t* K, cell_t* g, cell_t* locals,
                                                alloc::node_t fctx) {
    const cell_t* w = o->home == home_global ? g + o->x : value_in(K + o->k, g, locals, fctx);
    return !(w && cell::is(w, type::op));
}

inline void store_local(cell_t* slot, const cell_t& v) {
    *slot = v;
    slot->header &= ~cell::new_line_flag;
}

}  // namespace

namespace {

// A run in progress keeps its entry: dropped meanwhile, it is freed when the last run ends.
struct active_t {
    entry_t* e;
    explicit active_t(entry_t* entry) : e(entry) { e->active++; }
    ~active_t() { release(e); }
};

}  // namespace

namespace {

void execute(run_t& r);
template <bool branch_q>
const op_t* cond_fast(const entry_t& e, const op_t* op, const cell_t* K, cell_t* g, cell_t* locals,
                      alloc::node_t fctx);
const op_t* cond_word(run_t& r, const op_t* op, const cell_t* K, cell_t* g, cell_t* locals, alloc::node_t fctx);
const op_t* all_words(run_t& r, const op_t* op, const cell_t* K, cell_t* g, cell_t* locals, alloc::node_t fctx);
// Aligned to a cache line: the time of a fused while loop moved by 10-15% with the address the
// rest of the program left it at (the same instructions), and was low at a line's start.
template <bool loop>
__attribute__((aligned(64))) const op_t* while_micro(run_t& r, const op_t* op, const cell_t* K, cell_t* g,
                                                     cell_t* locals, alloc::node_t fctx);

// run() for a function's body called from prepared code, without the call of run.
[[gnu::always_inline]] inline void run_called(entry_t* be, alloc::node_t ctx, uintptr_t* gslot) {
    interpreter::check_entry();
    interpreter::check_depth();
    run_t r;
    r.e = be;
    r.base = stack::top;
    r.locals = stack::arguments;
    r.fctx = ctx;
    r.fnframe = stack::frame_top - 1;
    r.gslot = gslot;
    r.track = be->track;
    r.chained = true;
    active_t hold(be);
    runs++;
    execute(r);
}

// call_function's work for a body called from prepared code: out of line, so that the
// callee's run and the body's bookkeeping keep out of the operation loop's registers and frame.
// interpreter::exec_body spelled out: its lambda was not inlined.
// The context's slot and the body's place in the table by node come from the plan.
[[gnu::noinline]] void call_body(const plan_t& p, const cell_t* body, uintptr_t* gslot) {
    interpreter::body_state_t s = interpreter::enter_body(p.ctx, p.ctx_slot);
    entry_t* be = entry_at(p.body_state, body);
    if (be && !room_for_run()) be = nullptr;
    if (be) {
        run_called(be, p.ctx, gslot);
    } else {
        cell_t b = *body;
        interpreter::eval_block(&b, true, false);  // looked for once: a first call stays a first
    }
    interpreter::leave_body(s);
}

// A call of a function through a local that holds another function than the one planned (a
// loop calling each handler of a list in turn): the same operations serve it when the other
// function takes the same arguments (the same argument entries, so that the planned fetches and
// checks are its own), and its list is made already. Only for a function's locals, which change
// from call to call; a global or an object word that changed drops the code.
[[gnu::noinline]] bool same_arguments_q(const entry_t& e, const op_t* op, const cell_t* v) {
    if (op->code != op_call || !v || !cell::is(v, type::function)) return false;
    const plan_t& p = e.plans[op->y];
    if (p.kind != type::function) return false;
    alloc::node_t c = word::context_of(&e.consts[op->k]);
    if (!c || context::kind_of(context::cell_of(c)) != context::function_kind) return false;
    interpreter::arg_list_t list;
    if (!interpreter::argument_list_made(v, &list) || list.count <= p.args) return false;
    const cell_t* entries = list.cells();
    for (uint32_t i = 0; i < p.args; i++) {
        const cell_t& a = entries[i];
        const cell_t& b = e.consts[p.types + i];
        if (((a.header ^ b.header) & ~cell::new_line_flag) != 0 || !cell::same_payload(&a, &b)) return false;
    }
    return !cell::is(entries + p.args, type::typeset);
}

// The end of a call op_call let another function into (its arguments fetched and checked):
// the rest of the general evaluator's call, as a hand-back after the last argument would make
// it. The op to go on at.
[[gnu::noinline]] uint32_t call_another(run_t& r, const op_t* op) {
    entry_t& e = *r.e;
    cell_t* slot = stack::arguments - 1;
    cell_t fn = *slot;
    cell_t name = e.consts[op->k];
    const fail_t& fp = e.fails[op->f];
    interpreter::code_t c = interpreter::code_of(&e.consts[fp.block]);
    c.pos = fp.src;
    c.end = e.ends[fp.block];
    uint32_t args = e.plans[op->y].args;
    bool done = boundary([&] {
        interpreter::resume_arguments(&fn, c, &name, args, -1);
        if (!rt::pending) interpreter::call_function(&fn, &name);
    });
    if (!done) return after_exit(r, fp.owner);
    stack::unwind_last();
    *slot = stack::top[-1];
    stack::top = slot + 1;
    if (!e.valid) return hand_back(r, op->f);
    return static_cast<uint32_t>(op - e.ops.data()) + 1;
}

// all's and any's test of an expression's value (op_all_test): the op to go on at. Out of line,
// as are case's steps: the operation loop's layout is the loops' and calls' time.
[[gnu::noinline]] const op_t* all_test(const op_t* op, const op_t* ops) {
    // eval_next's frame popped: the value stays at the stack top, in the native's frame.
    stack::unwind_last();
    cell_t* v = stack::top - 1;
    bool any = op->a;
    if (interpreter::truthy(v) == any || op->y) {
        // any's true value or all's last: the result; all's false value or any's last: none.
        if (interpreter::truthy(v)) {
            *stack::arguments = *v;
            stack::top = stack::arguments + 1;
        } else {
            stack::arguments->header = type::none;
        }
        return ops + op->x;
    }
    stack::top = v;
    return op + 1;
}
[[gnu::noinline]] void case_start() {
    cell_t name = interpreter::frame_word(interpreter::sym.anon);
    stack::mark_interp_native(&name);
}
[[gnu::noinline]] const op_t* case_test(const op_t* op, const op_t* ops) {
    stack::unwind_last();  // eval_next's frame: the condition's value at the stack top
    stack::top--;
    return true_test(stack::top) ? op + 1 : ops + op->x;
}
[[gnu::noinline]] void case_none() {
    stack::top = stack::arguments;
    *stack::push_slot() = cell::none();
}
[[gnu::noinline]] void case_end() {
    cell_t v = stack::top[-1];
    stack::top = stack::arguments;
    stack::push(&v);
    stack::return_last();
}

// op_path_fn: the function the path leads to, every argument's value, then the call. A check
// that fails hands back before anything changed.
[[gnu::noinline]] uint32_t path_fn(run_t& r, const op_t* op) {
    entry_t& e = *r.e;
    const cell_t* K = e.consts.data();
    const plan_t& p = e.plans[op->y];
    if (trace::on) return hand_back(r, op->f);
    const cell_t* head = K + op->k;
    const cell_t* v;
    cell_t name = *head;
    if (op->a == 0) {
        v = guarded_value(op, K, alloc::slot_cells(r.gslot), r.locals, r.fctx);
        if (!holds(v, op)) {
            guard_failed(r, head);
            return hand_back(r, op->f);
        }
    } else {
        v = value_of(r, head);
        const cell_t* path = K + op->z;
        const cell_t* els = alloc::buffer_of(series::node_of(path))->cells() + series::index_of(path);
        for (uint32_t i = 1; i <= op->a; i++) {
            const cell_t* el = els + i;
            if (!v || !cell::is(v, type::object) || word::context_of(el) != object::context_of(v) ||
                word::index_of(el) < 0)
                return hand_back(r, op->f);
            const cell_t* ctx_cell = alloc::buffer_of(object::context_of(v))->cells();
            v = alloc::buffer_of(context::values_of(ctx_cell))->cells() + word::index_of(el);
            name = *el;
        }
        if (!cell::is(v, type::function) || callable::more_node(v) != op->id) return hand_back(r, op->f);
    }
    cell_t fn = *v;
    // The arguments: nothing to evaluate, nothing that would call.
    cell_t vals[32];
    for (uint32_t i = 0; i < p.args; i++) {
        const cell_t* src = K + op->x + i;
        switch (cell::type_of(src)) {
            case type::word: {
                const cell_t* w = value_of(r, src);
                if (!w) w = slow_value(src);
                uint32_t t = cell::type_of(w);
                if (t == type::unset || t == type::op || interpreter::callable_q(t)) return hand_back(r, op->f);
                vals[i] = *w;
                break;
            }
            case type::get_word: {
                cell_t w = *src;
                vals[i] = *context::get(&w);
                break;
            }
            case type::lit_word:
                vals[i] = *src;
                cell::set_type(vals + i, type::word);
                break;
            default:
                vals[i] = *src;
                break;
        }
        vals[i].header &= ~cell::new_line_flag;
    }
    // A word after the last argument that became an operator: that argument is an expression.
    const cell_t* after = K + op->x + p.args;
    if (cell::is(after, type::word) && word::context_of(after) && word::index_of(after) >= 0) {
        const cell_t* w = value_of(r, after);
        if (w && cell::is(w, type::op)) return hand_back(r, op->f);
    }
    // The path walk's call (call_on_path, eval_code, eval_arguments).
    interpreter::check_depth();
    cell_t* slot = stack::top;
    stack::push(K + op->z);
    stack::push(&fn);
    stack::mark_interp_function(&name);
    const uint32_t* at = e.positions.data() + p.positions;
    uint32_t i = 0;
    for (; i < p.args && at[i] == i; i++) {  // the mandatory arguments
        cell_t* c = stack::push(vals + i);
        if (!(e.masks[p.masks + i] >> cell::type_of(c) & 1)) expect_arg(&fn, &name, c, i);
    }
    // Each refinement false and its arguments none, the named ones then set in the path's order.
    for (uint32_t k = 0; k < p.tail_count; k++) stack::push(K + p.tail + k);
    const int32_t* flags = e.refs.data() + p.refs;
    for (uint32_t k = 0; k < p.refinements; k++) stack::arguments[flags[k]] = cell::logic(true);
    for (; i < p.args; i++) {
        cell_t* c = stack::arguments + at[i];
        *c = vals[i];
        if (!(e.masks[p.masks + i] >> cell::type_of(c) & 1)) expect_arg(&fn, &name, c, at[i]);
    }
    const cell_t* body = K + p.body;
    if (!cell::is(body, type::block)) {
        *stack::arguments = cell::none();
        stack::top = stack::arguments + 1;
    } else {
        bool done = boundary([&p, body, gslot = r.gslot] { call_body(p, body, gslot); });
        if (!done || rt::pending) return after_exit(r, e.fails[op->f].owner);
    }
    stack::unwind_last();
    *slot = stack::top[-1];
    stack::top = slot + 1;
    if (!e.valid) return hand_back(r, op->f + 1);
    return static_cast<uint32_t>(op - e.ops.data()) + 1;
}

// An op_loop_done of no code, whose step ends the run: a step returns it when the run is over,
// so that the loop dispatches on what a step returns with no test of its own.
const op_t run_over{op_loop_done, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The op at index pc, or run_over.
[[gnu::always_inline]] inline const op_t* at(const op_t* ops, uint32_t pc) { return pc == no_op ? &run_over : ops + pc; }

// The operation loop's longer steps, in the order of the opcode list, each given what the loop
// holds in registers. Each returns the next op (run_over when the run is over). The other
// steps stay in the loop: those of about a dozen lines, and call_end, field_read, field_path and
// set_local (said there). One more step function than these (infix_end, path_end or return
// tried) left helpers of the loop out of line: fib 1.9% more instructions, the map programs 1%.

// A guard on the word w failed at op: the general evaluator goes on from the op's failure point.
[[gnu::always_inline]] inline const op_t* guard_fails(run_t& r, const op_t* ops, const cell_t* w, const op_t* op) {
    return at(ops, guard_hand_back(r, w, op->f));
}

// op_infix_const and op_infix_word: the operator on integers done here, a word compared with a
// constant word, else the operator's call.
[[gnu::always_inline]] inline const op_t* step_infix_const(run_t& r, const entry_t& e, const op_t* ops,
                                                          const cell_t* K, cell_t* base, cell_t* g, cell_t* locals,
                                                          alloc::node_t fctx, const op_t* op) {
    const cell_t* w = K + op->k;
    const cell_t* v = guarded_value(op, K, g, locals, fctx);
    if (!holds(v, op)) [[unlikely]] return guard_fails(r, ops, w, op);
    cell_t* left = base + op->x;
    const cell_t* right;
    const cell_t* rw = nullptr;
    if (op->code == op_infix_const) {
        right = K + op->z;
    } else {
        rw = K + op->z;
        right = value_of(r, rw);
        if (right) {
            uint32_t t = cell::type_of(right);
            // The right operand is a call now: all of it is the general evaluator's.
            if (interpreter::callable_q(t) || t == type::op) [[unlikely]] return guard_fails(r, ops, rw, op);
        }
    }
    if (cell::is(left, type::integer)) {
        if (rw && !(right && cell::is(right, type::integer))) right = plain_value(right, rw);
        if (cell::is(right, type::integer) &&
            interpreter::fast_compute(op->a, integer::get(left), integer::get(right), left)) {
            stack::top = left + 1;
            return op + 1;
        }
        left[1] = *right;
        stack::top = left + 2;  // the right operand's push, where the general evaluator makes it
        if (stack::top >= stack::limit) [[unlikely]] stack::overflow_values();
        if (!finish_infix(op->a, w, K + e.plans[op->y].fn, left)) return at(ops, after_exit(r, e.fails[op->f + 1].owner));
    } else if ((op->a == interpreter::fast_equal || op->a == interpreter::fast_not_equal) && !rw &&
               cell::is(right, type::word) && word::word_or_refinement_q(cell::type_of(left))) {
        // A word compared with a constant word: the word type's equality (the same canonical
        // symbol), which raises nothing, without the operator's call. issue! is no such word: it
        // compares otherwise.
        bool same = symbol::resolve(static_cast<uint32_t>(word::symbol_of(left))) ==
                    symbol::resolve(static_cast<uint32_t>(word::symbol_of(right)));
        *left = cell::logic(same == (op->a == interpreter::fast_equal));
        stack::top = left + 1;
    } else {
        // The ordinary operator call, the right operand read into its frame.
        const plan_t& p = e.plans[op->y];
        open_infix_frame(e, p, w, left);
        if (rw) right = plain_value(right, rw);
        left[2] = *right;
        stack::top = left + 3;
        if (stack::top >= stack::limit) [[unlikely]] stack::overflow_values();
        if (!call_in_infix_frame(e, p, op->a, w, left)) return at(ops, after_exit(r, e.fails[op->f + 1].owner));
    }
    if (!e.valid) [[unlikely]] return at(ops, hand_back(r, op->f + 1));
    return op + 1;
}

[[gnu::always_inline]] inline const op_t* step_loop_next(run_t& r, const entry_t& e, const op_t* ops, cell_t* base,
                                                         const op_t* op) {
    interpreter::check_halt();
    int32_t* c = r.count + op->a;
    if (c[1] >= c[0]) return ops + op->x;
    c[1]++;
    if (op->k) {
        stack::top = stack::arguments;
        cell_t counter = cell::integer(c[1]);
        cell_t* word = base + op->y;
        if (!interpreter::fast_set(word, &counter) &&
            !boundary([word, c = counter]() mutable { natives::loop_step([&] { context::set(word, &c); }); }))
            return at(ops, after_exit(r, e.constructs[op->z].parent));  // from the repeat's expression
    }
    return op + 1;
}

// The native's step inside the boundary, a break or continue from a watcher raised as the loop's
// step raises it; false when another exit is pending. Out of line: the block step's fast path
// above it keeps its frame small.
[[gnu::noinline]] bool foreach_step_at_loop(bool* more) {
    return boundary([more] { natives::loop_step([more] { *more = natives::foreach_step(); }); });
}

// foreach of one word: the next element to the word, as the native's step does it (the position
// and the word are the two cells below the loop frame), or the loop's exit at the series' tail.
// Out of line: the step is a call in any case, and the loop's registers stay as they are.
[[gnu::noinline]] const op_t* step_foreach_next(run_t& r, const entry_t& e, const op_t* ops, const op_t* op) {
    interpreter::check_halt();
    stack::top = stack::arguments;
    // A block's next cell to a word fast_set sets: the native's step without its dispatch.
    cell_t* series = stack::arguments - 2;
    if (cell::is(series, type::block)) {
        uint32_t at = series::index_of(series);
        if (at >= series::tail_of(series)) return ops + op->x;
        if (interpreter::fast_set(stack::arguments - 1, alloc::buffer_of(series::node_of(series))->cells() + at)) {
            series::set_index(series, at + 1);
            return op + 1;
        }
    }
    bool more = false;
    if (!foreach_step_at_loop(&more)) return at(ops, after_exit(r, e.constructs[op->z].parent));  // from the foreach's call
    return more ? op + 1 : ops + op->x;
}

// A block of set-words of such values, maybe ending in such a value: its statements done
// without its frame. When a step is not the plain case, the frame is made as the block's start
// would have made it and the ops go on one by one from that step. After a while loop's
// condition, the loop's test is done here too.
[[gnu::always_inline]] inline const op_t* step_block_fast(run_t& r, const op_t* ops, const cell_t* K, cell_t* base,
                                                          cell_t* g, cell_t* locals, alloc::node_t fctx, bool track,
                                                          const op_t* op) {
    const op_t* leave = ops + op->z;
    const op_t* o = op + 1;
    const op_t* stmt = op;  // the op naming the running statement's position
    cell_t val;
    bool held = false;      // val is the running statement's value so far
    while (o < leave) {
        if (o->code == op_stmt) {
            stmt = o++;
            held = false;
        } else if (o->code == op_set_fast) {
            const op_t* end = ops + o->z;
            if ((end->code == op_set_local && end->y != fctx) || !pure_value(K, o + 1, end, g, locals, fctx, val)) goto block_slow;
            store_local(end->code == op_set_global ? g + end->x : locals + end->x, val);
            held = true;
            o = end + 1;
        } else if (o->code == op_not_op) {
            const cell_t* v = value_of(r, K + o->k);
            if (v && cell::is(v, type::op)) goto block_slow;
            o++;
        } else {
            if (!pure_value(K, o, leave, g, locals, fctx, val)) goto block_slow;
            o = leave;
        }
    }
    {
#if TUL_FUZZ_HOOKS
        if (--interpreter::steps_left < 0) [[unlikely]] interpreter::out_of_steps();
#endif
        cell_t* result = base + op->x;
        *result = val;
        stack::top = result + 1;
        *stack::arguments = val;
        const op_t* next = ops + leave->z;
        if (next->code == op_while_test) next = true_test(stack::arguments) ? next + 1 : ops + next->x;
        return next;
    }
block_slow:
    enter_block(r, op, K, base);
    if (track) current_code = K[stmt->k];
    if (held) *put_slot() = val;
    return o;
}

// Whether the return's landing is made (the run is over); false: nothing changed, the branch
// runs op by op.
[[gnu::always_inline]] inline bool step_return_fast(run_t& r, const entry_t& e, const op_t* ops, const cell_t* K,
                                                    cell_t* g, cell_t* locals, alloc::node_t fctx, const op_t* op) {
    // The ops after this one: op_call of `return`, its argument's ops, maybe its type check,
    // then op_return (z).
    const op_t* call = op + 1;
    const op_t* ret = ops + op->z;
    const op_t* end = ret[-1].code == op_arg_check ? ret - 1 : ret;
    cell_t val;
    if (!locals || !holds(guarded_value(call, K, g, locals, fctx), call) || !pure_value(K, call + 1, end, g, locals, fctx, val))
        return false;
    if (end != ret && !(e.masks[e.plans[end->y].masks + end->x] >> cell::type_of(&val) & 1)) return false;
    interpreter::check_depth();  // as the call of return makes it
    // l_return's landing; current_code is as the branch found it.
    stack::frame_top = r.fnframe + 1;
    stack::arguments = stack::top = locals;
    *put_slot() = val;
    rt::pending = rt::code_return;
    current_code = r.saved[0];
    return true;
}

// Falls back on reduce's call (the op made an op_call for good) by returning the op itself.
[[gnu::always_inline]] inline const op_t* step_reduce_words(const run_t& r, const entry_t& e, const cell_t* K,
                                                            cell_t* base, cell_t* g, cell_t* locals,
                                                            alloc::node_t fctx, const op_t* op) {
    // What reduce's evaluation of the block gives when each word holds a value it gives as it
    // is: nothing runs that could see reduce's frames or raise, so only the block is made, in
    // the cell reduce makes it in, then moved to the call's slot. Anything else is the call's,
    // from then on (a word that once held something else may again: its checks would cost
    // every pass).
    if (!e.valid || trace::on || !holds(guarded_value(op, K, g, locals, fctx), op)) goto reduce_call;
    {
        const op_t* o = op + 2;
        for (; o->code == op_not_op; o++)
            if (!not_op_holds(o, K, g, locals, fctx)) goto reduce_call;
        const cell_t* blk = K + op[1].k;
        alloc::series_buffer_t* bb = alloc::buffer_of(series::node_of(blk));
        const cell_t* src = bb->cells() + series::index_of(blk);
        const uint32_t n = bb->tail / sizeof(cell_t) - series::index_of(blk);
        cell_t vals[16];
        if (n > 16) [[unlikely]] goto reduce_call;
        for (uint32_t i = 0; i < n; i++) {
            const cell_t* c = src + i;
            // A lit-word in the block gives its word; a word's value is given as it is, a
            // lit-word value included.
            if (cell::is(c, type::word)) {
                c = value_in(c, g, locals, fctx);
                if (!c || !plain_q(c)) goto reduce_call;
                vals[i] = *c;
            } else {
                vals[i] = *c;
                if (cell::is(c, type::lit_word)) cell::set_type(vals + i, type::word);
            }
            cell::clear_new_line(vals + i);
        }
        interpreter::check_depth();  // as the call makes it
        cell_t* out = base + op->x;
        out[0] = out[1] = cell::none();
        cell_t* made = out + 2;
        stack::top = made + 1;
        block::make_at(made, n > 0 ? static_cast<int32_t>(n) : 1);  // may collect: the values hold node ids
        for (uint32_t i = 0; i < n; i++) block::append_cell(made, vals + i);
        *out = *made;
        stack::top = out + 1;
        return o + 1;
    }
reduce_call:
    const_cast<op_t*>(op)->code = op_call;
    return op;
}

// The operations of a run, from its first.
void execute(run_t& r) {
    entry_t& e = *r.e;
    const op_t* const ops = e.ops.data();
    const cell_t* const K = e.consts.data();
    cell_t* const base = r.base;
    cell_t* const locals = r.locals;
    const alloc::node_t fctx = r.fctx;
    const bool track = r.track;
    const op_t* op = ops;
    // The global values' cell 0, read through its node-table slot at each use.
    uintptr_t* const gslot = r.gslot;
    auto gv = [gslot]() { return alloc::slot_cells(gslot); };
    // The step of each operation, in the order of the opcode enum.
    static void* const labels[] = {
#define TUL_OP(name, step) &&l_##step,
#define TUL_MICRO(name)
#include "evaluator/prepared-ops.def"
#undef TUL_OP
#undef TUL_MICRO
    };
    static_assert(sizeof labels / sizeof labels[0] == op_count_);
#define NEXT goto* labels[op->code]
    // Goes on at the op index pc, or returns when the run is over.
#define GO(pc_expr)                     \
    {                                   \
        uint32_t next_ = (pc_expr);     \
        if (next_ == no_op) return;     \
        op = ops + next_;               \
        NEXT;                           \
    }
    // Goes on at the op a step returns (run_over's step returns).
#define STEP(step_expr)                 \
    {                                   \
        op = (step_expr);               \
        NEXT;                           \
    }
    // A guard on the word w failed: the general evaluator goes on from this op's failure point.
#define GUARD_FAILED(w) GO(guard_hand_back(r, (w), op->f))
    NEXT;

l_enter: {
    enter_block(r, op, K, base);
    op++;
    NEXT;
}
l_enter_stmt:
    enter_block(r, op, K, base);  // the stack at the expression's base already
    if (track) current_code = K[op->k];
    op++;
    NEXT;
l_stmt:
    stack::top = base + op->x;
    if (track) current_code = K[op->k];  // the block at the expression's position
    op++;
    NEXT;
l_leave:
    interpreter::check_halt();
#if TUL_FUZZ_HOOKS
    // A branch or a loop's pass is a block evaluation to the fuzzer's step budget, as in the
    // general evaluator: an inlined `forever [[]]` must run out of steps too.
    if (--interpreter::steps_left < 0) [[unlikely]] interpreter::out_of_steps();
#endif
    if (stack::top == base + op->x) *put_slot() = unset_cell;
    current_code = r.saved[op->a];
    leave_frame(op->y);
    op = ops + op->z;
    NEXT;
l_paren: {
    push_record(frame_header(op), 0);  // stack::mark_interp_native named `<body>`
    op++;
    if (op->code == op_enter_stmt) goto l_enter_stmt;  // the paren's block: no dispatch
    NEXT;
}
l_end:
    if (stack::top == base) *put_slot() = unset_cell;
    current_code = r.saved[0];
    leave_frame(r.chained ? leave_chained : leave_unchained);
    return;
l_const:
    put(K + op->k);
    op++;
    NEXT;
    // A read whose value is the left operand of the op_infix_const that follows (flag a): the
    // operator on two integers is done here, as that op would do it; anything else goes on to
    // it with the value pushed.
#define READ_THEN_OPERATOR(v)                                                                  \
    {                                                                                          \
        cell_t* left_ = put(v);                                                                \
        if (op->a && cell::is(left_, type::integer)) {                                         \
            const op_t* n_ = op + 1;                                                           \
            if (holds(guarded_value(n_, K, gv(), locals, fctx), n_) &&                         \
                interpreter::fast_compute(n_->a, integer::get(left_), integer::get(K + n_->z), \
                                          left_)) {                                            \
                op += 2;                                                                       \
                NEXT;                                                                          \
            }                                                                                  \
        }                                                                                      \
        op++;                                                                                  \
        NEXT;                                                                                  \
    }
    // An integer is a plain value: plain_value's checks only for other values.
l_read_global: {
    const cell_t* v = gv() + op->x;
    if (!cell::is(v, type::integer)) [[unlikely]] {
        v = plain_value(v, K + op->k);
        if (!v) [[unlikely]] {
            invalidate(r.e);
            GO(hand_back(r, op->f));
        }
    }
    READ_THEN_OPERATOR(v);
}
l_read_local: {
    const cell_t* v;
    if (op->y == fctx && cell::is(locals + op->x, type::integer)) [[likely]] {
        v = locals + op->x;
    } else {
        const cell_t* w = K + op->k;
        v = plain_value(op->y == fctx ? locals + op->x : interpreter::fast_value(w), w);
        if (!v) [[unlikely]] GUARD_FAILED(w);
    }
    READ_THEN_OPERATOR(v);
}
#undef READ_THEN_OPERATOR
l_read: {
    const cell_t* w = K + op->k;
    const cell_t* v = plain_value(value_of(r, w), w);
    if (!v) [[unlikely]] GUARD_FAILED(w);
    put(v);
    op++;
    NEXT;
}
l_get_word: {
    const cell_t* w = K + op->k;
    const cell_t* v = value_of(r, w);
    put(v ? v : slow_value(w));  // a word with no value: get's error
    op++;
    NEXT;
}
l_not_op: {
    // The word's home (x: its index, y: its context) found when the code was made.
    const cell_t* v = op->home == home_global                   ? gv() + op->x
                      : op->home == home_local && op->y == fctx ? locals + op->x
                                                                : value_of(r, K + op->k);
    if (v && cell::is(v, type::op)) [[unlikely]] GUARD_FAILED(K + op->k);
    op++;
    NEXT;
}
l_reduce_words:
    op = step_reduce_words(r, e, K, base, gv(), locals, fctx, op);
    NEXT;
l_call: {  // op_call and op_native
    const cell_t* w = K + op->k;
    const cell_t* v = guarded_value(op, K, gv(), locals, fctx);
    if (!holds(v, op) && !same_arguments_q(e, op, v)) [[unlikely]] GUARD_FAILED(w);
    interpreter::check_depth();
    put(v);
    push_record(call_header(op), word::context_of(w));  // the guard's type is the plan's kind
    op++;
    NEXT;
}
l_arg_check: {
    const plan_t& p = e.plans[op->y];
    const cell_t* v = stack::arguments + op->x;
    if (!(e.masks[p.masks + op->x] >> cell::type_of(v) & 1)) [[unlikely]]
        expect_arg(stack::arguments - 1, K + op->k, v, p.positions == ~0u ? op->x : e.positions[p.positions + op->x]);
    op++;
    NEXT;
}
    // Kept in the loop: as a step function it cost instructions on every call.
l_call_end: {
    const plan_t& p = e.plans[op->y];
    cell_t* slot = stack::arguments - 1;
    if (p.kind == type::function) {
        if (callable::more_node(slot) != op->id) [[unlikely]] GO(call_another(r, op));
        for (uint32_t i = 0; i < p.tail_count; i++) stack::push(K + p.tail + i);
        // call_function, with the body known since preparing (a function's more block gets
        // its body once, when the function is made).
        const cell_t* body = K + p.body;
        if (!cell::is(body, type::block)) [[unlikely]] {
            *stack::arguments = cell::none();  // a function without a body: none
            stack::top = stack::arguments + 1;
        } else {
            bool done = boundary([&p, body, gslot = r.gslot] { call_body(p, body, gslot); });
            if (!done || rt::pending) [[unlikely]] GO(after_exit(r, e.fails[op->f].owner));
        }
    } else {
        if (!boundary([kind = p.kind, index = p.index] { interpreter::call_entry(kind, index, no_refinements); })) [[unlikely]]
            GO(after_exit(r, e.fails[op->f].owner));
    }
    stack::unwind_last();
    *slot = stack::top[-1];
    stack::top = slot + 1;
    if (!e.valid) [[unlikely]] GO(hand_back(r, op->f));
    op++;
    NEXT;
}
l_path_call: {
    // The path walk: the path held at the expression's slot, the callee above it.
    const cell_t* w = K + op->k;
    const cell_t* v = guarded_value(op, K, gv(), locals, fctx);
    if (!holds(v, op)) [[unlikely]] GUARD_FAILED(w);
    interpreter::check_depth();
    put(K + op->x);
    put(v);
    push_record(call_header(op), word::context_of(w));
    op++;
    NEXT;
}
l_path_end: {
    const plan_t& p = e.plans[op->y];
    cell_t* slot = stack::arguments - 2;
    if (!boundary([kind = p.kind, index = p.index, refs = e.refs.data() + p.refs] {
            interpreter::call_entry(kind, index, refs);
        })) [[unlikely]]
        GO(after_exit(r, e.fails[op->f].owner));
    stack::unwind_last();
    *slot = stack::top[-1];
    stack::top = slot + 1;
    if (!e.valid) [[unlikely]] GO(hand_back(r, op->f));
    op++;
    NEXT;
}
l_path_read:
    if (!path_read(K + op->k, op->a)) [[unlikely]] GO(hand_back(r, op->f));
    op++;
    NEXT;
    // This step and the next kept in the loop: as step functions either cost about 2% of the
    // instructions of fib and the loops (see the note on the step functions).
l_field_read: {
    const cell_t* v = guarded_value(op, K, gv(), locals, fctx);
    if (v && cell::is(v, type::object) && !trace::on) [[likely]] {
        alloc::node_t ctx = object::context_of(v);
        int32_t i = field_of(ctx, K + op->x, op);
        if (i >= 0) {
            const cell_t* field = alloc::buffer_of(context::values_of(context::cell_of(ctx)))->cells() + i;
            // Unset (an error) and a function (a call) are the walk's.
            constexpr uint64_t callable_or_unset = uint64_t{1} << type::unset | uint64_t{1} << type::native |
                                                   uint64_t{1} << type::action | uint64_t{1} << type::function |
                                                   uint64_t{1} << type::routine;
            if (!(callable_or_unset >> cell::type_of(field) & 1)) {
                put(field);
                op++;
                NEXT;
            }
        }
    }
    if (!path_read(K + op->x, false)) [[unlikely]] GO(hand_back(r, op->f));
    op++;
    NEXT;
}
l_field_path: {
    // Each element a word bound to the object it selects in (a walk binds it there), each field
    // but the last an object, the last one a value the walk gives as it is: only that value is
    // pushed, as the walk leaves it. Anything else is the walk's, from the start.
    const cell_t* v = guarded_value(op, K, gv(), locals, fctx);
    const cell_t* path = K + op->x;
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(path));
    uint32_t at = series::index_of(path) + 1;
    if (v && !trace::on && at + op->a == b->tail / sizeof(cell_t)) [[likely]] {
        const cell_t* el = b->cells() + at;
        const cell_t* const last = el + op->a;
        for (; el != last; el++) {
            if (!cell::is(v, type::object) || !cell::is(el, type::word)) break;
            alloc::node_t ctx = object::context_of(v);
            if (word::context_of(el) != ctx || word::index_of(el) < 0) break;
            v = alloc::buffer_of(context::values_of(context::cell_of(ctx)))->cells() + word::index_of(el);
        }
        constexpr uint64_t callable_or_unset = uint64_t{1} << type::unset | uint64_t{1} << type::native |
                                               uint64_t{1} << type::action | uint64_t{1} << type::function |
                                               uint64_t{1} << type::routine;
        if (el == last && !((op->y ? uint64_t{1} << type::unset : callable_or_unset) >> cell::type_of(v) & 1)) {
            put(v);
            op++;
            NEXT;
        }
    }
    if (!path_read(path, op->y)) [[unlikely]] GO(hand_back(r, op->f));
    op++;
    NEXT;
}
l_set_path:
    put(K + op->k);  // held while the value is evaluated
    push_record(frame_header(op), 0);  // stack::mark_interp_native named set-path
    op++;
    NEXT;
l_set_path_end:
    if (!boundary([K, op] { set_path_store(K + op->k, K + op->y, op->src); })) [[unlikely]]
        GO(after_exit(r, e.fails[op->f].owner));
    if (!e.valid) [[unlikely]] GO(hand_back(r, op->f));
    op++;
    NEXT;
l_infix: {
    const cell_t* w = K + op->k;
    const cell_t* v = guarded_value(op, K, gv(), locals, fctx);
    if (!holds(v, op)) [[unlikely]] GUARD_FAILED(w);
    // Not an integer on the left: the ordinary operator call, which the general evaluator
    // makes, in the second layout (its frame first, the right operand into it).
    if (!cell::is(base + op->x, type::integer)) [[unlikely]] {
        if (!op->z) GO(hand_back(r, op->f));
        op = ops + op->z;
        NEXT;
    }
    op++;
    NEXT;
}
l_infix_frame: {
    // An operator other than the standard ones starts here (a: 1), with its guard; a standard
    // one's op_infix made it.
    if (op->a) {
        const cell_t* v = guarded_value(op, K, gv(), locals, fctx);
        if (!holds(v, op)) [[unlikely]] GUARD_FAILED(K + op->k);
    }
    open_infix_frame(e, e.plans[op->y], K + op->k, base + op->x);
    op++;
    NEXT;
}
l_infix_call:
    if (!infix_call(e, op->y, op->a, K + op->k, base + op->x)) GO(after_exit(r, e.fails[op->f].owner));
    if (!e.valid) [[unlikely]] GO(hand_back(r, op->f));
    op++;
    NEXT;
l_infix_end: {
    cell_t* left = base + op->x;
    if (cell::is(left, type::integer) && cell::is(left + 1, type::integer) &&
        interpreter::fast_compute(op->a, integer::get(left), integer::get(left + 1), left)) {
        stack::top = left + 1;
        op = ops + op->z;
        NEXT;
    }
    if (!finish_infix(op->a, K + op->k, K + e.plans[op->y].fn, left)) GO(after_exit(r, e.fails[op->f].owner));
    if (!e.valid) [[unlikely]] GO(hand_back(r, op->f));
    op = ops + op->z;
    NEXT;
}
l_infix_const:  // op_infix_const and op_infix_word
    STEP(step_infix_const(r, e, ops, K, base, gv(), locals, fctx, op));
l_set_fast: {
    const op_t* end = ops + op->z;
    cell_t val;
    if ((end->code == op_set_local && end->y != fctx) || !pure_value(K, op + 1, end, gv(), locals, fctx, val)) goto l_set;
    store_local(end->code == op_set_global ? gv() + end->x : locals + end->x, val);
    *put_slot() = val;
    op = end + 1;
    NEXT;
}
l_block_fast:
    op = step_block_fast(r, ops, K, base, gv(), locals, fctx, track, op);
    // A while loop's condition and body follow one another: a direct jump instead of the
    // dispatch's indirect one.
    if (op->code == op_block_fast) goto l_block_fast;
    NEXT;
l_return_fast:
    if (step_return_fast(r, e, ops, K, gv(), locals, fctx, op)) return;
    goto l_enter_stmt;
l_set: {
    const cell_t* w = K + op->k;
    push_record(frame_header(op), word::context_of(w));  // stack::mark_interp_native
    put(w);
    op++;
    NEXT;
}
    // Kept in the loop: as a step function it cost CPU time on view-sync.
l_set_global:
l_set_local: {
    cell_t* value = stack::arguments + 1;
    if (cell::is(value, type::unset)) [[unlikely]] {
        cell_t word = K[op->k];
        fire(err::script_need_value, &word);
    }
    cell_t v = *value;
    if (op->code == op_set_global) {
        store_local(gv() + op->x, v);
    } else if (op->y == fctx) {
        store_local(locals + op->x, v);
    } else {
        if (!boundary([rp = &r, w = K + op->k] { finish_set(*rp, w); })) GO(after_exit(r, e.fails[op->f].owner));
        if (!e.valid) [[unlikely]] GO(hand_back(r, op->f));
        op++;
        NEXT;
    }
    *stack::arguments = v;
    stack::unwind_last();
    op++;
    NEXT;
}
l_set_end:
    if (!boundary([rp = &r, w = K + op->k] { finish_set(*rp, w); })) GO(after_exit(r, e.fails[op->f].owner));
    if (!e.valid) [[unlikely]] GO(hand_back(r, op->f));
    op++;
    NEXT;
l_native_end: {
    cell_t* slot = stack::arguments - 1;
    stack::unwind_last();
    *slot = stack::top[-1];
    stack::top = slot + 1;
    if (!e.valid) [[unlikely]] GO(hand_back(r, op->f));
    op++;
    NEXT;
}
l_all_test:
    op = all_test(op, ops);
    NEXT;
l_path_fn: __attribute__((cold));  // kept out of the other ops' way in the loop's code
    GO(path_fn(r, op));
l_case_start:
    case_start();
    op++;
    NEXT;
l_case_test:
    op = case_test(op, ops);
    NEXT;
l_case_none:
    case_none();
    op++;
    NEXT;
l_case_end:
    case_end();
    op++;
    NEXT;
l_if: {
    bool t = interpreter::truthy(stack::arguments);
    if (op->a) t = !t;
    if (t) {
        op++;
    } else {
        stack::arguments->header = type::none;
        op = ops + op->x;
    }
    NEXT;
}
l_either:
    op = true_test(stack::arguments) ? op + 1 : ops + op->y;
    NEXT;
l_jump:
    op = ops + op->x;
    NEXT;
l_loop_start: {
    int32_t n = natives::loop_count(base + op->y);
    if (n <= 0) {
        stack::arguments->header = type::none;
        op = ops + op->x;
        NEXT;
    }
    r.count[op->a] = n;
    r.count[op->a + 1] = 0;
    op++;
    NEXT;
}
l_loop_frame: {
    cell_t name = interpreter::frame_word(interpreter::sym.body);
    stack::mark_loop(&name);
    r.count[op->a + 2] = static_cast<int32_t>(stack::depth() - 1);
    op++;
    NEXT;
}
l_while_test:
    op = true_test(stack::arguments) ? op + 1 : ops + op->x;
    NEXT;
l_foreach_next:
    STEP(step_foreach_next(r, e, ops, op));
l_until_test:
    interpreter::check_halt();
    op = ops + (true_test(stack::arguments) ? op->x : op->y);
    NEXT;
l_loop_next:
    STEP(step_loop_next(r, e, ops, base, op));
l_loop_exit:
    if (op->a) {
        stack::top = stack::arguments;
        *put_slot() = unset_cell;
    }
    stack::return_last();
    op++;
    NEXT;
l_return: {
    if (!r.locals) {
        op++;  // not a function's body: the general return follows
        NEXT;
    }
    // The same landing as stack::throw_return: the function's own frame is the nearest return
    // target, and no frame above it has a context to put back.
    cell_t v = op->a ? unset_cell : *stack::arguments;
    stack::frame_top = r.fnframe + 1;
    stack::arguments = stack::top = r.locals;
    *put_slot() = v;
    rt::pending = op->a ? rt::code_exit : rt::code_return;
    current_code = r.saved[0];
    return;
}
l_break: {
    // stack::throw_break's landing on the enclosing inlined loop's frame.
    const construct_t& loop = e.constructs[op->y];
    stack::frame_top = stack::frame_bottom + r.count[loop.counter + 2] + 1;
    stack::arguments = stack::top = base + loop.index;
    *put_slot() = unset_cell;
    current_code = r.saved[loop.reg];
    op = ops + (op->a ? loop.first : loop.exit);
    NEXT;
}
l_cond_fast:
    if (const op_t* test = cond_fast<false>(e, op, K, gv(), locals, fctx)) {
        op = test;
        if (op->code == op_either) goto l_either;
        NEXT;
    }
    goto l_call;
l_cond_fast_if:
    if (const op_t* next = cond_fast<true>(e, op, K, gv(), locals, fctx)) {
        op = next;
        NEXT;
    }
    goto l_call;
l_cond_word:
    if (const op_t* next = cond_word(r, op, K, gv(), locals, fctx)) {
        op = next;
        NEXT;
    }
    goto l_call;
l_all_words:
    if (const op_t* next = all_words(r, op, K, gv(), locals, fctx)) {
        op = next;
        NEXT;
    }
    goto l_call;
l_while_fast:
    op = while_micro<false>(r, op, K, gv(), locals, fctx);
    NEXT;
l_loop_fast:
    op = while_micro<true>(r, op, K, gv(), locals, fctx);
    NEXT;
l_hand_back:
    GO(hand_back(r, op->f));
l_loop_done:
    return;
#undef GUARD_FAILED
#undef STEP
#undef GO
#undef NEXT
}

// op_cond_fast: if, unless or either whose condition is a local or global word read and a
// standard operator with an integer constant (`n < 2`). Every check first (the native's guard,
// the operator's, integer operands, no overflow), then what op_native, the condition's ops and
// the blocks' op_const do; returns the op after them, or null with nothing changed when a check
// fails (the ops then run one by one). branch_q (if and unless): when the branch does not run,
// no frame is made and it returns the op after op_native_end. Out of line: inside the operation
// loop it changed the loop's layout, and the while loop's step took 3% more time.
template <bool branch_q>
[[gnu::noinline]] const op_t* cond_fast(const entry_t& e, const op_t* op, const cell_t* K, cell_t* g,
                                        cell_t* locals, alloc::node_t fctx) {
    const cell_t* v = guarded_value(op, K, g, locals, fctx);
    if (!holds(v, op)) return nullptr;
    const op_t* read = op + 1;
    const cell_t* left = read->code == op_read_global ? g + read->x : read->y == fctx ? locals + read->x : nullptr;
    if (!left || !cell::is(left, type::integer)) return nullptr;
    cell_t val;
    if (!holds(guarded_value(read + 1, K, g, locals, fctx), read + 1) ||
        !interpreter::fast_compute(read[1].a, integer::get(left), integer::get(K + read[1].z), &val))
        return nullptr;
    interpreter::check_depth();
    op = read + 2;
    // if or unless whose branch does not run: its none in the call's slot and on after its
    // op_native_end, with no frame made (nothing runs that could see it), as op_cond_word.
    if (branch_q && interpreter::truthy(&val) == (read[-1].a == c_unless) && e.valid) {
        const op_t* o = op;
        while (o->code != op_if && (o->code != op_not_op || not_op_holds(o, K, g, locals, fctx))) o++;
        if (o->code == op_if) {
            val.header = type::none;  // as op_if leaves it in the frame's first cell
            *put_slot() = val;
            return e.ops.data() + o->x + 1;
        }
    }
    put(v);
    push_record(call_header(read - 1), word::context_of(K + read[-1].k));  // as op_native makes it
    put(&val);
    do put(K + op++->k);
    while (op->code == op_const);
    return op;
}

// An argument check (op_arg_check) at o of a value of type t, passed over when it holds.
[[gnu::always_inline]] inline bool passes(const entry_t& e, const op_t*& o, uint32_t t) {
    if (o->code != op_arg_check) return true;
    bool ok = e.masks[e.plans[o->y].masks + o->x] >> t & 1;
    o++;
    return ok;
}
// The value of a word read at op o (op_read_local or op_read_global of a plain value,
// op_get_word of a set one), o moved past it; null when the read is not that plain case.
[[gnu::always_inline]] inline const cell_t* word_read(const op_t*& o, const cell_t* K, cell_t* g, cell_t* locals,
                                                      alloc::node_t fctx) {
    const cell_t* v;
    if (o->code == op_read_local) {
        if (o->y != fctx) return nullptr;
        v = locals + o->x;
    } else if (o->code == op_read_global) {
        v = g + o->x;
    } else {
        v = value_in(K + o->k, g, locals, fctx);
        o++;
        return v && !cell::is(v, type::unset) ? v : nullptr;
    }
    o++;
    return plain_q(v) ? v : nullptr;
}

// A one-type predicate of a word's value at op o (its op_call, a: the type tested; the read;
// the check of the word after it; its check; op_call_end): its answer in val as it writes it
// over its argument's cell, o moved past it; false when a guard or a check fails.
[[gnu::always_inline]] inline bool word_predicate(const entry_t& e, const op_t*& o, cell_t& val, const cell_t* K,
                                                  cell_t* g, cell_t* locals, alloc::node_t fctx) {
    if (!holds(guarded_value(o, K, g, locals, fctx), o)) return false;
    const uint32_t tested = o++->a;
    const cell_t* v = word_read(o, K, g, locals, fctx);
    if (!v || (o->code == op_not_op && !not_op_holds(o++, K, g, locals, fctx)) || !passes(e, o, cell::type_of(v)))
        return false;
    val = *v;
    logic::make_at(&val, cell::type_of(v) == tested);
    o++;  // op_call_end
    return true;
}
// op_all_words: all or any whose every expression is a word's plain value or a one-type
// predicate of one. Nothing of them can run code or raise, so the native's frame and the
// expressions' frames are left out: the expressions are read and tested in turn (with the
// words after them still no operators) up to the one that decides, and the call's result goes
// to its slot as op_all_test and op_native_end leave it. Null with nothing changed when a
// check fails (the ops then run one by one).
[[gnu::noinline]] const op_t* all_words(run_t& r, const op_t* op, const cell_t* K, cell_t* g, cell_t* locals,
                                        alloc::node_t fctx) {
    const entry_t& e = *r.e;
    const cell_t* fn = guarded_value(op, K, g, locals, fctx);
    if (!e.valid || !holds(fn, op)) return nullptr;
    const bool any = op->a == c_any;
    const op_t* o = op + 1;
    const cell_t* block = K + o++->k;
    if (o->code == op_not_op && !not_op_holds(o++, K, g, locals, fctx)) return nullptr;
    cell_t val;
    for (;;) {
        o++;  // op_paren
        if (o->code == op_call) {
            if (!word_predicate(e, o, val, K, g, locals, fctx)) return nullptr;
        } else {
            const cell_t* v = word_read(o, K, g, locals, fctx);
            if (!v) return nullptr;
            val = *v;
        }
        if (o->code == op_not_op && !not_op_holds(o++, K, g, locals, fctx)) return nullptr;
        bool t = interpreter::truthy(&val);
        if (t == any || o->y) {
            if (!t) {
                // op_all_test's none: the header of the native's first cell (the block).
                val = *block;
                val.header = type::none;
            }
            break;
        }
        o++;  // op_all_test
    }
    interpreter::check_depth();
    *put_slot() = val;
    return e.ops.data() + o->x + 1;
}

// op_cond_word: if, unless or either whose condition is a one-type predicate of a word's value
// (op_read_local or op_read_global of a plain value, op_get_word). Every check
// first (the guards, the argument checks, the words after the blocks still no operators),
// then: when if's or unless's branch does not run, its none in the call's slot and on after
// op_native_end, with no frame made (nothing runs that could see it); else what op_native, the
// condition's ops and the blocks' op_const do, on at the branch. Null with nothing changed
// when a check fails (the ops then run one by one). Out of line, as cond_fast.
[[gnu::noinline]] const op_t* cond_word(run_t& r, const op_t* op, const cell_t* K, cell_t* g, cell_t* locals,
                                        alloc::node_t fctx) {
    const entry_t& e = *r.e;
    const cell_t* fn = guarded_value(op, K, g, locals, fctx);
    if (!e.valid || !holds(fn, op)) return nullptr;
    const op_t* o = op + 1;
    cell_t val;
    if (!word_predicate(e, o, val, K, g, locals, fctx) || !passes(e, o, type::logic)) return nullptr;
    const op_t* blocks = o;
    for (; o->code != op_if && o->code != op_either; o++)
        if (o->code == op_not_op && !not_op_holds(o, K, g, locals, fctx)) return nullptr;
    interpreter::check_depth();
    bool t = interpreter::truthy(&val);
    if (o->code == op_if && t == (o->a != 0)) {
        val.header = type::none;  // as op_if leaves it in the frame's first cell
        *put_slot() = val;
        return e.ops.data() + o->x + 1;
    }
    put(fn);
    push_record(call_header(op), word::context_of(K + op->k));  // as op_native makes it
    put(&val);
    for (; blocks != o; blocks++)
        if (blocks->code == op_const) put(K + blocks->k);
    return o->code == op_if || t ? o + 1 : e.ops.data() + o->y;
}
// A value of a micro-program: the cell v as it is (kind 0), or an integer! (1) or logic! (2) x
// its operators made, written out field by field where it goes.
[[gnu::always_inline]] inline void put_value(cell_t* c, const cell_t* v, int32_t x, int kind) {
    if (kind == 0) {
        *c = *v;
        return;
    }
    uint64_t lo = kind == 1 ? uint64_t{type::integer} : type::logic | uint64_t{x != 0} << 32;
    uint64_t hi = kind == 1 ? static_cast<uint32_t>(x) : 0;
    std::memcpy(c, &lo, 8);
    std::memcpy(reinterpret_cast<char*>(c) + 8, &hi, 8);
}

// x op y on integers into x (logic: the operator gave a logic!); false when the operator's own
// call must do it, as fast_compute.
[[gnu::always_inline]] inline bool micro_compute(int f, int32_t& x, int32_t y, bool& logic) {
    using namespace interpreter;
    switch (f) {
        case fast_add: return actions::int_math(0, x, y, &x);
        case fast_subtract: return actions::int_math(1, x, y, &x);
        case fast_multiply: return actions::int_math(2, x, y, &x);
        case fast_remainder:
            if (y == 0 || y == -1) return false;
            x %= y;
            return true;
        case fast_equal: x = actions::int_compare(0, x, y); break;
        case fast_not_equal: x = actions::int_compare(1, x, y); break;
        case fast_lesser: x = actions::int_compare(3, x, y); break;
        case fast_greater: x = actions::int_compare(5, x, y); break;
        case fast_lesser_eq: x = actions::int_compare(4, x, y); break;
        default: x = actions::int_compare(6, x, y); break;
    }
    logic = true;
    return true;
}

// op_while_fast: the passes of a while loop whose condition (op) and body are fused blocks, run
// by the loop's micro-program while every step is the plain case. Nothing between two steps can
// see the stacks or the frames, so the last block's result is written once, when the passes
// stop, as op_block_fast writes it; a step that is not the plain case goes on as op_block_fast's
// would (the block's frame made as its start makes it, the ops one by one from that statement).
// Returns the op to go on at. Out of line, one call per loop: its state stays in registers of
// its own, and each step dispatches on its own indirect jump. `loop`: the body of loop, repeat
// or until (op_loop_fast), whose program ends in m_pass_end; an instance of its own, so that
// the while loop's code stays as it was laid out.
template <bool loop>
[[gnu::noinline]] const op_t* while_micro(run_t& r, const op_t* op, const cell_t* K, cell_t* g, cell_t* locals,
                                          alloc::node_t fctx) {
    const op_t* const ops = r.e->ops.data();
    const micro_t* const prog = r.e->micro.data() + op->y;
    // Never null (the global values' cells): said, so that the guards' global case needs no test
    // (the fact came from the callers, and a change elsewhere in the file lost it: 6 steps a pass).
    if (!g) __builtin_unreachable();
    const micro_t* m = prog;
    const micro_t* stmt = m;     // the running statement's m_stmt
    const cell_t* v = nullptr;   // the value: the cell v (kind 0), or x (1 integer, 2 logic)
    int32_t x = 0;
    int kind = 0;
    int32_t sx = 0;              // the left operand kept for a paren's operator (m_save)
    const op_t* last = nullptr;  // the block completed last, and its value
    const cell_t* lv = nullptr;
    int32_t lx = 0;
    int lk = 0;
    const op_t* resume;
    bool held = false;
    [[maybe_unused]] bool demote = false;
    // A while loop's program has no m_pass_end: its entry there is m_body_end's, which keeps
    // the code of m_pass_end out of that instance.
    static void* const labels[] = {
#define TUL_OP(name, step)
#define TUL_MICRO(name) loop || m_##name != m_pass_end ? &&m_##name##_ : &&m_body_end_,
#include "evaluator/prepared-ops.def"
#undef TUL_OP
#undef TUL_MICRO
    };
    static_assert(sizeof labels / sizeof labels[0] == m_count_);
#define MNEXT goto* labels[(++m)->code]
    goto* labels[m->code];
m_stmt_:
    stmt = m;
    // A halt asked for: the statement goes on in the general code, whose block end takes it.
    if (interpreter::halt_asked) [[unlikely]] goto fail;
    MNEXT;
m_load_k_:
    v = K + m->a;
    kind = 0;
    MNEXT;
m_load_g_:
    v = g + m->a;
    if (!plain_q(v)) goto fail;
    kind = 0;
    MNEXT;
m_load_l_:
    if (m->b != fctx) goto fail;
    v = locals + m->a;
    if (!plain_q(v)) goto fail;
    kind = 0;
    MNEXT;
    // An operator: its left operand an integer, its guard holding, the plain integer case. The
    // guard tests the type first: the more node first, as holds() does, laid the loop out anew
    // and cost the while loop 15 instructions a step.
#define MICRO_OPERATOR(right)                                                                   \
    {                                                                                           \
        int32_t y_ = (right);                                                                   \
        if (kind == 0) {                                                                        \
            if (!cell::is(v, type::integer)) goto fail;                                         \
            x = integer::get(v);                                                                \
        } else if (kind == 2) {                                                                 \
            goto fail;                                                                          \
        }                                                                                       \
        const cell_t* gd_ = m->home == home_global ? g + m->b : m->ctx == fctx ? locals + m->b : nullptr; \
        if (!gd_ || cell::type_of(gd_) != m->t || callable::more_node(gd_) != m->c) goto fail;  \
        bool logic_ = false;                                                                    \
        if (!micro_compute(m->f, x, y_, logic_)) goto fail;                                     \
        kind = logic_ ? 2 : 1;                                                                  \
        MNEXT;                                                                                  \
    }
m_op_k_:
    MICRO_OPERATOR(m->n);
m_op_g_: {
    const cell_t* rv = g + m->n;
    if (!cell::is(rv, type::integer)) goto fail;
    MICRO_OPERATOR(integer::get(rv));
}
m_op_l_: {
    if (m->ctx != fctx) goto fail;
    const cell_t* rv = locals + m->n;
    if (!cell::is(rv, type::integer)) goto fail;
    MICRO_OPERATOR(integer::get(rv));
}
m_save_:
    if (kind == 0) {
        if (!cell::is(v, type::integer)) goto fail;
        sx = integer::get(v);
    } else if (kind == 2) {
        goto fail;
    } else {
        sx = x;
    }
    MNEXT;
m_op_saved_: {
    int32_t rv;
    if (kind == 0) {
        if (!cell::is(v, type::integer)) goto fail;
        rv = integer::get(v);
    } else if (kind == 2) {
        goto fail;
    } else {
        rv = x;
    }
    x = sx;
    kind = 1;
    MICRO_OPERATOR(rv);
}
#undef MICRO_OPERATOR
m_not_op_: {
    const cell_t* n = value_in(K + m->n, g, locals, fctx);
    if (n && cell::is(n, type::op)) goto fail;
    MNEXT;
}
m_not_op_held_: {
    const cell_t* n = value_in(K + m->n, g, locals, fctx);
    if (n && cell::is(n, type::op)) {
        resume = ops + m->a;  // the set-word done: its value is the statement's so far
        held = true;
        goto stop;
    }
    MNEXT;
}
m_store_g_:
    put_value(g + m->a, v, x, kind);
    g[m->a].header &= ~cell::new_line_flag;
    MNEXT;
m_store_l_:
    if (m->b != fctx) goto fail;
    put_value(locals + m->a, v, x, kind);
    locals[m->a].header &= ~cell::new_line_flag;
    MNEXT;
    // The fuzzer's step budget: each block's end spends a step, as op_block_fast's does.
#if TUL_FUZZ_HOOKS
#define MICRO_STEP() \
    if (--interpreter::steps_left < 0) [[unlikely]] interpreter::out_of_steps()
#else
#define MICRO_STEP()
#endif
m_cond_end_: {
    MICRO_STEP();
    last = ops + m->a;
    lv = v;
    lx = x;
    lk = kind;
    bool t = kind == 0 ? interpreter::truthy(v) : kind == 1 || x != 0;
    if (!t) {
        resume = ops + ops[ops[last->z].z].x;  // the loop's end, as op_while_test goes there
        goto done;
    }
    MNEXT;
}
m_body_end_:
    MICRO_STEP();
    last = ops + m->a;
    lv = v;
    lx = x;
    lk = kind;
    m = prog;
    goto* labels[m->code];
m_pass_end_: {
    MICRO_STEP();
    last = ops + m->a;
    lv = v;
    lx = x;
    lk = kind;
    const op_t* lp = ops + m->b;
    if (lp->code == op_until_test) {
        bool t = kind == 0 ? interpreter::truthy(v) : kind == 1 || x != 0;
        if (t) {
            resume = ops + lp->x;
            goto done;
        }
    } else {
        // op_loop_next's step: the count, and repeat's word set to the pass number (a word
        // fast_set cannot set goes on at op_loop_next itself, which sets it its own way).
        int32_t* c = r.count + lp->a;
        if (c[1] >= c[0]) {
            resume = ops + lp->x;
            goto done;
        }
        if (lp->k) {
            cell_t counter = cell::integer(c[1] + 1);
            if (!interpreter::fast_set(r.base + lp->y, &counter)) {
                resume = lp;
                goto done;
            }
        }
        c[1]++;
    }
    m = prog;
    goto* labels[m->code];
}
#undef MICRO_STEP
#undef MNEXT
fail:
    resume = ops + stmt->a;  // the statement's first op: nothing of it done
    // A loop, repeat or until whose first pass in this call stopped before its end (a sum of
    // money, a float) would stop at each pass again, and so would the fused block's try: its body
    // runs op by op from now on (op_enter_stmt, the op it was before preparation fused it).
    if constexpr (loop) demote = last == nullptr && !interpreter::halt_asked;
stop:
    if (last) {
        cell_t* result = r.base + last->x;
        put_value(result, lv, lx, lk);
        stack::top = result + 1;
        *stack::arguments = *result;
    }
    {
        // The block the statement is in: its first statement names the block's own op.
        const micro_t* first = stmt;
        // (A loop's op may be op_enter_stmt already: a nested run of this code demoted it.)
        while (first->code != m_stmt || (loop ? ops[first->b].code != op_loop_fast && ops[first->b].code != op_enter_stmt
                                           : ops[first->b].code != op_block_fast && ops[first->b].code != op_while_fast))
            first--;
        const op_t* block = ops + first->b;
        if constexpr (loop) {
            if (demote) const_cast<op_t*>(block)->code = op_enter_stmt;
        }
        enter_block(r, block, K, r.base);
        if (r.track) current_code = K[ops[stmt->b].k];
        if (held) put_value(put_slot(), v, x, kind);
    }
    return resume;
done:
    {
        cell_t* result = r.base + last->x;
        put_value(result, lv, lx, lk);
        stack::top = result + 1;
        *stack::arguments = *result;
    }
    return resume;
}
}  // namespace

void run(entry_t* entry, bool chained, cell_t* locals, alloc::node_t fctx) {
    interpreter::check_entry();
    interpreter::check_depth();
    run_t r;
    r.e = entry;
    r.base = stack::top;
    r.locals = locals;
    r.fctx = locals ? fctx : no_context;
    r.fnframe = locals ? stack::frame_top - 1 : nullptr;
    r.gslot = alloc::node_slot(interpreter::global_values);
    r.track = entry->track;
    r.chained = chained;
    active_t hold(entry);
    runs++;
    execute(r);
}

void run_loop_entry(entry_t* entry, cell_t* frame, int32_t count, int32_t passes) {
    run_t r;
    r.e = entry;
    r.base = frame;
    r.locals = nullptr;
    r.fctx = no_context;
    r.fnframe = nullptr;
    r.gslot = alloc::node_slot(interpreter::global_values);
    r.track = entry->track;
    r.chained = false;
    r.count[0] = count;
    r.count[1] = passes;
    r.count[2] = static_cast<int32_t>(stack::depth() - 1);  // the loop frame is current
    active_t hold(entry);
    runs++;
    execute(r);
}


bool finish_infix(uint32_t f, const cell_t* name, const cell_t* fn, cell_t* left) {
    cell_t* right = left + 1;
    if (cell::is(right, type::integer) &&
        interpreter::fast_compute(static_cast<int>(f), integer::get(left), integer::get(right), left)) {
        stack::top = left + 1;
        return true;
    }
    cell_t op = *fn;
    cell_t n = *name;
    return boundary([&] { interpreter::call_evaluated(&op, &n, left); });
}

bool infix_call(const entry_t& e, uint32_t plan, uint32_t f, const cell_t* name, cell_t* left) {
    return call_in_infix_frame(e, e.plans[plan], f, name, left);
}

void finish_set(run_t& r, const cell_t* w) {
    cell_t* value = stack::arguments + 1;
    if (cell::is(value, type::unset)) {
        cell_t word = *w;
        fire(err::script_need_value, &word);
    }
    cell_t v = *value;
    if (word::context_of(w) == r.fctx) store_local(r.locals + word::index_of(w), v);
    else if (!interpreter::fast_set(stack::arguments, &v)) context::set(stack::arguments, &v);
    *stack::arguments = v;
    stack::unwind_last();
}

}  // namespace prepared
