// The value stack and the call-frame stack.
//
// Argument frames live on one fixed array of 20000 cells: cell 0 of the current frame
// (stack::arguments) holds the first argument and receives the result. Every call also pushes a
// five-word call-frame record on a second fixed array (12000 records). Both arrays never move,
// so C++ may keep cell pointers into them; cells store positions as indexes from stack::bottom.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/throw.h"

namespace stack {

// Kinds (bits 24-27 of a frame header) and header bits.
enum kind : uint32_t {
    function = 1, native = 2, try_ = 4, try_all = 5, catch_ = 6, eval = 7, loop = 8, kind9 = 9
};
constexpr uint32_t frame_symbol_mask = 0xFFFFFF;
constexpr uint32_t kind_shift = 24;
constexpr uint32_t return_target_bit = 1u << 28;
constexpr uint32_t interpreted_bit = 1u << 31;

struct call_frame_t {
    uint32_t header;          // symbol id in bits 0-23, kind in 24-27, flags above
    uint32_t caller_base;     // the caller's argument base, as a cell index from bottom
    uint32_t name_context;    // context node of the naming word
    uint32_t function_context;  // node, or 0
    // Function frames: the function context's values before the call, or 0. Evaluation
    // frames: the node of the block being evaluated, which the collector keeps alive while the
    // frame lives (the code may drop every other reference to it).
    uint32_t saved_values;
    uint32_t symbol() const { return header & frame_symbol_mask; }
    uint32_t kind() const { return (header >> kind_shift) & 0xF; }
};
static_assert(sizeof(call_frame_t) == 20);

constexpr uint32_t value_stack_cells = 20000;
constexpr uint32_t call_frame_records = 12000;
// Room beyond each stack's limit that only raising and reporting an error may use, so that an
// overflow (or an error raised near the limit) is raised and reported above the live cells,
// never over them.
constexpr uint32_t value_reserve = 1000;
constexpr uint32_t frame_reserve = 100;

extern cell_t* bottom;
extern cell_t* top;        // next free cell
extern cell_t* arguments;  // base of the current argument frame
extern cell_t* limit;
extern call_frame_t* frame_bottom;
extern call_frame_t* frame_top;  // next free record
extern call_frame_t* frame_limit;

void init();
// Symbols the frames are named with, set by the run-time words (datatypes/words.cpp).
extern uint32_t body_symbol;  // `<body>`: names evaluation frames of blocks
extern uint32_t user_floor;  // frames below this index are the console's own: traces omit them
extern uint32_t named_catch_symbol;  // `<named-catch>`: a catch/name frame (unnamed throws pass it)
extern uint32_t anon_symbol;  // `<anon>`: names anonymous functions
extern uint32_t not_found_symbol;  // `<not-found>`: caller_word() past the frame bottom
extern call_frame_t* saved_frame;  // position caller_word() starts below, or null
extern uint32_t self_symbol;       // frames named `self` keep a cell series as name context


// Raw access. push_slot raises internal stack-overflow when the stack is full (the cell it
// would have given is not taken, so nothing below it is touched).
[[noreturn]] void overflow_values();
[[noreturn]] void overflow_frames();

// While one lives, both stacks may grow into their reserves (error::raise and fire hold one).
// Running out of a reserve too ends the process with the fatal stack error: the error could
// not even be made.
class reserve_scope {
public:
    reserve_scope();
    ~reserve_scope();
    reserve_scope(const reserve_scope&) = delete;
    reserve_scope& operator=(const reserve_scope&) = delete;
};
inline cell_t* push_slot() {
    cell_t* c = top++;
    if (top >= limit) [[unlikely]] overflow_values();
    return c;
}
inline cell_t* push(const cell_t* value) {
    *top = *value;  // top < limit always holds: the cell is in the buffer
    return push_slot();
}
void pop(int n);
cell_t* reset();         // top := arguments
void set_last(const cell_t* value);
cell_t* top_value();
inline uint32_t index_of(const cell_t* c) { return static_cast<uint32_t>(c - bottom); }
inline cell_t* at_index(uint32_t i) { return bottom + i; }

// Pushing frames. The record of a call whose header (the naming symbol and the kind bits) and
// naming context are known already (prepared code computes the header once).
inline call_frame_t* push_frame(uint32_t header, uint32_t name_context) {
    if (frame_top >= frame_limit) [[unlikely]] overflow_frames();
    call_frame_t* f = frame_top++;
    f->header = header;
    f->caller_base = index_of(arguments);
    f->name_context = name_context;
    f->function_context = 0;
    f->saved_values = 0;
    arguments = top;
    return f;
}
// `word` names the call (its w1 context, w2 symbol), or nullptr for none.
inline void push_frame(const cell_t* word, uint32_t header_bits) {
    push_frame((word ? (word->w2 & frame_symbol_mask) : 0) | header_bits, word ? word->w1 : 0);
}
inline void mark_native(const cell_t* word) { push_frame(word, native << kind_shift); }
inline void mark_try(const cell_t* word) { push_frame(word, try_ << kind_shift); }
inline void mark_try_all(const cell_t* word) { push_frame(word, try_all << kind_shift); }
inline void mark_catch(const cell_t* word) { push_frame(word, catch_ << kind_shift); }
inline void mark_loop(const cell_t* word) { push_frame(word, loop << kind_shift); }
inline void mark_eval(const cell_t* word, uint32_t code_node = 0) {
    push_frame(word, (eval << kind_shift) | interpreted_bit);
    frame_top[-1].saved_values = code_node;
}
inline void mark_interp_native(const cell_t* word) {
    push_frame(word, (native << kind_shift) | interpreted_bit);
}
inline void mark_interp_function(const cell_t* word) {
    push_frame(word, (function << kind_shift) | interpreted_bit);
}

void set_return_flag(bool flag);
void set_interpreted();
cell_t* caller_word();  // the `where` of raised errors
// The word of argument n of the current call, as its spec names it (`<anon>` when the caller
// is not a function or has no such argument): the arg of expect-arg errors. Valid until the
// next call.
cell_t* call_argument(int n);
inline uint32_t frame_index(const call_frame_t* f) { return static_cast<uint32_t>(f - frame_bottom); }
inline uint32_t depth() { return static_cast<uint32_t>(frame_top - frame_bottom); }

// Popping frames.
inline void unwind_last() {
    call_frame_t* f = --frame_top;
    top = arguments + 1;
    arguments = at_index(f->caller_base);
}
inline void return_last() {
    cell_t* result = arguments;
    unwind_last();
    *arguments = *result;
}
void unroll(uint32_t kind, bool keep);

// The exits. An error is a C++ exception (rt::thrown{rt::code_error}) with the error pushed on
// the value stack (error::raise); break, continue, return, exit and throw unroll the call
// frames to their target, leave their value in the target's argument frame, set rt::pending
// and return: the caller returns at once, without popping frames (they are gone already), up
// to the native that catches the code and clears rt::pending. With no target they raise their
// throw error.
//
// The unroll of an error, with at least one frame pushed: drops the frames down to the nearest
// try frame (or the bottom one) and that frame too; whether a try frame was found.
bool unroll_to_try();
void throw_break(bool has_value, bool continue_q);
void throw_return(bool return_q, bool no_own_frame);
void throw_value(uint32_t code);
// Catching an error: the frames above `depth` are dropped (their function contexts restored),
// as an unroll would; for C++ that catches rt::thrown at a known frame depth.
void unroll_to(uint32_t depth);

// Collector hook and error traces.
void mark_frames();
may_allocate void collect_frame_names(int level, cell_t* block, call_frame_t* end);
// The names of the trace "*** Stack: " line: symbols of the named frames below `end`, chosen as
// collect_frame_names chooses them.
void trace_symbols(int level, uint32_t end_index, void (*each)(uint32_t symbol, void* data),
                   void* data);

// A try frame for C++ code: runs fn(); an error raised inside is caught, copied to *error
// (when given) and answered false, with both stacks back where they were. Other exits pass.
template <class F>
bool attempt(F&& fn, cell_t* error = nullptr) {
    cell_t* saved_args = arguments;
    cell_t* saved_top = top;
    uint32_t saved_depth = depth();
    mark_try(nullptr);
    try {
        fn();
    } catch (const rt::thrown& t) {
        if (t.code != rt::code_error) throw;
        if (error) *error = *top_value();
        unroll_to(saved_depth);
        arguments = saved_args;
        top = saved_top;
        rt::pending = 0;
        return false;
    }
    if (rt::pending) return true;  // break, return ... landed on their own target
    unroll_to(saved_depth);
    arguments = saved_args;
    top = saved_top;
    return true;
}

}  // namespace stack
