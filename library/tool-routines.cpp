// The routines the debugging tools (library/tools.tul) are built on: the evaluator's tracing
// state and the running calls.
#include "library/tool-routines.h"

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/none.h"
#include "evaluator/routines.h"
#include "evaluator/trace.h"
#include "runtime/stack.h"

namespace tool_routines {

namespace {

// tracing?: whether the code that called it is being traced now (library bodies switch the
// events off for themselves, not for the code they were called from).
void tracing_q(cell_t* args) { args[0] = cell::logic(trace::tracing_q()); }

// system-tracing-switch: `trace on/off` for the code the calling library function returns to.
void tracing_switch(cell_t* args) {
    trace::switch_user(!cell::is(args, type::none) && !(cell::is(args, type::logic) && !logic::get(&args[0])));
    args[0] = cell::unset();
}

// collect-calls: every named call frame, newest first, as its word and the caller's argument
// base. Blocks' evaluation frames and anonymous calls are not listed, nor the bottom record.
void collect_calls(cell_t* args) {
    cell_t blk = args[0];
    for (stack::call_frame_t* f = stack::frame_top - 1; f > stack::frame_bottom; f--) {
        uint32_t s = f->symbol();
        if (s == 0 || s == stack::body_symbol || s == stack::anon_symbol) continue;
        uint32_t caller = f->caller_base;
        // The word as its frame names it, bound where that context has it, else globally.
        alloc::node_t ctx = f->name_context;
        int32_t i = ctx ? context::find_word(context::cell_of(ctx), static_cast<int32_t>(s), false) : -1;
        cell_t w = i >= 0 ? cell::word(s, ctx, static_cast<uint32_t>(i)) : cell::word(s, context::global);
        block::append_cell(&blk, &w);  // may move buffers: f is an index into a fixed array
        cell_t n = cell::integer(static_cast<int32_t>(caller));
        block::append_cell(&blk, &n);
    }
}

}  // namespace

void init() {
    routines::add({"tracing?", "", tracing_q, type::logic});
    routines::add({"collect-calls", "blk [block!]", collect_calls});
    routines::add({"system-tracing-switch", "value [logic!]", tracing_switch});
}

}  // namespace tool_routines
