// The value stack and the call-frame stack: two fixed arrays that never move, so C++ may keep
// cell pointers into them. Every push and pop is a few stores and one bound check.
#include "runtime/stack.h"

#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/throw.h"

namespace stack {

namespace {
cell_t value_area[value_stack_cells + value_reserve];
call_frame_t frame_area[call_frame_records + frame_reserve];
int reserves_open = 0;

// The context! cell of a context node: the first cell of its series.
cell_t* context_cell(uint32_t node) { return alloc::buffer_of(node)->cells(); }

// Puts back the values pointer a function frame saved (recursion: the outer call sees its own
// arguments again).
inline void restore(const call_frame_t* f) {
    if (f->function_context) context_cell(f->function_context)->w2 = f->saved_values;
}

void mark_roots();

[[noreturn]] void overflow() {
    if (reserves_open) rt::fatal(19);  // the reserve is used up as well
    reserve_scope room;
    cycle::reset();
    fire(err::internal_stack_overflow);
}
}  // namespace

cell_t* bottom = value_area;
cell_t* top = value_area;
cell_t* arguments = value_area;
cell_t* limit = value_area + value_stack_cells;
call_frame_t* frame_bottom = frame_area;
call_frame_t* frame_top = frame_area;
call_frame_t* frame_limit = frame_area + call_frame_records;
call_frame_t* saved_frame = nullptr;
uint32_t body_symbol = 0;
uint32_t named_catch_symbol = 0;
uint32_t user_floor = 0;
uint32_t anon_symbol = 0;
uint32_t not_found_symbol = 0;
uint32_t self_symbol = 0;

void init() {
    top = arguments = bottom;
    frame_top = frame_bottom;
    saved_frame = nullptr;
    static bool registered = false;
    if (!registered) {
        collector::add_mark_callback(mark_roots);
        registered = true;
    }
}

// ---- raw access ----------------------------------------------------------------------------


void pop(int n) { top = (top - bottom < n) ? bottom : top - n; }
cell_t* reset() { return top = arguments; }
void set_last(const cell_t* value) { copy_cell(value, arguments); }
cell_t* top_value() { return top == bottom ? bottom : top - 1; }

// ---- pushing frames ------------------------------------------------------------------------

void overflow_values() {
    top--;  // the cell push_slot was about to give
    overflow();
}

void overflow_frames() { overflow(); }

reserve_scope::reserve_scope() {
    if (reserves_open++ == 0) {
        limit = value_area + value_stack_cells + value_reserve;
        frame_limit = frame_area + call_frame_records + frame_reserve;
    }
}

reserve_scope::~reserve_scope() {
    if (--reserves_open == 0) {
        limit = value_area + value_stack_cells;
        frame_limit = frame_area + call_frame_records;
    }
}

// ---- flags and queries ---------------------------------------------------------------------

void set_return_flag(bool flag) {
    if (frame_top == frame_bottom) return;
    if (flag) frame_top[-1].header |= return_target_bit;
    else frame_top[-1].header &= ~return_target_bit;
}
void set_interpreted() {
    if (frame_top > frame_bottom) frame_top[-1].header |= interpreted_bit;
}

namespace {
inline bool named(uint32_t sym) { return sym != 0 && sym != body_symbol && sym != anon_symbol; }
}  // namespace

cell_t* caller_word() {
    static cell_t word;
    call_frame_t* f = saved_frame ? saved_frame : frame_top;
    saved_frame = nullptr;
    while (f > frame_bottom) {
        --f;
        // A catch/name frame's symbol only marks its kind: the engine's guarded calls make one
        // too, and its name is no word the user wrote.
        if (named(f->symbol()) && f->symbol() != named_catch_symbol) {
            word = cell::word(f->symbol(), f->name_context);
            return &word;
        }
    }
    word = cell::word(not_found_symbol);
    return &word;
}

// ---- popping frames ------------------------------------------------------------------------

// ---- unrolling -----------------------------------------------------------------------------

namespace {
// The argument base a frame made current when it was pushed: the caller base of the record
// above it, or the current one when it is the topmost record of `end`.
cell_t* own_base(const call_frame_t* f, const call_frame_t* end) {
    return f + 1 < end ? at_index(f[1].caller_base) : arguments;
}
}  // namespace

void unroll(uint32_t kind, bool keep_q) {
    call_frame_t* t0 = frame_top;
    if (frame_top == frame_bottom) return;
    uint32_t k;
    do {
        call_frame_t* f = --frame_top;
        k = f->kind();
        if (k == function) restore(f);
    } while (frame_top > frame_bottom && k != kind && k != try_all);
    if (keep_q) frame_top++;
    if (frame_top == t0) {
        top = arguments + 1;
    } else if (frame_top == frame_bottom) {
        arguments = top = bottom;
    } else {
        top = arguments + 1;
        arguments = at_index(frame_top->caller_base);
    }
    if (!keep_q) frame_top++;
}

void unroll_to(uint32_t depth_) {
    call_frame_t* end = frame_bottom + depth_;
    while (frame_top > end) {
        call_frame_t* f = --frame_top;
        if (f->kind() == function) restore(f);
    }
}

// ---- exits ---------------------------------------------------------------------------------

bool unroll_to_try() {
    cell_t* saved_top = top;
    unroll(try_, false);
    call_frame_t* matched = --frame_top;
    top = saved_top;
    uint32_t k = matched->kind();
    return k == try_ || k == try_all;
}

namespace {
// The walk of break, continue, return and throw: the nearest record below `from` that `hit`
// accepts, or null when a try-all frame or the frame bottom comes first.
template <class Hit>
call_frame_t* find_target(call_frame_t* from, Hit hit) {
    for (call_frame_t* f = from; f > frame_bottom;) {
        --f;
        if (f->kind() == try_all) return nullptr;
        if (hit(f)) return f;
    }
    return nullptr;
}

// Drops every record above the target, restoring the function contexts they changed, makes
// the target's own argument frame current and empties it.
void land_on(call_frame_t* target, call_frame_t* end) {
    cell_t* base = own_base(target, end);
    for (call_frame_t* f = end; f > target + 1;) {
        --f;
        if (f->kind() == function) restore(f);
    }
    frame_top = target + 1;
    arguments = top = base;
}
}  // namespace

void throw_break(bool has_value, bool continue_q) {
    call_frame_t* end = frame_top;
    call_frame_t* from = frame_top > frame_bottom ? frame_top - 1 : frame_top;
    call_frame_t* target = find_target(from, [](call_frame_t* f) { return f->kind() == loop; });
    if (!target) fire(continue_q ? err::throw_continue : err::throw_break);
    cell_t value = *arguments;
    land_on(target, end);
    *push_slot() = (has_value && !continue_q) ? value : cell::unset();
    rt::pending = continue_q ? rt::code_continue : rt::code_break;
}

void throw_return(bool return_q, bool no_own_frame) {
    call_frame_t* end = frame_top;
    call_frame_t* from = (!no_own_frame && frame_top > frame_bottom) ? frame_top - 1 : frame_top;
    call_frame_t* target =
        find_target(from, [](call_frame_t* f) { return (f->header & return_target_bit) != 0; });
    if (!target) fire(err::throw_return);
    cell_t value = *arguments;
    land_on(target, end);
    *push_slot() = return_q ? value : cell::unset();
    rt::pending = return_q ? rt::code_return : rt::code_exit;
}

void throw_value(uint32_t code) {
    call_frame_t* end = frame_top;
    call_frame_t* from = frame_top > frame_bottom ? frame_top - 1 : frame_top;
    if (!saved_frame) saved_frame = from;  // a following error names the throwing call
    // An unnamed throw lands only on an unnamed catch: a catch/name further out would refuse it,
    // and a try between them must see the missing catch as the error it is.
    bool unnamed = !cell::is(arguments + 1, type::word);
    call_frame_t* target = find_target(from, [unnamed](call_frame_t* f) {
        return f->kind() == catch_ && !(unnamed && named_catch_symbol && f->symbol() == named_catch_symbol);
    });
    if (!target) {
        cell_t value = *arguments;
        fire(err::throw_throw, &value);
    }
    cell_t value = arguments[0], name = arguments[1];
    saved_frame = nullptr;  // caught: no error follows to consume it, and it would go stale
    land_on(target, end);
    push(&value);
    push(&name);
    rt::pending = code;
}

// ---- collector and traces ------------------------------------------------------------------

namespace {
void mark_roots() {
    collector::mark_cells(bottom, top);
    mark_frames();
}
}  // namespace

void mark_frames() {
    for (call_frame_t* f = frame_bottom; f < frame_top; f++) {
        if (f->name_context) {
            if (self_symbol && f->symbol() == self_symbol) collector::mark_node(f->name_context);
            else collector::mark_context(f->name_context);
        }
        if (f->function_context) {
            collector::mark_context(f->function_context);
            if (f->saved_values && !cell::context_stack_held_q(context_cell(f->function_context)))
                collector::mark_node(f->saved_values);
        } else if (f->kind() == eval && f->saved_values) {
            collector::mark_node(f->saved_values);  // the block being evaluated
        }
    }
}

namespace {
bool listed(int level, const call_frame_t* f) {
    if (!named(f->symbol())) return false;
    if (level > 1) return true;
    uint32_t ctx = f->name_context ? f->name_context : hooks::global_context();
    if (!hooks::value_of_symbol || !ctx) return false;
    const cell_t* v = hooks::value_of_symbol(ctx, f->symbol());
    return v && cell::is(v, type::function);
}
}  // namespace

void collect_frame_names(int level, cell_t* block, call_frame_t* end) {
    // The records up to the position of the throw: unrolled by now, but still in place.
    for (uint32_t i = user_floor; frame_bottom + i < end && i < call_frame_records; i++) {
        call_frame_t* f = frame_bottom + i;
        if (!listed(level, f)) continue;
        cell_t w = cell::word(f->symbol(), hooks::global_context());
        *alloc::block_tail_cell(block) = w;
    }
}

void trace_symbols(int level, uint32_t end_index, void (*each)(uint32_t, void*), void* data) {
    for (uint32_t i = user_floor; i < end_index && i < call_frame_records; i++)
        if (listed(level, frame_bottom + i)) each(frame_bottom[i].symbol(), data);
}

cell_t* call_argument(int n) {
    static cell_t result;
    result = cell::word(stack::anon_symbol);
    cell_t name = *stack::caller_word();
    uint32_t ctx = name.w1 ? name.w1 : hooks::global_context();
    if (!ctx || !hooks::value_of_symbol || name.w2 == stack::not_found_symbol) return &result;
    const cell_t* fn = hooks::value_of_symbol(ctx, name.w2);
    if (!fn) return &result;
    switch (cell::type_of(fn)) {
        case type::function: case type::action: case type::native: case type::op: case type::routine:
            break;
        default:
            return &result;
    }
    alloc::series_buffer_t* b = alloc::buffer_of(fn->w2);
    for (cell_t* c = b->head_cell(); c < b->tail_cell(); c++) {
        switch (cell::type_of(c)) {
            case type::word: case type::lit_word: case type::get_word: case type::refinement:
                if (n-- == 0) {
                    result = *c;
                    return &result;
                }
                break;
            default:
                break;
        }
    }
    return &result;
}


}  // namespace stack
