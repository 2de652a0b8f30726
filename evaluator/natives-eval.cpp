// Evaluation and word natives: do, switch, case, get, set, value?, unset, in, bind, context?.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/action-words.h"
#include "evaluator/interp-internal.h"
#include "evaluator/iterators.h"
#include "evaluator/lexer.h"
#include "evaluator/natives.h"
#include "evaluator/trace.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "evaluator/support.h"
#include "runtime/throw.h"
#include "datatypes/words.h"

namespace natives {

namespace {

const cell_t unset_cell = cell::unset();
const cell_t none_cell = cell::none();


// Moves the value on top of the stack into cell 0 and keeps only it.
inline uint32_t result_from_top() {
    *arg(0) = stack::top[-1];
    stack::top = arg(1);
    return 0;
}

// Evaluates the whole block, or, when next_ref names an argument, just one expression, and then
// sets the word in that argument to the position after it. Shared by blocks and by code loaded
// from a string.
uint32_t do_block(const cell_t* block, int32_t next_ref) {
    if (next_ref < 0) {
        cell_t b = *block;
        interpreter::eval_block(&b, true);
        return rt::pending;
    }
    interpreter::code_t c = interpreter::code_of(block);
    // At the end of the block there is nothing to evaluate; an unset is pushed so that the steps
    // below still find a result on top of the stack.
    if (c.done()) {
        *stack::push_slot() = unset_cell;
    } else {
        interpreter::eval_next(c, true);
        if (rt::pending) return rt::pending;
    }
    // The remainder is the same block at a later index, not a copy. For [10 20] the first
    // expression moves c.pos from 0 to 1, so the word receives the block positioned at 20. For a
    // string source this is the loaded block, not the string.
    cell_t rest = c.block;
    series::set_index(&rest, c.pos);
    cell_t* result = stack::top - 1;
    natives::set_word(arg(next_ref), &rest);
    *arg(0) = *result;
    stack::top = arg(1);
    return 0;
}

// A field of an object held by a global word; null when either is missing.
const cell_t* global_field(const char* object_name, const char* field) {
    // Both names are searched at each call instead of being remembered, so an object defined or
    // replaced in the meantime is found. A negative index from find_word means the word is
    // missing.
    cell_t w = interpreter::frame_word(symbol::make(object_name));
    int32_t i = context::find_word(context::cell_of(context::global), word::symbol_of(&w), true);
    const cell_t* obj = i >= 0 ? context::value_at(context::global, i) : nullptr;
    if (!obj || !cell::is(obj, type::object)) return nullptr;
    cell_t f = interpreter::frame_word(symbol::make(field));
    alloc::node_t ctx = object::context_of(obj);
    int32_t j = context::find_word(context::cell_of(ctx), word::symbol_of(&f), true);
    return j >= 0 ? context::value_at(ctx, j) : nullptr;
}

}  // namespace

uint32_t do_entry(int, const int32_t* refs) {
    // refs: /expand /args /next /trace
    if (refs[3] >= 0) [[unlikely]] {
        // The callback stays on this frame, which keeps it alive while the trace runs.
        int32_t inner[4] = {refs[0], refs[1], refs[2], -1};
        if (!trace::start(arg(refs[3]))) {
            // One traced evaluation at a time: a do/trace inside one runs without events.
            trace::body_switch untraced(cell::no_trace_flag, false);
            return do_entry(0, inner);
        }
        uint32_t code;
        try {
            code = do_entry(0, inner);
        } catch (...) {
            trace::stop_in_flight();  // the end event, also when an error leaves the traced code
            throw;
        }
        // Covers a normal finish as well as a pending code, which comes back as a return value and
        // not as an exception.
        trace::stop();
        return code;
    }
    // Other types pass by here, so for them /expand changes nothing.
    if (refs[0] >= 0 && (cell::is(arg(0), type::block) || cell::is(arg(0), type::paren))) {
        // /expand: the preprocessor rewrites the code in place, with no job.
        const cell_t* expand = global_field("preprocessor", "expand");
        // Without a preprocessor function in the global context the request is refused, instead of
        // running unexpanded code.
        if (!expand || !cell::is(expand, type::function)) fire(err::internal_not_done);
        cell_t args[2] = {*arg(0), none_cell};
        interpreter::call_with(expand, args, 2);
        if (rt::pending) return rt::pending;
    }
    // Read after the expansion, and kept as a copy because the evaluation below overwrites cell 0
    // with its result.
    cell_t value = *arg(0);
    switch (cell::type_of(&value)) {
        case type::block:
        case type::paren:
        case type::hash:
            return do_block(&value, refs[2]);
        case type::string: {
            // The loaded code is written to a stack slot of this frame, then handled like a block
            // argument, /next included.
            cell_t* dst = stack::push_slot();
            *dst = none_cell;
            lexer::scan_string(dst, &value, -1);
            cell_t code = *dst;
            return do_block(&code, refs[2]);
        }
        case type::path: {
            // An empty code position is passed because nothing follows the path here that it could
            // take arguments from.
            interpreter::code_t none_code;
            interpreter::eval_path(&value, none_code, interpreter::path_mode::eval, false);
            if (rt::pending) return rt::pending;
            return result_from_top();
        }
        case type::file:
        case type::url: {
            // Scripts run through the library's do-file, once it exists.
            cell_t w = interpreter::frame_word(symbol::make("do-file"));
            int32_t i = context::find_word(context::cell_of(context::global), word::symbol_of(&w), true);
            const cell_t* f = i >= 0 ? context::value_at(context::global, i) : nullptr;
            if (!f || !cell::is(f, type::function)) fire(err::internal_not_done);
            // do-file takes the script, a trace callback (none here) and the /args value.
            cell_t args[3] = {value, none_cell, refs[1] >= 0 ? *arg(refs[1]) : none_cell};
            interpreter::call_with(f, args, 3);
            return result_from_top();
        }
        case type::error:
            error::raise(arg(0));
        default:
            interpreter::eval_value(&value);
            if (rt::pending) return rt::pending;
            return result_from_top();
    }
}

uint32_t switch_entry(int, const int32_t* refs) {
    // Leaves the selected value on top of the stack. A block there is the branch to run; anything
    // else counts as no match, which falls back to the default block in refs[0] if given, and to
    // none otherwise.
    compiled::switch_select(true, true);
    cell_t found = stack::top[-1];
    if (cell::is(&found, type::block)) {
        interpreter::eval_block(&found, true);
        return rt::pending;
    }
    if (refs[0] >= 0) {
        cell_t d = *arg(refs[0]);
        interpreter::eval_block(&d, true);
        return rt::pending;
    }
    none::box();
    return 0;
}

uint32_t case_entry(int, const int32_t* refs) {
    bool all = refs[0] >= 0;
    interpreter::code_t c = interpreter::code_of(arg(0));
    if (c.done()) {
        none::box();
        return 0;
    }
    // Conditions and values are evaluated in a frame of their own, which case_rest closes. The
    // code position was taken from the argument before this.
    cell_t name = interpreter::frame_word(interpreter::sym.anon);
    stack::mark_interp_native(&name);
    // case_rest expects a condition's value already on the stack, so the first one is evaluated
    // here.
    interpreter::eval_next(c, true);
    if (rt::pending) return rt::pending;
    return case_rest(c, all);
}

// case's loop from a condition's value on top of the stack (c just after the condition) to its
// end, shared with prepared code that hands a case back in the middle.
uint32_t case_rest(interpreter::code_t& c, bool all) {
    cell_t result = none_cell;
    for (;;) {
        // The block ended right after a condition, so there is no value to go with it: that is an
        // error whether the condition holds or not.
        if (c.done()) {
            cell_t w = interpreter::frame_word(interpreter::sym.case_);
            fire(err::script_need_value, &w);
        }
        // The slot is released first and read just after; that works because nothing is pushed in
        // between.
        stack::top--;
        if (interpreter::true_q(stack::top)) {
            // A literal block is run and its last value taken. Anything else is evaluated as one
            // expression, which may span several cells.
            if (cell::is(c.at(), type::block)) {
                cell_t b = *c.at();
                c.pos++;
                interpreter::eval_block(&b, false);
            } else {
                interpreter::eval_next(c, true);
            }
            if (rt::pending) return rt::pending;
            result = stack::top[-1];
            stack::top--;
            // Without /all the first true condition decides. With /all the loop goes on and each
            // later result replaces this one.
            if (!all) break;
        } else {
            // Skips exactly one cell without evaluating it, so the value after a false condition
            // should be a single cell, normally a block. After false, the cells 1 + 2 would leave
            // + to be read as the next condition.
            c.pos++;
            // A false condition clears earlier results: with /all, [true [1] false [2]] sets 1,
            // then none, and gives none.
            result = none_cell;
        }
        if (c.done()) break;
        interpreter::eval_next(c, true);
        if (rt::pending) return rt::pending;
    }
    // Empties the inner frame so that the result is its one value, which return_last then hands to
    // the native's own frame.
    stack::reset();
    stack::push(&result);
    stack::return_last();
    return 0;
}

uint32_t get_entry(int, const int32_t* refs) {
    bool any = refs[0] >= 0, case_ = refs[1] >= 0;
    cell_t v = *arg(0);
    uint32_t t = cell::type_of(&v);
    if (interpreter::any_path_q(t)) {
        interpreter::code_t none_code;
        interpreter::eval_path(&v, none_code, interpreter::path_mode::get, case_);
        return result_from_top();
    }
    if (t == type::object) {
        // The values come from the type's own reflect action; if the type has no such action, the
        // request is refused.
        auto reflect = datatype::slot_of<slot::reflect>(t, act::reflect);
        if (!reflect) fire(err::internal_not_done);
        cell_t* r = reflect(arg(0), words::values);
        *arg(0) = *r;
        stack::top = arg(1);
        return 0;
    }
    const cell_t* value = context::get(&v);
    // An unset word is an error unless /any allows it; the error names the word.
    if (!any && cell::is(value, type::unset)) fire(err::script_no_value, &v);
    *arg(0) = *value;
    stack::top = arg(1);
    return 0;
}


uint32_t set_entry(int, const int32_t* refs) {
    bool any = refs[0] >= 0, case_ = refs[1] >= 0, only = refs[2] >= 0, some = refs[3] >= 0;
    // Both cells are copied because the branches below open frames and write to the stack. The
    // copy of the value is also the result in each branch, even when the target is a block or an
    // object.
    cell_t target = *arg(0), value = *arg(1);
    uint32_t t = cell::type_of(&target);
    // Refused before the target is touched, so a failed set changes nothing.
    if (!any && cell::is(&value, type::unset)) fire(err::script_need_value, &target);
    if (interpreter::any_path_q(t)) {
        cell_t name = interpreter::frame_word(interpreter::sym.anon);
        stack::mark_interp_native(&name);
        // In set mode the path evaluation takes the new value from the stack, inside a frame
        // opened for it. Afterwards that frame is cut to one cell and dropped, as the result comes
        // from the copy.
        stack::push(&value);
        interpreter::code_t none_code;
        interpreter::eval_path(&target, none_code, interpreter::path_mode::set, case_);
        stack::top = stack::arguments + 1;
        stack::unwind_last();
    } else if (t == type::block) {
        cell_t name = interpreter::frame_word(interpreter::sym.anon);
        stack::mark_interp_native(&name);
        // The value is spread over as many words as the target block holds from here; the three
        // refinement flags decide how unset, block and none values are treated.
        foreach_set_words(&target, &value, block::length(&target), any, only, some);
        stack::reset();
        stack::unwind_last();
    } else if (t == type::object) {
        object::set_many(&target, &value, any, only, some);
    } else if (!interpreter::fast_set(&target, &value)) {
        // A word of an object (its change handler runs), an unresolved one, or no context.
        context::set(&target, &value);
    }
    *arg(0) = value;
    stack::top = arg(1);
    return 0;
}

uint32_t value_q_entry(int, const int32_t*) {
    const cell_t* v = arg(0);
    bool set;
    if (word::plain_word_q(v)) {
        alloc::node_t ctx = word::context_of(v);
        int32_t i = word::index_of(v);
        // A negative index means the word has a context but no resolved slot yet, so it is
        // searched by symbol. The index found is used for this call and not stored in the word.
        if (ctx && i < 0) i = context::find_word(context::cell_of(ctx), word::symbol_of(v), true);
        // No context and no matching slot both give null, which counts as having no value; no
        // error is raised.
        const cell_t* value = (ctx && i >= 0) ? context::value_at(ctx, i) : nullptr;
        set = value && !cell::is(value, type::unset);
    } else {
        // Anything but a plain word is judged as it stands.
        set = !cell::is(v, type::unset);
    }
    *arg(0) = cell::logic(set);
    stack::top = arg(1);
    return 0;
}

uint32_t unset_entry(int, const int32_t*) {
    cell_t target = *arg(0);
    if (cell::is(&target, type::word)) {
        context::set(&target, &unset_cell);
    } else {
        uint32_t n = static_cast<uint32_t>(block::length(&target));
        for (uint32_t i = 0; i < n; i++) {
            // Offsets count from the block's position: a block standing at index 2 has its first
            // word in cell 2.
            uint32_t at = series::index_of(&target) + i;
            // The buffer is looked up again for each word and the word copied out, because setting
            // a word may run a change handler, and a pointer kept across it could be stale.
            cell_t w = alloc::buffer_of(series::node_of(&target))->cells()[at];
            // Items that aren't plain words are skipped without an error.
            if (cell::is(&w, type::word)) context::set(&w, &unset_cell);
        }
    }
    *arg(0) = unset_cell;
    stack::top = arg(1);
    return 0;
}

namespace {

// The context node named by an `in` or `bind` argument.
alloc::node_t context_from(const cell_t* v) {
    uint32_t t = cell::type_of(v);
    if (t == type::native || t == type::action) return native::context_of(v);
    if (t == type::op) {
        // An op! wraps another callable, and the wrapped type tells where its context is kept. An
        // op! over neither kind falls through to the last line.
        uint32_t wrapped = cell::op_wrapped_type(v);
        if (wrapped == type::native || wrapped == type::action) return native::context_of(v);
    }
    if (object::object_cell_q(v)) return object::context_of(v);
    // A word may have no context, so the result can be null; both callers test for that.
    if (word::word_cell_q(v)) return word::context_of(v);
    return function::context_of(v);  // function!, routine!, an op! of either
}

}  // namespace

uint32_t in_entry(int, const int32_t*) {
    alloc::node_t ctx = context_from(arg(0));
    cell_t w = *arg(1);
    // A null context and a missing word both end as -1, and so as none.
    int32_t i = ctx ? context::find_word(context::cell_of(ctx), word::symbol_of(&w), true) : -1;
    if (i < 0) {
        none::box();
        return 0;
    }
    // Replaces just the type bits, so any other kind of word given comes back as a plain word!.
    // This works on a copy, and the context and index are then set as a pair, since an index has
    // meaning only in its own context.
    w.header = (w.header & ~cell::type_mask) | type::word;
    word::set_context(&w, ctx);
    word::set_index(&w, i);
    *arg(0) = w;
    stack::top = arg(1);
    return 0;
}

uint32_t bind_entry(int, const int32_t* refs) {
    alloc::node_t ctx = context_from(arg(1));
    if (!ctx) fire(err::script_invalid_arg, arg(1));
    // Tells bind_block that the target is an object, as opposed to a function or a word's context.
    bool self = cell::is(arg(1), type::object);
    if (cell::is(arg(0), type::block)) {
        // With the refinement a clone takes the place of the argument before any binding, so the
        // caller's block keeps its words. Without it the caller's own block is rebound.
        if (refs[0] >= 0) {
            cell_t* copy = block::clone(arg(0), true, true);
            *arg(0) = *copy;
        }
        context::bind_block(arg(0), context::cell_of(ctx), self);
    } else {
        // A word is rebound directly in cell 0, which is also where the result is expected.
        context::bind_word(context::cell_of(ctx), arg(0));
    }
    stack::top = arg(1);
    return 0;
}

uint32_t context_q_entry(int, const int32_t*) {
    alloc::node_t ctx = word::context_of(arg(0));
    const cell_t* owner = ctx ? context::owner_of(ctx) : nullptr;
    // A word without a context, a context without an owner and an unset owner all give none.
    if (!owner || cell::is(owner, type::unset)) none::box();
    else *arg(0) = *owner;
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
