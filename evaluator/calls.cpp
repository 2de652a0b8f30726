// Calls of natives, actions, functions and routines: argument fetching and running bodies.
#include <cstring>
#include <exception>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/action-words.h"
#include "evaluator/interp-internal.h"
#include "evaluator/routines.h"
#include "evaluator/natives.h"
#include "evaluator/prepared.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/throw.h"

namespace interpreter {

namespace {

constexpr int max_refinements = 32;
constexpr uint32_t local_entries = 32;

// The argument list of the call, copied out of the list block: nested calls made while the
// arguments are fetched may collect and move that block.
struct arg_view_t {
    const cell_t* base;
    uint32_t count;
    bool plain;  // every entry but the last an argument of normal kind (no refinements)
    const cell_t* cells() const { return base; }
};

// Recently used argument lists by more-block node. Valid while no collection ran since they
// were filled (a collection may free a node and let a new value reuse it). An entry's cells
// live in a pool, taken as lists are met and reused by the slot's next list when it fits: the
// pages a start-up touches are the lists it calls, not one 512-byte row per slot.
struct list_cache_entry_t {
    alloc::node_t more;
    uint32_t count;
    uint64_t epoch;
    uint32_t at;   // the cells' place in the pool
    uint16_t room;  // cells the slot has there (0: none yet)
    bool plain;
};

bool plain_q(const cell_t* cells, uint32_t count) {
    for (uint32_t i = 0; i + 1 < count; i++)
        if (!cell::is(cells + i, type::typeset) || (cells[i].header & arg_kind_mask) != arg_normal)
            return false;
    return true;
}
constexpr uint32_t list_cache_size = 512;
constexpr uint32_t list_pool_size = list_cache_size * local_entries;
list_cache_entry_t list_cache[list_cache_size];
cell_t list_pool[list_pool_size];
uint32_t list_pool_used = 0;

// The pool place of the slot's cells, room for `count` of them.
cell_t* list_room(list_cache_entry_t& e, uint32_t count) {
    if (e.room < count) {
        if (list_pool_size - list_pool_used < local_entries) {
            // Full: every slot starts again (slots refilled in place rarely get here).
            std::memset(list_cache, 0, sizeof list_cache);
            list_pool_used = 0;
        }
        e.at = list_pool_used;
        e.room = static_cast<uint16_t>(count);
        list_pool_used += count;
    }
    return list_pool + e.at;
}

// The cached list of fn in place, or null: valid only until code runs or a list is cached.
const cell_t* cached_list(const cell_t* fn, uint32_t* count) {
    alloc::node_t more = callable::more_node(fn);
    const list_cache_entry_t& e = list_cache[more % list_cache_size];
    if (e.more != more || e.epoch != collector::collections() || !e.count) return nullptr;
    *count = e.count;
    return list_pool + e.at;
}

arg_view_t load_list(const cell_t* fn, cell_t* local, std::vector<cell_t>& big) {
    alloc::node_t more = callable::more_node(fn);
    uint64_t epoch = collector::collections();
    list_cache_entry_t& e = list_cache[more % list_cache_size];
    if (e.more == more && e.epoch == epoch && e.count) {
        std::memcpy(local, list_pool + e.at, e.count * sizeof(cell_t));
        return {local, e.count, e.plain};
    }
    arg_list_t list = argument_list(fn);
    if (list.count <= local_entries) {
        std::memcpy(local, list.cells(), list.count * sizeof(cell_t));
        epoch = collector::collections();
        cell_t* cells = list_room(e, list.count);
        e.more = more;
        e.epoch = epoch;
        e.count = list.count;
        e.plain = plain_q(local, list.count);
        std::memcpy(cells, local, list.count * sizeof(cell_t));
        return {local, list.count, e.plain};
    }
    big.assign(list.cells(), list.cells() + list.count);
    return {big.data(), list.count, false};
}
const cell_t none_cell = cell::none();
const cell_t false_cell = cell::logic(false);
const cell_t true_cell = cell::logic(true);

struct call_t {
    const cell_t* fn;
    const cell_t* name;  // for error messages
    code_t* code;
    int apply_flags;
    bool infix;
    bool native_q;  // native! or action!: only the supplied arguments are in the frame
    int32_t refs[max_refinements];
};

// A frame-naming word that names no call.
bool anon_q(const cell_t* w) { return static_cast<uint32_t>(word::symbol_of(w)) == sym.anon; }

// The call event: the arguments are in place, the function has not run.
void trace_call(const call_t& call, const cell_t* fn) {
    cell_t f = *fn, name = *call.name;
    if (cell::is(&name, type::word) && anon_q(&name)) name = f;  // no name: the function
    const code_t& c = *call.code;
    bool applied = (call.apply_flags & apply_all) != 0;
    trace::fire(trace::ev_call, c.node && !applied ? &c.block : nullptr, c.pos, &name, &f);
}

[[noreturn]] void expect_arg(const call_t& call, const cell_t* value, uint32_t pos) {
    cell_t w = spec_word(call.fn, pos);
    cell_t dt = cell::datatype(cell::type_of(value));
    fire(err::script_expect_arg, call.name, &dt, &w);
}

inline void check_type(const call_t& call, const cell_t* entry, uint32_t pos) {
    const cell_t* v = stack::top - 1;
    if (!typeset::member_q(entry, cell::type_of(v))) [[unlikely]]
        expect_arg(call, v, pos);
}

// A function's /local flag and local words (none), and the cells of context words its spec
// no longer names (none).
inline void push_locals(const arg_view_t& list) {
    const cell_t& last = list.cells()[list.count - 1];
    int32_t locals = tail_count_of(&last);
    if (locals > 0) {
        stack::push(&false_cell);
        for (int32_t i = 1; i < locals; i++) stack::push(&none_cell);
    }
    for (uint32_t i = 0, n = unnamed_words_of(&last); i < n; i++) stack::push(&none_cell);
}

// Fetches one argument of the given list entry onto the stack (not yet type-checked).
// Returns false when a non-local exit is pending.
bool fetch(call_t& call, const cell_t* entry, uint32_t pos, bool first) {
    code_t& c = *call.code;
    uint32_t kind = entry->header & arg_kind_mask;
    if (call.apply_flags & apply_literal) {
        if (c.done()) {
            stack::push(&none_cell);
        } else {
            stack::push(c.at());
            c.pos++;
        }
        return true;
    }
    if (call.apply_flags && c.done()) {
        stack::push(&none_cell);
        return true;
    }
    if (c.done() && kind == arg_lit && typeset::member_q(entry, type::unset)) {
        *stack::push_slot() = cell::unset();
        return true;
    }
    if (call.infix && first) {
        stack::top++;  // the left operand, already in place
        return true;
    }
    if (c.done()) {
        cell_t w = spec_word(call.fn, pos);
        fire(err::script_no_arg, call.name, &w);
    }
    if (kind == arg_normal) {
        uint32_t saved_end = c.end;
        if (call.apply_flags & apply_safer) c.end = c.pos + 1;
        eval_expression(c, call.infix, false);
        c.end = saved_end;
        return !rt::pending;
    }
    const cell_t* v = c.at();
    c.pos++;
    if (kind == arg_lit) {
        uint32_t t = cell::type_of(v);
        if (t == type::paren) {
            cell_t p = *v;
            cell_t name = frame_word(sym.anon);
            stack::mark_interp_native(&name);
            eval_block(&p, true);
            if (rt::pending) return false;
            stack::unwind_last();
            return true;
        }
        if (t == type::get_word) {
            cell_t w = *v;
            stack::push(context::get(&w));
            return true;
        }
        if (t == type::get_path) {
            cell_t p = *v;
            code_t none_code;
            eval_path(&p, none_code, path_mode::get, false);
            return !rt::pending;
        }
    }
    stack::push(v);
    return true;
}

// Recently found refinements by (argument context, element symbol): a word's index in a
// context never changes while the context lives (words are only added), so a hit stays right
// until a collection may have freed the node for another context. The hashed look-up cost more
// than the rest of a refined call's step.
struct refinement_cache_entry_t {
    alloc::node_t ctx;
    int32_t symbol;
    int32_t index;
    uint64_t epoch;
};
constexpr uint32_t refinement_cache_size = 256;
refinement_cache_entry_t refinement_cache[refinement_cache_size];

int32_t refinement_index(alloc::node_t ctx, int32_t symbol) {
    uint64_t epoch = collector::collections();
    refinement_cache_entry_t& e =
        refinement_cache[(ctx * 31u + static_cast<uint32_t>(symbol)) % refinement_cache_size];
    if (e.ctx == ctx && e.symbol == symbol && e.epoch == epoch) return e.index;
    int32_t index = context::find_word(context::cell_of(ctx), symbol, true);
    if (index >= 0) e = {ctx, symbol, index, epoch};
    return index;
}

// The refinement named by a path element (or an apply block value) in the callable's context:
// its list position; raises no-refine when there is none.
uint32_t find_refinement(call_t& call, const arg_view_t& list, const cell_t* element) {
    alloc::node_t ctx = argument_context(call.fn);
    int32_t index = refinement_index(ctx, word::symbol_of(element));
    if (index < 0 || static_cast<uint32_t>(index) + 1 >= list.count ||
        !cell::is(list.cells() + index, type::refinement))
        fire(err::script_no_refine, call.name, element);
    return static_cast<uint32_t>(index);
}

// Fetches the arguments that follow the refinement at list position r; keeps them (used) or
// drops them. Returns false when an exit is pending.
bool refinement_args(call_t& call, const arg_view_t& list, uint32_t r, bool used) {
    for (uint32_t k = r + 1; k + 1 < list.count; k++) {
        const cell_t* entry = list.cells() + k;
        if (!cell::is(entry, type::typeset)) break;
        code_t& c = *call.code;
        if ((call.apply_flags & apply_safer) && !used) {
            if (!c.done()) c.pos++;
            continue;
        }
        cell_t e = *entry;
        if (!fetch(call, &e, k, false)) return false;
        if (!used) {
            stack::top--;
            continue;
        }
        check_type(call, &e, k);
        if (!call.native_q) {
            stack::arguments[k] = stack::top[-1];
            stack::top--;
        }
    }
    return true;
}

// Marks the refinement at list position r as used (or given as false).
void set_refinement(call_t& call, const arg_view_t& list, uint32_t r, bool used,
                    const cell_t* path) {
    if (call.native_q) {
        if (!used) return;
        int32_t ordinal = refinement_ordinal(list.cells() + r);
        if (call.refs[ordinal - 1] != -1) fire(err::script_dup_refine, path);
        call.refs[ordinal - 1] = static_cast<int32_t>(stack::top - stack::arguments);
        return;
    }
    cell_t* flag = stack::arguments + r;
    if (cell::is(flag, type::logic) && logic::get(flag)) fire(err::script_dup_refine, path);
    *flag = used ? true_cell : false_cell;
}

}  // namespace

void eval_arguments(const cell_t* fn_in, code_t& c, const call_site_t& site) {
    const cell_t* path = site.caller;
    const cell_t* name = site.name;
    int32_t path_pos = site.path_pos;
    int apply_flags = site.apply_flags;
    bool infix = site.infix;
    cell_t fn = *fn_in;
    call_t call;
    call.fn = &fn;
    call.name = name;
    call.code = &c;
    call.apply_flags = apply_flags;
    call.infix = infix;
    call.native_q = cell::is(&fn, type::native) || cell::is(&fn, type::action);
    if (infix) stack::top++;  // the left operand stays clear of the list's building
    cell_t local[local_entries];
    std::vector<cell_t> big;
    arg_view_t list = load_list(&fn, local, big);
    if (infix) stack::top--;
    int32_t tail_count = tail_count_of(list.cells() + (list.count - 1));

    // The common call: arguments of normal kind only, from code, with no refinements named.
    if (list.plain && !apply_flags && !(path && path_pos >= 0)) {
        for (uint32_t i = 0; i + 1 < list.count; i++) {
            if (infix && i == 0) {
                stack::top++;  // the left operand, already in place
            } else {
                if (c.done()) [[unlikely]] {
                    cell_t w = spec_word(&fn, i);
                    fire(err::script_no_arg, name, &w);
                }
                eval_expression(c, infix, false);
                if (rt::pending) [[unlikely]] return;
            }
            check_type(call, list.cells() + i, i);
        }
        if (trace::on) [[unlikely]] trace_call(call, &fn);
        if (call.native_q) {
            if (cell::is(&fn, type::native)) natives::table[native::index_of(&fn)](0, call.refs);
            else actions::table[native::index_of(&fn)](call.refs);
            return;
        }
        push_locals(list);
        return;
    }
    if (call.native_q) {
        if (tail_count > max_refinements) fire(err::internal_not_done);
        for (int i = 0; i < tail_count; i++) call.refs[i] = -1;
    }

    // Step 1: the mandatory arguments, and with apply the rest of the spec in order.
    bool active = true;
    bool first = true;
    bool apply_walk = apply_flags && path_pos < 0;
    for (uint32_t i = 0; i + 1 < list.count; i++) {
        const cell_t* entry = list.cells() + i;
        if (cell::is(entry, type::typeset)) {
            if (active) {
                cell_t e = *entry;
                if (!fetch(call, &e, i, first)) return;
                check_type(call, &e, i);
            } else {
                if ((apply_flags & apply_all) && apply_walk && !c.done()) {
                    cell_t e = *entry;
                    if (!fetch(call, &e, i, false)) return;
                    stack::top--;
                }
                if (!call.native_q) stack::push(&none_cell);
            }
            first = false;
            continue;
        }
        // A refinement.
        if (apply_walk && !(apply_flags & apply_normal) && !c.done()) {
            if (!fetch(call, &true_cell, i, false)) return;  // normal kind, any type
            const cell_t* v = stack::top - 1;
            if (!cell::is(v, type::logic)) expect_arg(call, v, i);
            active = logic::get(v);
            if (call.native_q) {
                stack::top--;
                if (active) set_refinement(call, list, i, true, path ? path : name);
            }
            continue;
        }
        if (apply_walk && c.done() && !call.native_q) {
            stack::push(&false_cell);
            active = true;
            continue;
        }
        if (!call.native_q) stack::push(&false_cell);
        active = false;
    }

    // Step 2: refinements named after the call (a path's elements, or apply's block values).
    if (path && path_pos >= 0) {
        cell_t p = *path;
        for (uint32_t k = static_cast<uint32_t>(path_pos);; k++) {
            alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(&p));
            if (k >= b->tail / sizeof(cell_t)) break;
            cell_t e = b->cells()[k];
            uint32_t t = cell::type_of(&e);
            bool used;
            if (t == type::word) {
                used = true;
            } else if (t == type::get_word) {
                const cell_t* v = context::get(&e);
                if (cell::is(v, type::unset)) fire(err::script_no_value, &e);
                used = truthy(v);
            } else {
                fire(err::script_bad_refine, &e);
            }
            uint32_t r = find_refinement(call, list, &e);
            set_refinement(call, list, r, used, &p);
            if (!refinement_args(call, list, r, used)) return;
        }
    } else if (apply_flags & apply_normal) {
        while (!c.done()) {
            cell_t e = *c.at();
            uint32_t t = cell::type_of(&e);
            if (t != type::refinement && t != type::get_word) {
                if (tail_count == 0 && call.native_q) break;
                fire(err::script_bad_refine, &e);
            }
            c.pos++;
            bool used = false;
            if (!c.done()) {
                eval_expression(c, false, false);
                if (rt::pending) return;
                used = truthy(stack::top - 1);
                stack::top--;
            }
            uint32_t r = find_refinement(call, list, &e);
            set_refinement(call, list, r, used, name);
            if (!refinement_args(call, list, r, used)) return;
        }
    }

    // Step 3: locals, or the call of a native or action.
    if (trace::on) [[unlikely]] trace_call(call, &fn);
    if (call.native_q) {
        if (cell::is(&fn, type::native)) {
            natives::entry_t entry = natives::table[native::index_of(&fn)];
            entry(0, call.refs);
        } else {
            actions::table[native::index_of(&fn)](call.refs);
        }
        return;
    }
    push_locals(list);
}

// The call record of a call that prepared code hands back to finish its arguments.
static call_t resumed_call(const cell_t* fn, code_t& c, const cell_t* name, bool native_q) {
    call_t call;
    call.fn = fn;
    call.name = name;
    call.code = &c;
    call.apply_flags = 0;
    call.infix = false;
    call.native_q = native_q;
    return call;
}

void resume_arguments(const cell_t* fn_in, code_t& c, const cell_t* name, uint32_t from,
                      int32_t unchecked) {
    // A function whose frame holds all its arguments already (a call prepared code let another
    // function of the same arguments into): the rest is its unused refinements and locals,
    // pushed straight from its list, which nothing can move meanwhile (no code runs).
    uint32_t count = 0;
    const cell_t* cells = nullptr;
    if (unchecked < 0 && cell::is(fn_in, type::function)) {
        cells = cached_list(fn_in, &count);
        arg_list_t made;
        if (!cells && argument_list_made(fn_in, &made)) {
            cells = made.cells();
            count = made.count;
        }
    }
    if (cells && from < count && !cell::is(cells + from, type::typeset)) {
        for (uint32_t i = from; i + 1 < count; i++)
            stack::push(cell::is(cells + i, type::refinement) ? &false_cell : &none_cell);
        push_locals({cells, count, false});
        if (trace::on) [[unlikely]] {
            cell_t fn = *fn_in;
            call_t call = resumed_call(&fn, c, name, false);
            trace_call(call, &fn);
        }
        return;
    }
    cell_t fn = *fn_in;
    call_t call = resumed_call(&fn, c, name, cell::is(&fn, type::native) || cell::is(&fn, type::action));
    cell_t local[local_entries];
    std::vector<cell_t> big;
    arg_view_t list = load_list(&fn, local, big);
    int32_t tail_count = tail_count_of(list.cells() + (list.count - 1));
    if (call.native_q) {
        if (tail_count > max_refinements) fire(err::internal_not_done);
        for (int i = 0; i < tail_count; i++) call.refs[i] = -1;
    }
    if (unchecked >= 0) check_type(call, list.cells() + unchecked, static_cast<uint32_t>(unchecked));
    uint32_t i = from;
    for (; i + 1 < list.count && cell::is(list.cells() + i, type::typeset); i++) {
        cell_t e = list.cells()[i];
        if (!fetch(call, &e, i, false)) return;
        check_type(call, &e, i);
    }
    if (call.native_q) {
        if (trace::on) [[unlikely]] trace_call(call, &fn);
        call_entry(cell::type_of(&fn), native::index_of(&fn), call.refs);
        return;
    }
    // The refinements named nowhere: false, and none for each of their arguments.
    for (; i + 1 < list.count; i++)
        stack::push(cell::is(list.cells() + i, type::refinement) ? &false_cell : &none_cell);
    push_locals(list);
    if (trace::on) [[unlikely]] trace_call(call, &fn);
}

void resume_refined(const cell_t* fn_in, code_t& c, const cell_t* name, const uint32_t* positions,
                    uint32_t count, uint32_t from, int32_t unchecked, const int32_t* refs) {
    cell_t fn = *fn_in;
    call_t call = resumed_call(&fn, c, name, true);
    cell_t local[local_entries];
    std::vector<cell_t> big;
    arg_view_t list = load_list(&fn, local, big);
    if (unchecked >= 0) {
        uint32_t at = positions[unchecked];
        check_type(call, list.cells() + at, at);
    }
    for (uint32_t i = from; i < count; i++) {
        cell_t e = list.cells()[positions[i]];
        if (!fetch(call, &e, positions[i], false)) return;
        check_type(call, &e, positions[i]);
    }
    if (trace::on) [[unlikely]] trace_call(call, &fn);
    call_entry(cell::type_of(&fn), native::index_of(&fn), refs);
}

bool call_entry(uint32_t type_id, uint32_t index, const int32_t* refs) {
    if (type_id == type::native) natives::table[index](0, refs);
    else if (type_id == type::routine) routines::call_at(index);
    else actions::table[index](refs);
    return !rt::pending;
}

// ---- running functions ---------------------------------------------------------------------

void call_function(const cell_t* fn, const cell_t* name) {
    check_entry();
    const cell_t* body = alloc::buffer_of(function::more_node(fn))->cells() + function::more_body;
    if (!cell::is(body, type::block)) {
        // A function without a body: its result is none.
        *stack::arguments = none_cell;
        stack::top = stack::arguments + 1;
        return;
    }
    // The function context's values live in the current argument frame while the body runs;
    // the frame record keeps the previous word, so an error unrolling past it puts it back.
    cell_t b = *body;  // copied before anything runs
    alloc::node_t ctx = function::context_of(fn);
    auto run = [&] {
        // A body without prepared code yet runs in the general evaluator: looking for it again
        // would count the first call as a second evaluation and prepare the body at once.
        if (!prepared::run_body(&b, ctx, stack::arguments)) eval_block(&b, true, false);
    };
    auto traced = [&] {
        if (!trace::on) return run();
        cell_t f = *fn, n = name ? *name : cell::none();
        trace::fire(trace::ev_prolog, &b, series::index_of(&b), &n, &f);
        // The epilog is told also when the body is left by an exit or an error.
        auto epilog = [&] {
            if (!trace::on) return;
            uint32_t code = rt::pending;
            rt::pending = 0;
            trace::fire(trace::ev_epilog, &b, series::index_of(&b), &n, &f);
            rt::pending = code;
        };
        try {
            run();
        } catch (...) {
            epilog();
            throw;
        }
        epilog();
    };
    if (trace::available) [[unlikely]] {
        // Library bodies report nothing; the function's own trace bits switch it for its body.
        trace::body_switch on_off(fn->header, (fn->header & cell::library_code_flag) != 0);
        exec_body(ctx, traced);
    } else {
        exec_body(ctx, run);
    }
}

void eval_code(const cell_t* fn_in, code_t& c, const call_site_t& site) {
    check_entry();
    check_depth();
    cell_t fn = *fn_in;
    cell_t* entry_top = stack::top;
    bool infix = site.infix;
    if (infix) {
        // The left operand is in place at the top: it moves up one cell, so that the function
        // is held on the stack below its arguments as in a prefix call (evaluating the other
        // arguments may drop every other reference to it).
        cell_t left = *entry_top;
        stack::push(&fn);
        *stack::top = left;
    } else {
        stack::push(&fn);
    }
    const cell_t* name = site.name;
    cell_t frame_name = (name && cell::is(name, type::word)) ? *name : frame_word(sym.anon);
    call_site_t args = site;
    if (!name) args.name = &frame_name;  // errors name the call <anon>
    uint32_t t = cell::type_of(&fn);
    if (trace::on) [[unlikely]] {
        cell_t n = anon_q(&frame_name) ? fn : frame_name;  // no name: the function
        trace::fire(trace::ev_open, c.node ? &c.block : nullptr, c.pos, nullptr, &n);
    }
    switch (t) {
        case type::native:
        case type::action:
            stack::mark_interp_native(&frame_name);
            eval_arguments(&fn, c, args);
            break;
        case type::function:
            stack::mark_interp_function(&frame_name);
            eval_arguments(&fn, c, args);
            if (rt::pending) return;
            call_function(&fn, args.name);
            break;
        case type::routine:
            stack::mark_interp_function(&frame_name);
            eval_arguments(&fn, c, args);
            if (rt::pending) return;
            routines::call(&fn);
            break;
        default:
            rt::unreachable();
    }
    if (rt::pending) [[unlikely]] return;  // unrolled already
    stack::unwind_last();
    *entry_top = stack::top[-1];
    stack::top = entry_top + 1;
    if (trace::on) [[unlikely]] {
        cell_t n = anon_q(&frame_name) ? fn : frame_name, r = *entry_top;
        trace::fire(trace::ev_return, c.node ? &c.block : nullptr, c.pos, &n, &r);
    }
}

// ---- calls from C++ back into Tul -----------------------------------------------------------

// C++ that runs user code in the middle of its own work (a sort's comparator, the lexer's trace
// callback, the fields of make error!) cannot take part in the pending-code protocol: it would
// go on with its work on frames the exit has unrolled. call_with and eval_callback are its ways
// in. A pending exit leaves them as the exception rt::thrown{code}: the C++ in between unwinds,
// restoring its own state in its destructors, and the expression that led into that C++
// (eval_expression) turns it back into the pending code, which goes on to its target.

void eval_callback(const cell_t* block) {
    eval_block(block, false);
    rt::check_pending();
}

namespace {

// Whether a function with this argument list, called with `count` values, can have its frame
// built directly: its spec begins with `count` arguments, with refinements after them only
// when `refinements`.
bool direct_callable(const arg_list_t& list, int count, bool refinements) {
    const cell_t* entries = list.cells();
    uint32_t n = static_cast<uint32_t>(count);
    if (list.count <= n || (!refinements && list.count != n + 1)) return false;
    for (uint32_t i = 0; i < n; i++)
        if (!cell::is(entries + i, type::typeset)) return false;
    return true;
}

// The frame built straight on the stack: the arguments type-checked as a call's would be, the
// refinements given no value false and their arguments none, then the body run.
cell_t* call_direct(const cell_t* fn, const arg_list_t& list, const cell_t* args, int count, const cell_t* name) {
    cell_t f = *fn, frame_name = *name;
    const cell_t* entries = list.cells();
    uint32_t n = static_cast<uint32_t>(count);
    check_entry();
    check_depth();
    cell_t* slot = stack::push(&f);
    stack::mark_interp_function(&frame_name);
    call_t call;  // for the type check's error message: only the function and its name
    call.fn = &f;
    call.name = &frame_name;
    for (uint32_t i = 0; i < n; i++) {
        stack::push(args + i);
        check_type(call, entries + i, i);
    }
    for (uint32_t i = n; i + 1 < list.count; i++)
        stack::push(cell::is(entries + i, type::refinement) ? &false_cell : &none_cell);
    push_locals({entries, list.count, false});
    call_function(&f, &frame_name);
    rt::check_pending();
    stack::unwind_last();
    *slot = stack::top[-1];
    stack::top = slot + 1;
    return slot;
}

}  // namespace

cell_t* call_with(const cell_t* fn, const cell_t* args, int count, const cell_t* name, int kind) {
    check_entry();
    // Runtime callbacks (comparators, change handlers, scanner and parse callbacks, port
    // actors) are traced when their kind's bit is set in system/state/callbacks/bits; the
    // system's own calls never are.
    bool traced = trace::on && trace::callback_traced(kind);
    // An untraced call of a function taking exactly these values (a sort's comparator, once
    // per comparison) builds its frame directly: the same frame, without the scratch block.
    // Only once its argument list is made: making it allocates, and the values are held on
    // the stack only below.
    arg_list_t list;
    if (!traced && cell::is(fn, type::function) && argument_list_made(fn, &list) &&
        direct_callable(list, count, false)) {
        trace::body_switch switched(cell::no_trace_flag, false);
        cell_t frame_name = name && cell::is(name, type::word) ? *name : frame_word(sym.anon);
        return call_direct(fn, list, args, count, &frame_name);
    }
    // The function, the arguments and the name go on the stack before anything allocates (the
    // caller's cells may be all that keeps them alive), then the arguments into a scratch block
    // that apply-style fetching reads as code.
    cell_t* slot = stack::push(fn);
    cell_t* named = stack::push(name ? name : fn);
    for (int i = 0; i < count; i++) stack::push(args + i);
    alloc::node_t n = alloc::alloc_cells(static_cast<uint32_t>(count > 0 ? count : 1));
    alloc::series_buffer_t* b = alloc::buffer_of(n);
    for (int i = 0; i < count; i++) b->cells()[i] = named[1 + i];
    b->tail = static_cast<uint32_t>(count) * sizeof(cell_t);
    cell_t f = *slot;
    cell_t call_name = *named;
    *named = cell::block(n);  // keeps the scratch block alive
    stack::top = named + 1;
    code_t c = code_of(named);
    if (cell::is(&f, type::op)) f.header = cell::op_wrapped_type(&f);
    trace::body_switch switched(traced ? 0 : cell::no_trace_flag, false);
    eval_code(&f, c, {.name = name ? &call_name : nullptr, .apply_flags = apply_all | apply_literal});
    rt::check_pending();
    *slot = stack::top[-1];
    stack::top = slot + 1;
    return slot;
}

// A function! whose spec begins with `count` arguments, called with these values: its frame is
// built directly, without call_with's scratch block (the trace callback's path, once per event).
// Any other callable goes through call_with, which gives the same frame.
cell_t* call_values(const cell_t* fn, const cell_t* args, int count, const cell_t* name) {
    if (!cell::is(fn, type::function)) return call_with(fn, args, count, name);
    arg_list_t list = argument_list(fn);
    if (!direct_callable(list, count, true)) return call_with(fn, args, count, name);
    return call_direct(fn, list, args, count, name);
}

}  // namespace interpreter
