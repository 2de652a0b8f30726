// Shared by the interpreter's files: frame names, symbols, the argument list and small helpers.
#pragma once
#include <cstdint>

#include "datatypes/callable-text.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/word.h"
#include "evaluator/fast-paths.h"
#include "evaluator/interpreter.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace interpreter {

// Symbols the interpreter names frames and recognises words with (set by init).
struct symbols_t {
    uint32_t body, anon, set_path, applied, local, return_, system, system_global, try_, case_;
};
extern symbols_t sym;

// apply flag of C++ callers: the values in the code are the arguments themselves.
constexpr int apply_literal = 8;

// Every evaluation entry: no exit code may be pending. One that is means a caller missed its
// check after a step and would run code past a break, return or throw (the debug build stops).
inline void check_entry() { TUL_ASSERT(rt::pending == rt::code_none); }

// An unbound word! of the symbol, for naming call frames.
inline cell_t frame_word(uint32_t symbol) { return cell::word(symbol); }

inline bool callable_q(uint32_t t) {
    return t == type::native || t == type::action || t == type::function || t == type::routine;
}
inline bool any_path_q(uint32_t t) {
    return t == type::path || t == type::lit_path || t == type::set_path || t == type::get_path;
}

// The argument list of a callable (built on first use and kept in its more block, cell 1): a
// block whose entry i matches index i of the function's context:
//   typeset!  an argument; its header holds its kind (cell::arg_normal, arg_get, arg_lit)
//   refinement!  a refinement; for natives and actions w3 holds its ordinal (1, 2, ...)
//   integer!  last: the /local count (functions) or the refinement count (natives, actions);
//             w3: for functions, the none cells that follow the locals, one for each context
//             word the spec no longer names (an edited spec)
// A `return:` set-word and its type block take no entry, so positions stay aligned with the
// context even when `return:` precedes a refinement.
using cell::arg_kind_mask;
using cell::arg_normal;
using cell::arg_get;
using cell::arg_lit;

// The list's entries, read by what they mean.
inline int32_t refinement_ordinal(const cell_t* entry) { return word::index_of(entry); }
inline int32_t tail_count_of(const cell_t* last) { return integer::get(last); }
inline uint32_t unnamed_words_of(const cell_t* last) { return integer::spare_of(last); }

struct arg_list_t {
    alloc::node_t node;  // the list block's buffer node
    uint32_t count;      // entries, the final integer! included
    cell_t* cells() const { return alloc::buffer_of(node)->cells(); }
};
may_allocate arg_list_t argument_list(const cell_t* fn);
// The list when it is made already: nothing allocates. False when it is not.
bool argument_list_made(const cell_t* fn, arg_list_t* list);
// The n-th argument or refinement word of the callable's spec (for error messages).
cell_t spec_word(const cell_t* fn, uint32_t n);
// The context that names the callable's arguments: the function's own, or for natives and
// actions the argument context in more cell 0.
alloc::node_t argument_context(const cell_t* fn);

// Fetches the arguments of fn from c into the current frame and, for natives and actions,
// calls the entry. site.path_pos >= 0: refinements are the elements of site.caller (a path)
// from that index. site.name names the call in errors.
may_allocate void eval_arguments(const cell_t* fn, code_t& c, const call_site_t& site);

// The value cell of a bound, resolved word, or nullptr when the common case does not apply
// (unresolved index, a function context with no running call): the caller then goes through
// context::get, which raises the proper error.
// The global context's node and its values block's node (neither changes once made).
extern alloc::node_t global_ctx, global_values;
// The global values' cell 0, re-derived when buffers moved (see alloc::moved_epoch).
extern cell_t* global_cells;
extern uint64_t global_cells_epoch;
inline cell_t* global_values_cells() {
    if (global_cells_epoch != alloc::moved_epoch) [[unlikely]] {
        global_cells = alloc::buffer_of(global_values)->cells();
        global_cells_epoch = alloc::moved_epoch;
    }
    return global_cells;
}

inline const cell_t* fast_value(const cell_t* word) {
    int32_t index = word::index_of(word);
    alloc::node_t ctx = word::context_of(word);
    if (index < 0 || !ctx) return nullptr;
    if (ctx == global_ctx) return global_values_cells() + index;
    const cell_t* cc = alloc::buffer_of(ctx)->cells();
    uint32_t values = context::values_of(cc);
    if (!values) return nullptr;
    if (cell::context_stack_held_q(cc)) return stack::bottom + (values - 1) + index;
    return alloc::buffer_of(values)->cells() + index;
}

// Sets a bound, resolved word of a function or global context (not an object's, whose fields
// have change handlers) without a call; false when the common case does not apply.
inline bool fast_set(const cell_t* word, const cell_t* value) {
    int32_t index = word::index_of(word);
    alloc::node_t ctx = word::context_of(word);
    if (index < 0 || !ctx) return false;
    if (ctx == global_ctx) {
        cell_t* slot = global_values_cells() + index;
        *slot = *value;
        slot->header &= ~cell::new_line_flag;
        return true;
    }
    const cell_t* cc = alloc::buffer_of(ctx)->cells();
    uint32_t values = context::values_of(cc);
    if (!values || cell::context_kind(cc) == context::object_kind) return false;
    cell_t* slot = cell::context_stack_held_q(cc) ? stack::bottom + (values - 1) + index
                                              : alloc::buffer_of(values)->cells() + index;
    *slot = *value;
    slot->header &= ~cell::new_line_flag;
    return true;
}

// Runs a function's body in its frame (current, holding its arguments and locals): points the
// function's context at the frame, makes the frame a return target, runs `body()` (which leaves
// the result in cell 0), then puts the context back and takes a return or exit that landed on
// the frame. Break, continue and throw pass on (the frame is gone already).
// Its two halves, for prepared code that runs a body without recursing: what the end needs.
struct body_state_t {
    stack::call_frame_t* frame;  // records never move
    uintptr_t* ctx_slot;         // the context's node-table slot (alloc::node_slot)
    alloc::node_t ctx;
    uint32_t saved;
};
inline body_state_t enter_body(alloc::node_t ctx, uintptr_t* ctx_slot) {
    body_state_t s{stack::frame_top - 1, ctx_slot, ctx, 0};
    cell_t* ctx_cell = alloc::slot_cells(s.ctx_slot);  // no allocation until the body runs
    s.saved = context::values_of(ctx_cell);
    s.frame->function_context = ctx;
    s.frame->saved_values = s.saved;
    // stack-held: 1 + the cell index
    context::set_values(ctx_cell, stack::index_of(stack::arguments) + 1);
    s.frame->header |= stack::return_target_bit;
    return s;
}
inline body_state_t enter_body(alloc::node_t ctx) { return enter_body(ctx, alloc::node_slot(ctx)); }
inline void leave_body(const body_state_t& s) {
    context::set_values(alloc::slot_cells(s.ctx_slot), s.saved);
    if (rt::pending == rt::code_return || rt::pending == rt::code_exit) {
        rt::pending = 0;  // the value is in the frame's cell 0 already
        s.frame->header &= ~stack::return_target_bit;
        s.frame->function_context = 0;
        stack::top = stack::arguments + 1;
        return;
    }
    if (rt::pending) return;
    s.frame->header &= ~stack::return_target_bit;
    s.frame->function_context = 0;
}
template <class Body>
inline void exec_body(alloc::node_t ctx, Body body) {
    body_state_t s = enter_body(ctx);
    body();
    leave_body(s);
}

// Calls the entry of a native! or action! (by type and table index) on the current frame;
// false when an exit is pending after it.
may_allocate bool call_entry(uint32_t type_id, uint32_t index, const int32_t* refs);

// Records the operators the boot sources made, for the integer fast path (after the boot).
void note_standard_operators();

// Integer operators without a call: the operator is one the boot sources made (checked by its
// more block, so a redefined operator takes the ordinary call), both operands are integers and
// the result is an integer. An overflow, a zero divisor or any other case takes the ordinary
// call, which gives the same result or raises the error.
enum fast_op : int { fast_none, fast_add, fast_subtract, fast_multiply, fast_remainder,
                     fast_equal, fast_not_equal, fast_lesser, fast_greater, fast_lesser_eq,
                     fast_greater_eq, fast_count };
// The operator values the boot sources made (unset: not made), by fast operator.
extern cell_t standard_ops[fast_count];
// The fast operator of a standard operator's value, else fast_none.
int fast_op_of(const cell_t* op);

// The integer result of x op y in *out; false when the ordinary call must decide.
inline bool fast_compute(int f, int64_t x, int64_t y, cell_t* out) {
    // Through the fast entries' integer cases (math code 0 add, 1 subtract, 2 multiply;
    // comparison code 0 equal, 1 not-equal, 3 lesser, 4 lesser-or-equal, 5 greater, 6
    // greater-or-equal); the remainder is the operators' own.
    int32_t a = static_cast<int32_t>(x), b = static_cast<int32_t>(y), v;
    switch (f) {
        case fast_add:
            if (!actions::int_math(0, a, b, &v)) return false;
            break;
        case fast_subtract:
            if (!actions::int_math(1, a, b, &v)) return false;
            break;
        case fast_multiply:
            if (!actions::int_math(2, a, b, &v)) return false;
            break;
        case fast_remainder:
            if (b == 0 || b == -1) return false;
            v = a % b;
            break;
        case fast_equal: *out = cell::logic(actions::int_compare(0, a, b)); return true;
        case fast_not_equal: *out = cell::logic(actions::int_compare(1, a, b)); return true;
        case fast_lesser: *out = cell::logic(actions::int_compare(3, a, b)); return true;
        case fast_greater: *out = cell::logic(actions::int_compare(5, a, b)); return true;
        case fast_lesser_eq: *out = cell::logic(actions::int_compare(4, a, b)); return true;
        default: *out = cell::logic(actions::int_compare(6, a, b)); return true;
    }
    *out = cell::integer(v);
    return true;
}

// Calls the operator (a native or action of two arguments) on the operands already evaluated
// at left and left + 1, with the checks the ordinary call makes; the result at left.
may_allocate void call_evaluated(const cell_t* fn, const cell_t* name, cell_t* left);

// The infix loop of an expression whose value so far is at entry_top (the top cell): every
// operator that follows at c takes it as its left operand.
may_allocate void infix_loop(code_t& c, cell_t* entry_top);

// The rest of a call from code whose frame (current) holds its first `from` arguments, argument
// `unchecked` among them not yet type-checked (-1: none): fetches the others as eval_arguments
// does for a call with no refinements named, then calls a native or action, or pushes a
// function's refinement and local cells (the caller then runs call_function).
may_allocate void resume_arguments(const cell_t* fn, code_t& c, const cell_t* name, uint32_t from,
                                   int32_t unchecked);
// The same for a native's or action's call through a path naming refinements, whose `count`
// arguments (of normal kind) are at list places `positions` in the frame's order: fetches
// them from `from` on, then calls the entry with the refinement positions `refs`.
may_allocate void resume_refined(const cell_t* fn, code_t& c, const cell_t* name, const uint32_t* positions,
                                 uint32_t count, uint32_t from, int32_t unchecked, const int32_t* refs);

}  // namespace interpreter
