// Prepared code: blocks decoded once into a compact array of operations, run without
// re-reading the source and without C++ recursion for operands.
//
// The second time a block is evaluated it is prepared: its expressions become operations
// (constants, word reads, stores, integer operators, calls of known arity, the control natives
// with their branches and bodies as ranges of the same array) kept outside the collected heap
// and keyed by the block's node. Prepared code holds node ids and cell copies, never buffer
// addresses. Everything preparation assumed (a word's value, the callee, that an operator
// follows or does not) is checked where the general evaluator would fetch it; a failed check,
// or a change to any block the code was made from, hands evaluation back to the general
// evaluator at the same source position, with every pending step (a call waiting for its
// arguments, an operator for its right operand, a set-word for its value, a loop for its body)
// finished as the general evaluator would finish it. The general evaluator stays the
// definition of evaluation: prepared code only leaves out work whose result it already knows.
//
// Frames: prepared code pushes every call-frame record the general evaluator pushes (calls,
// set-words, the control natives' own frames, loop frames, the evaluation frames of blocks and
// parens), with the same contents; only the fused steps leave some out, where nothing can see
// them. Errors therefore name the same `where`, and `current_code` is written before each
// expression and restored after each block as the general evaluator writes it.
#pragma once
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "datatypes/series.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace prepared {

// TUL_PREPARE=0 in the environment turns preparation off: everything runs in the general
// evaluator (the tests compare the two).
extern bool enabled;
extern uint64_t hand_backs, runs;  // counted for TUL_PREPARE_STATS
// TUL_PREPARE_STATS=2: hand-backs counted by the shape of the source they hand back at too.
extern bool count_shapes;
void note_shape(const cell_t* source, bool infix);

void init();  // reads TUL_PREPARE, registers the collector callback and the change hook
void note_boot_values();  // after each boot source: the control natives' values
may_allocate void build_boot_lists();  // after the boot: their argument lists, the operators'

// eval_block's door: runs the block from prepared code when it has some (preparing it on its
// second evaluation); false when the general evaluator must run it.
may_allocate bool run_block(const cell_t* block, bool chained);
// A function body, its arguments and locals at `locals`, of the context ctx (frame mode: the
// result goes to cell 0 of the function's frame). False: run it in the general evaluator.
may_allocate bool run_body(const cell_t* body, alloc::node_t ctx, cell_t* locals);

// A block changed (or its words were bound anew): every prepared code made from it is
// dropped; a run of it in progress goes on in the general evaluator.
void block_changed(alloc::node_t node);

// A script may hold a triple! from now on (a parse trace callback's rule stack has them).
// any-type! leaves triple! out, and prepared code made until then passed any-type! arguments
// unchecked: all of it is dropped (runs in progress go on in the general evaluator), and code
// made from here on checks them. Until the first such callback no argument pays for it.
void triples_handed_out();

// ---- the representation (shared by the files of prepared code) ----------------------------

// The operations (evaluator/prepared-ops.def says what each does with its operands).
enum opcode : uint8_t {
#define TUL_OP(name, step) op_##name,
#define TUL_MICRO(name)
#include "evaluator/prepared-ops.def"
#undef TUL_OP
#undef TUL_MICRO
    op_count_  // one past the last
};

// How a block's evaluation frame is popped, as eval_block does: its result copied into the
// frame below (chained), or left as it is; a paren's native frame is popped after it.
enum leave_mode : uint8_t { leave_chained, leave_unchained, leave_paren };

// A failure point: where the general evaluator takes over. phase_start: the expression at src
// has not started (its result goes to slot); phase_infix: the expression's value is at slot and
// its infix loop resumes at src. In both cases the value then goes to the construct `owner`.
enum phase : uint8_t { phase_start, phase_infix };
struct fail_t {
    uint8_t phase;
    bool prefix_only;   // the expression stops after its first value (an operator's operand)
    uint32_t block;     // const index of the block cell src is in
    uint32_t src;
    uint32_t slot;      // cell offset from the run's base
    uint32_t owner;     // construct index
};

// Constructs: the steps of the general evaluator that wait for a value (see prepared-resume).
enum construct_kind : uint8_t {
    k_root,     // the prepared block's own statements
    k_paren,    // a paren's statements
    k_arg,      // argument `index` of the call whose callee is at slot (plan p)
    k_infix,    // the right operand of the operator whose left operand is at slot
    k_set,      // the value of the set-word whose frame is at slot
    k_infix_frame,  // the right operand of the operator called at slot (its frame made first)
    k_all,      // an expression of the block of all (counter 0) or any (counter 1): its value
                // at index, tested; the native's frame at frame, its callee copy at slot
    k_case,     // a condition of case's block: its value at index, tested (as k_all)
    k_set_path, // the value of the set-path held at slot (its frame above it); not a block
    k_branch,   // the statements of a branch of if/either/unless
    k_while_cond, k_while_body, k_until_body, k_loop_body, k_repeat_body, k_forever_body,
    k_foreach_body,  // foreach of one word: its word and position below the loop frame
    k_loop_root,  // a prepared loop's own root: its native runs it from its second pass
    k_path_arg,   // argument `index` of a refined call through a path (callee at slot, the
                  // path below it)
    k_case_branch,  // the statements of the block case chose (its value is case's)
};
// A loop's body (break and continue land on it).
inline bool loop_body_q(uint8_t k) {
    return k == k_while_body || k == k_until_body || k == k_loop_body || k == k_repeat_body ||
           k == k_forever_body || k == k_foreach_body;
}
struct construct_t {
    uint8_t kind;
    bool prefix_only;    // of the expression this construct's value starts (or continues)
    uint8_t reg;         // blocks: the register holding the saved current_code
    uint8_t counter;     // loops: their first count register; k_infix: the fast operator
    uint32_t parent;     // the construct that receives the value of this one's expression
    uint32_t slot;       // the expression's slot (calls: the callee copy; set-words: their
                         // frame; operators: the left operand; natives: the callee copy)
    uint32_t index;      // k_arg: the argument; blocks: their base slot
    uint32_t block;      // const index of the block cell the construct's code is in
    uint32_t outer;      // blocks other than root: const index of the enclosing block's cell
    uint32_t after;      // blocks other than root: the position after the native in `outer`
    uint32_t plan;       // k_arg, k_infix: the callee's plan
    uint32_t word;       // const index of the naming word (calls, operators, set-words)
    uint32_t frame;      // branches and loops: the slot of their native's frame
    uint32_t first;      // loop bodies: the op of the next pass
    uint32_t exit;       // loop bodies: the op of the loop's end
    uint32_t body_op;    // while's body: the op its statements start at
    uint32_t cond;       // while's body: const index of the condition block
    uint32_t loop;       // while's condition: its body's construct
};

struct entry_t;

// What a call needs, decoded once from the callee's argument list.
struct plan_t {
    uint8_t kind;        // type::native, type::action or type::function
    uint8_t args;        // mandatory arguments
    uint8_t refinements; // natives and actions: refinement slots (all unused)
    bool any_type;       // every argument takes every type (no checks)
    uint32_t index;      // natives and actions: the table index
    uint32_t fn;         // const index of the callable value
    uint32_t types;      // const index of the first argument typeset
    uint32_t masks;      // index in entry_t::masks of the first argument's accepted types
    uint32_t tail;       // functions: const index of the cells pushed after the arguments
    uint32_t tail_count;
    alloc::node_t ctx;   // functions: the context
    uint32_t body;       // functions: const index of the body (more cell 0, set once made)
    // Functions: the context's node-table slot (alloc::node_slot) and the body's place in the
    // table by node, found once instead of at every call.
    uintptr_t* ctx_slot;
    entry_t** body_state;
    // A call through a path naming refinements (natives and actions): its arguments are the
    // mandatory ones then each refinement's in the path's order; `positions` (index in
    // entry_t::positions) gives each one's place in the argument list, `refs` (in
    // entry_t::refs) the refinement positions the entry reads. no_index: a plain call.
    uint32_t positions = ~0u;
    uint32_t refs = ~0u;
};

struct op_t {
    uint8_t code;
    uint8_t a;
    // Guards on a word's value (calls, inlined natives, operators): where the word's value
    // lives (home_global: at index w of the global values; home_local: index w of the running
    // function's frame when the word is of its context), and the callable it must hold (type
    // t, more block id).
    uint8_t home;
    uint8_t t;
    uint32_t src;   // source position (in the block of the construct the op belongs to)
    uint32_t k;     // const index (word, value)
    uint32_t x;     // operand: index, slot, jump target
    uint32_t y;     // operand: context node, plan
    uint32_t f;     // failure point
    uint32_t z;     // fused operations: the second operation's const; calls: call_header
    uint32_t id;
    uint32_t w;     // guards: the word's index; blocks, parens, set-words: frame_header
};
// The header of the frame record an op pushes, computed once from its naming word, is kept in
// a field the op has no other use for (a wider op_t made the while loop 9% slower in time):
// z for calls and inlined natives, w for blocks, parens and set-words.
inline uint32_t call_header(const op_t* op) { return op->z; }
inline uint32_t frame_header(const op_t* op) { return op->w; }
enum home : uint8_t { home_other, home_global, home_local };

// A step of a loop's micro-program: the fused blocks of its condition and body decoded once
// more, each step with its operands at hand (op_while_fast, op_loop_fast).
struct micro_t {
    uint8_t code;  // micro_code
    uint8_t f;     // operators: the fast operator
    uint8_t t;     // operators: the guard's type
    uint8_t home;  // operators: the guard's home (home_global, home_local)
    uint32_t a;    // loads and stores: the value's index; statement starts and checks: an op
    uint32_t b;    // operators: the guard's index; local loads and stores: the context;
                   // statement starts: the op naming the statement's position
    uint32_t c;    // operators: the guard's more block id
    int32_t n;     // operators: the integer constant or the right word's index; checks: the
                   // word's const index
    uint32_t ctx;  // home_local guards and local right words: the context
};
enum micro_code : uint8_t {
#define TUL_OP(name, step)
#define TUL_MICRO(name) m_##name,
#include "evaluator/prepared-ops.def"
#undef TUL_OP
#undef TUL_MICRO
    m_count_  // one past the last
};
// The names of an operation and of a micro-program's step, as a listing prints them.
const char* op_name(uint8_t code);
const char* micro_name(uint8_t code);

struct entry_t {
    alloc::node_t node = 0;  // the block's node and the index it runs from
    uint32_t start = 0;
    // A prepared loop (the passes of a loop native): its control native (c_while ...) plus 1,
    // and the condition block (while); 0 for a block's code.
    uint8_t loop = 0;
    cell_t cond{};
    bool valid = true;
    // current_code is written: its blocks are not the library's own code (one code is made only
    // from blocks that are all the library's or all not, as the general evaluator decides by
    // block).
    bool track = true;
    uint32_t active = 0;     // runs in progress: an invalid entry is freed when the last ends
    uint32_t regs = 0;       // saved current_code registers
    uint32_t counters = 0;   // loop count registers
    std::vector<op_t> ops;
    std::vector<cell_t> consts;
    std::vector<fail_t> fails;
    std::vector<construct_t> constructs;
    std::vector<plan_t> plans;
    std::vector<uint64_t> masks;
    std::vector<uint32_t> ends;  // by const index of a block cell: its code's end  // argument types accepted, bit by type id (ids stay below 64)
    std::vector<alloc::node_t> blocks;     // every block it was made from (changes drop it)
    std::vector<alloc::node_t> callables;  // the more nodes of callees (their death drops it)
    // Statement starts by (const index of the block, position): rejoining after a hand-back.
    std::vector<uint64_t> stmt_keys;
    std::vector<uint32_t> stmt_ops;
    std::vector<micro_t> micro;  // loops' micro-programs (op_while_fast, op_loop_fast)
    std::vector<uint32_t> positions;  // refined calls: argument places in the list
    std::vector<int32_t> refs;        // refined calls: refinement positions (plan_t::refs)
};

constexpr uint32_t max_regs = 32;
constexpr uint32_t max_counters = 48;
constexpr uint32_t no_op = ~0u;
constexpr alloc::node_t no_context = ~0u;

// A run of prepared code: what the operations and the hand-back share.
struct run_t {
    entry_t* e;
    cell_t* base;         // the stack top when the run started
    cell_t* locals;       // the running function's argument frame, or null
    alloc::node_t fctx;   // its context (no_context: none)
    stack::call_frame_t* fnframe;  // the running function's call-frame record (with locals)
    uintptr_t* gslot;     // the global values' node-table slot (alloc::node_slot)
    bool track;           // current_code is written (outside library code)
    bool chained;
    cell_t saved[max_regs];
    int32_t count[max_counters];  // per loop: the count, the passes made, the loop frame
};

// Near either stack's limit code runs in the general evaluator: the fused steps leave out frames
// and cells it pushes, so an overflow must come from it, at its own step and with its own near
// and where. A run pushes at most what its code's nesting allows (64 expressions, each call of
// up to 32 arguments, 32 blocks, 16 loops) before it starts another run or hands back, so a run
// starts only with that much room on both stacks.
constexpr uint32_t run_room_cells = 2560, run_room_frames = 256;
inline bool room_for_run() {
    return stack::top + run_room_cells < stack::limit && stack::frame_top + run_room_frames < stack::frame_limit;
}

// Makes the prepared code of the block (its node's cells from `start`); null when it cannot.
may_allocate entry_t* prepare(const cell_t* block);
// Code made from here on takes a triple! to be a value an expression may give.
void admit_triples();

// The prepared code to run for a block (prepared on its second evaluation), or null.
// By node, in pages of 2^14 nodes made when a node of theirs is first given a state: a table
// as long as the highest node prepared would be written (and its memory touched) whole.
constexpr uint32_t state_page_bits = 14;
constexpr uint32_t state_page_mask = (1u << state_page_bits) - 1;
extern entry_t** state_pages[(uint64_t{1} << 32) >> state_page_bits];
extern entry_t* const never;  // by node: not to be prepared
may_allocate entry_t* entry_slow(const cell_t* block);
// The place of node n in the table by node, made when missing; null when no room.
entry_t** state_slot(alloc::node_t n);
// entry_for with the block's place in the table found already.
[[gnu::always_inline]] inline entry_t* entry_at(entry_t** slot, const cell_t* block) {
    entry_t* e = *slot;
    if (reinterpret_cast<uintptr_t>(e) > reinterpret_cast<uintptr_t>(never))
        return e->start == series::index_of(block) ? e : nullptr;
    return entry_slow(block);
}
[[gnu::always_inline]] inline entry_t* entry_for(const cell_t* block) {
    alloc::node_t n = series::node_of(block);
    if (entry_t** page = state_pages[n >> state_page_bits]) return entry_at(page + (n & state_page_mask), block);
    return entry_slow(block);
}
// Runs prepared code as eval_block would run its block (chained: the result also goes to cell
// 0 of the current frame); for a function's body, locals is its frame and fctx its context.
may_allocate void run(entry_t* e, bool chained, cell_t* locals, alloc::node_t fctx);

// The passes of a loop native (c_while, c_until, c_loop, c_repeat, c_forever, c_foreach of one
// word: its words, series, body, position and word in frame) from its second
// pass on, in one prepared run, when its blocks have prepared code: its frame (holding its
// arguments) below the loop frame, which is current; loop and repeat: the count and the passes
// made. Ends the loop as the native does (its result in frame cell 0); false: the native goes
// on as it is.
may_allocate bool run_loop(int which, cell_t* frame, int32_t count, int32_t passes);
// Makes a loop's prepared code (its native's arguments in frame).
may_allocate entry_t* prepare_loop(int which, const cell_t* frame);
may_allocate void run_loop_entry(entry_t* e, cell_t* frame, int32_t count, int32_t passes);
// The general evaluator goes on from failure point f: returns the op index to rejoin at, or
// no_op when the run is over (finished or an exit pending).
may_allocate uint32_t hand_back(run_t& r, uint32_t f);
// The same after the pending exit of an operation in construct `owner`: a loop of the run that
// the exit targets goes on; no_op when the exit leaves the run.
may_allocate uint32_t after_exit(run_t& r, uint32_t owner);

// The boundary each expression of the general evaluator is (eval_expression), around the
// steps of prepared code that call into C++: an exit that C++ called back into Tul raised as an
// exception (call_with, eval_callback) becomes the pending code again (false), and a C++
// allocation that failed becomes the language's no-memory error.
template <class F>
inline bool boundary(F&& f) {
    try {
        f();
        return !rt::pending;
    } catch (const rt::thrown& t) {
        if (!rt::exit_code_q(t.code)) throw;
        return false;
    } catch (const std::bad_alloc&) {
        fire(err::internal_no_memory);
    } catch (const std::length_error&) {
        fire(err::internal_no_memory);
    }
}

// Steps the run and the hand-back share.
// A block's evaluation frame popped (leave_mode).
inline void leave_frame(uint8_t mode) {
    if (mode == leave_unchained) {
        stack::unwind_last();
        return;
    }
    stack::return_last();
    if (mode == leave_paren) stack::unwind_last();
}
// A standard operator (its fast number, word and unwrapped value) on an integer at left and
// the right operand at left + 1, as the infix loop's fast path does; false when an exit is
// pending.
may_allocate bool finish_infix(uint32_t fast_op, const cell_t* name, const cell_t* fn, cell_t* left);
// An operator (fast op f) called in op_infix's second layout: its frame (current) made at left,
// the left operand checked at left + 1, the right one at left + 2 checked here, then the call,
// its frame popped and the result at left; false when an exit is pending.
may_allocate bool infix_call(const entry_t& e, uint32_t plan, uint32_t f, const cell_t* name, cell_t* left);
// A set-word's store: the value in its frame (current), the frame popped, the value its result.
may_allocate void finish_set(run_t& r, const cell_t* set_word);

// A path read (op_path_read) at the stack top: the value pushed, true; false with nothing
// changed when the general evaluator must walk it (a step would call, a value of a kind whose
// selection is not plainly a read, an element that is no word, get-word, integer or text).
// get: a get-path (a function met is the value, not called).
may_allocate bool path_read(const cell_t* path, bool get);
// A set-path's store, its value evaluated into the frame named set-path (current) above the
// path held at slot: the walk in set mode, the frame popped, the value at slot. `block` and
// `pos` (the position after the value) are what a trace reports.
may_allocate void set_path_store(const cell_t* path, const cell_t* block, uint32_t pos);

// Table access for the files of prepared code.
void invalidate(entry_t* e);
void free_entry(entry_t* e);
// A run ended: an entry dropped meanwhile is freed with its last run.
inline void release(entry_t* e) {
    if (--e->active == 0 && !e->valid) [[unlikely]] free_entry(e);
}
// The boot values of the control natives (0 until note_boot_values), and of reduce (whose call
// of a block of words and constants is one step).
enum control : uint8_t {
    c_if, c_unless, c_either, c_while, c_until, c_loop, c_repeat, c_forever, c_return, c_exit,
    c_break, c_continue, c_all, c_any, c_case, c_reduce, c_count,
    // foreach's passes run prepared from its native only (run_loop): its calls are not inlined,
    // so it has no boot value.
    c_foreach = c_count
};
// A loop native's frame: its body's cell, and where its loop frame starts (foreach keeps its
// position and word between the two).
inline uint32_t loop_body_at(int which) {
    return which == c_while || which == c_loop ? 1 : which == c_repeat || which == c_foreach ? 2 : 0;
}
inline uint32_t loop_base(int which) { return which == c_foreach ? 5 : loop_body_at(which) + 1; }
extern cell_t boot_native[c_count];

}  // namespace prepared
