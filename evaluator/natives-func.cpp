// Function makers and apply.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "evaluator/top-level.h"
#include "evaluator/interp-internal.h"
#include "evaluator/natives.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace natives {

namespace {

void clamp_head(cell_t* b) {
    alloc::series_buffer_t* buffer = alloc::buffer_of(series::node_of(b));
    int32_t total = static_cast<int32_t>(buffer->tail / sizeof(cell_t));
    if (static_cast<int32_t>(series::index_of(b)) > total)
        series::set_index(b, static_cast<uint32_t>(total));
}

// func on the spec in cell 0 and the body in cell 1: the new function becomes cell 0.
uint32_t make_function() {
    clamp_head(arg(0));
    clamp_head(arg(1));
    uint32_t flags = function::validate_spec(arg(0));
    if (boot::library_q) flags |= cell::library_code_flag;
    function::push(arg(0), arg(1), {.flags = flags});
    *arg(0) = stack::top[-1];
    stack::top = arg(1);
    return 0;
}

}  // namespace

uint32_t func_entry(int, const int32_t*) { return make_function(); }

uint32_t function_entry(int, const int32_t*) {
    clamp_head(arg(0));
    cell_t* copy = block::clone(arg(0), false, false);
    *arg(0) = *copy;
    stack::top = arg(2);
    function::collect_words(arg(0), arg(1));
    stack::top = arg(2);
    return make_function();
}

uint32_t does_entry(int, const int32_t*) {
    *arg(1) = *arg(0);
    stack::top = arg(2);
    block::make_at(arg(0), 1);
    return make_function();
}

uint32_t has_entry(int, const int32_t*) {
    clamp_head(arg(0));
    cell_t* copy = block::clone(arg(0), false, false);
    *arg(0) = *copy;
    stack::top = arg(2);
    cell_t local = *words::ref::local;
    block::insert_cell(arg(0), &local, false, true);
    stack::top = arg(2);
    return make_function();
}

uint32_t apply_entry(int, const int32_t* refs) {
    // func [word! path! any-function!], args [block!]; refs: /all /safer
    cell_t f = *arg(0);
    uint32_t t = cell::type_of(&f);
    cell_t fn;
    cell_t name = interpreter::frame_word(interpreter::sym.applied);
    cell_t path = cell::none();
    int32_t path_pos = -1;
    if (word::word_or_refinement_q(t) || interpreter::any_path_q(t)) {
        cell_t head = f;
        if (interpreter::any_path_q(t)) {
            path = f;
            cell::set_type(&path, type::path);
            head = alloc::buffer_of(series::node_of(&f))->cells()[series::index_of(&f)];
            path_pos = static_cast<int32_t>(series::index_of(&f) + 1);
        }
        if (!word::word_or_refinement_q(cell::type_of(&head))) fire(err::script_invalid_arg, &f);
        fn = *context::get(&head);
        name = head;
        cell::set_type(&name, type::word);
    } else {
        fn = f;
    }
    uint32_t ft = cell::type_of(&fn);
    if (ft == type::op) {
        fn.header = cell::op_wrapped_type(&fn);
        ft = cell::type_of(&fn);
    }
    if (!interpreter::callable_q(ft)) fire(err::script_invalid_arg, &f);
    int flags = refs[0] >= 0 ? interpreter::apply_all : interpreter::apply_normal;
    if (refs[1] >= 0) flags |= interpreter::apply_safer;
    stack::set_interpreted();
    interpreter::code_t c = interpreter::code_of(arg(1));
    interpreter::eval_code(&fn, c, {.caller = path_pos >= 0 ? &path : nullptr, .name = &name,
                                    .path_pos = path_pos, .apply_flags = flags});
    if (rt::pending) return rt::pending;
    *arg(0) = stack::top[-1];
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
