// The interpreter: evaluation of blocks expression by expression, calls of natives, actions,
// functions and routines, and path evaluation.
//
// Results live on the value stack (runtime/stack.h): an expression's result is one new cell on
// top of the current argument frame; in frame mode (eval_block chained, eval_next without sub)
// it is then copied into cell 0 of the current frame.
//
// Code positions: a code_t names a block by its buffer node and a cell index, so a position
// stays valid when the collector moves the buffer; `at()` re-derives the address.
//
// Non-local exits: break, continue, return, exit and throw set rt::pending after unrolling the
// call frames to their target. Every routine here returns at once when rt::pending is set after
// a step, without touching the stacks; the native or function that owns the target clears it.
// Errors are C++ exceptions (rt::thrown).
#pragma once
#include <csignal>
#include <cstdint>

#include "datatypes/none.h"
#include "runtime/cell.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"

namespace interpreter {

// A position in code: cells [pos, end) of the series behind `node`, counted from the start of
// its buffer (as a block's index is).
//
// The code may change the block it runs from (clear, remove, take), and nothing past a block's
// tail is kept alive by the collector: every test for more code (done, has) reads the block's
// tail as it is now, so evaluation never fetches a cell past it, whatever ran since the last
// step. `end` only ever narrows that (apply's one-value limit).
struct code_t {
    alloc::node_t node = 0;  // 0: no code (nothing to fetch arguments from)
    uint32_t pos = 0;
    uint32_t end = 0;
    cell_t block{};  // the block! (or paren!) value that holds the code, for errors and near
    // The buffer as last derived, good while alloc::moved_epoch still equals epoch.
    mutable alloc::series_buffer_t* buf = nullptr;
    mutable uint64_t epoch = ~uint64_t{0};
    alloc::series_buffer_t* buffer() const {
        if (epoch != alloc::moved_epoch) [[unlikely]] {
            buf = alloc::buffer_of(node);
            epoch = alloc::moved_epoch;
        }
        return buf;
    }
    cell_t* cells() const { return buffer()->cells(); }
    cell_t* at() const { return cells() + pos; }
    // Whether the cell k after the position is code still there (the tail as it is now).
    bool has(uint32_t k) const {
        return pos + k < end && (pos + k) * sizeof(cell_t) < buffer()->tail;
    }
    bool done() const { return !has(0); }
};

// Apply flags of eval_code (the `apply` native).
enum apply_flag : int { apply_all = 1, apply_normal = 2, apply_safer = 4 };

// The block (or paren) and index of the expression being evaluated; errors copy it into `near`.
// A block of the library's own code (alloc::flag_library) leaves it alone while it runs, so an
// error raised there names the user's expression that called into the library; every other
// block moves it, also one the library runs for the user (a function, an actor, a `do` block).
extern cell_t current_code;

void init();

// A code position over a block! or paren! value from its index to its tail.
code_t code_of(const cell_t* block);

// Evaluates every expression of the block; the last result is left as one new cell on the
// caller's frame, and with chained also copied into the caller's cell 0. look_prepared false:
// the caller has looked for the block's prepared code already (which counts as an evaluation).
may_allocate void eval_block(const cell_t* block, bool chained, bool look_prepared = true);
// One expression at c.pos (then the infix loop unless prefix_only); advances c.pos.
// passive: a function value is the result, not called.
may_allocate void eval_expression(code_t& c, bool prefix_only, bool passive);
// One expression inside a native frame named <body>: sub = false copies the result into the
// caller's cell 0, sub = true leaves it as one new cell on the caller's frame.
may_allocate void eval_next(code_t& c, bool sub);

// Where a call comes from; every field may be left out.
struct call_site_t {
    const cell_t* caller = nullptr;  // the path (or value) the call came from
    const cell_t* name = nullptr;    // the naming word (or path element)
    int32_t path_pos = -1;  // caller is a path: index of its first element after the name (the
                            // refinements)
    int apply_flags = 0;    // apply_flag bits (the `apply` native)
    bool infix = false;     // an operator's call: the left operand is on the stack already
};

// Calls a native!, action!, function! or routine! value with arguments from c; the result is
// left as one new cell on the current frame (where the stack top was).
may_allocate void eval_code(const cell_t* fn, code_t& c, const call_site_t& site = {});
// Runs a function! whose arguments are in the current frame; the result is in cell 0.
may_allocate void call_function(const cell_t* fn, const cell_t* name);

// Path evaluation: selects step by step; in eval mode calls a function met on the way with
// arguments from c (which may be empty); in get mode returns it; set mode stores the current
// frame's cell 0 (and a function met on the way is an error in get and set mode).
enum class path_mode { eval, get, set };
may_allocate void eval_path(const cell_t* path, code_t& c, path_mode mode, bool case_);

// Calls from C++ back into Tul (calls.cpp says why there are only these):
// calls fn with the given arguments (already values), pushing the result as one new cell on the
// current frame; name: the word naming the call's frame, or nullptr for <anon>; kind: which
// runtime callback it is (hooks::callback), untraced for the system's own calls;
may_allocate cell_t* call_with(const cell_t* fn, const cell_t* args, int count, const cell_t* name = nullptr,
                               int kind = hooks::callback::untraced);
// the same for a function! value called with its leading arguments, faster (the trace callback);
may_allocate cell_t* call_values(const cell_t* fn, const cell_t* args, int count, const cell_t* name);
// evaluates a block, its result pushed as one new cell on the current frame.
// A pending exit leaves both as the exception rt::thrown{code} (rt::exit_code_q), which the
// expression that led into the C++ turns back into the pending code. C++ that owns a frame such
// an exit may target (a loop or catch of its own) must evaluate through eval_block instead.
may_allocate void eval_callback(const cell_t* block);

// Makes a native's, action's, function's, routine's or operator's argument list now (nothing for
// any other value, or when it is made): its types are what its spec's type words hold at this
// moment. Otherwise the first call makes it, from what they hold then.
may_allocate void make_argument_list(const cell_t* fn);

// Evaluates the value as a one-value expression (do of a single value, reduce of a non-block):
// passive, so a function value is returned, not called. The result is pushed.
may_allocate void eval_value(const cell_t* value);

// Stack-depth guard: raises internal stack-overflow long before the C stack ends. Inline: every
// call and block evaluation makes the test.
extern volatile uintptr_t stack_floor;  // the lowest C stack address evaluation may reach
// The guard failed: a halt was asked for, or the stack is too deep (raises stack-overflow).
void depth_guard_failed();
// Ctrl-C while code runs: the signal handler asks for a halt, which raises the floor so that the
// next guard test (every call and block evaluation) fails and runs the halt handler there, where
// an exit may leave. Async-signal-safe; false when no handler is set or a halt is waiting.
extern void (*halt_handler)();
bool request_halt();
// A halt asked for that no evaluation took is dropped (the text UI ends its loop instead).
void cancel_halt();
extern volatile sig_atomic_t halt_asked;
// The test of a loop pass that makes no call (prepared code): a halt asked for is taken there.
void halt_guard_failed();
inline void check_halt() {
    if (halt_asked) [[unlikely]] halt_guard_failed();
}
#if TUL_FUZZ_HOOKS
// The fuzzer's step budget: every call and block evaluation spends a step, and a script with
// none left stops as quit stops it (nothing in Tul catches that), so random code never hangs.
extern int64_t steps_left;
[[noreturn]] void out_of_steps();
#endif
inline void check_depth() {
#if TUL_FUZZ_HOOKS
    if (--steps_left < 0) [[unlikely]] out_of_steps();
#endif
    char here;
    if (reinterpret_cast<uintptr_t>(&here) < stack_floor) [[unlikely]] depth_guard_failed();
}

// Truth rule: false only for none! and logic! false (unset! counts as true).
inline bool truthy(const cell_t* v) {
    uint32_t t = cell::type_of(v);
    if (t == type::none) return false;
    if (t == type::logic) return logic::get(v);
    return true;
}
// As truthy, raising script no-return for unset! (either, while, until, case).
bool true_q(const cell_t* v);

}  // namespace interpreter
