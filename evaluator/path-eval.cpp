// Path evaluation: each step is the parent type's path selection (action slot 7).
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "evaluator/action-words.h"
#include "evaluator/interp-internal.h"
#include "evaluator/trace.h"
#include "runtime/raise.h"
#include "runtime/throw.h"

namespace interpreter {

namespace {

const cell_t none_cell = cell::none();

uint32_t length_of(const cell_t* p) {
    uint32_t n = alloc::buffer_of(series::node_of(p))->tail / sizeof(cell_t);
    uint32_t head = series::index_of(p);
    return n > head ? n - head : 0;
}
cell_t element_at(const cell_t* p, uint32_t i) {
    return alloc::buffer_of(series::node_of(p))->cells()[series::index_of(p) + i];
}

// A path's own events: the path is their code and the element's index their position (out of
// line: the traced walk is the rare one).
[[gnu::noinline, gnu::cold]] void trace_step(uint32_t event, const cell_t* path, uint32_t i,
                                             const cell_t* value) {
    cell_t p = *path, v = *value;
    trace::fire(event, &p, series::index_of(&p) + i, nullptr, &v);
}
[[gnu::noinline, gnu::cold]] void trace_enter(const cell_t* path) {
    cell_t p = *path;
    trace::fire(trace::ev_enter, &p, series::index_of(&p), nullptr, nullptr);
    if (length_of(&p) == 0) return;  // the callback may have emptied it
    cell_t head = element_at(&p, 0);
    trace::fire(trace::ev_fetch, &p, series::index_of(&p), nullptr, &head);
}
[[gnu::noinline, gnu::cold]] void trace_exit(const cell_t* path, const cell_t* result) {
    cell_t p = *path, r = *result;
    uint32_t tail = alloc::buffer_of(series::node_of(&p))->tail / sizeof(cell_t);
    trace::fire(trace::ev_exit, &p, tail, nullptr, &r);
}

// The selector an element stands for: a get-word's value, a paren's result, else the element.
// False when the paren left with an exit.
inline bool selector_of(const cell_t* path, cell_t* element, cell_t* selector, uint32_t& len) {
    uint32_t et = cell::type_of(element);
    if (et == type::get_word) {
        *selector = *context::get(element);
    } else if (et == type::paren) {
        eval_block(element, false);
        if (rt::pending) return false;
        *selector = stack::top[-1];
        stack::top--;
        len = length_of(path);  // the paren may have changed the path
    } else {
        *selector = *element;
    }
    return true;
}

// The element a call found on the path is named by, as the selection left it: an object's
// selection binds a word element to the object, so the frame's word refers to the function
// from the first walk on, as on the next ones. (A get-word or paren element names it as it is.)
cell_t bound_element(const cell_t* path, uint32_t i, const cell_t& element) {
    if (!cell::is(&element, type::word) || i >= length_of(path)) return element;
    cell_t now = element_at(path, i);
    if (!cell::is(&now, type::word) || word::symbol_of(&now) != word::symbol_of(&element)) return element;
    return now;
}

bool notify_q(const cell_t* gparent) {
    uint32_t t = cell::type_of(gparent);
    if (t == type::object) return object::events_of(gparent) != 0;
    return t == type::block || t == type::paren || t == type::hash || any_path_q(t);
}

}  // namespace

namespace {
// Values whose fields a set-path changes inside the cell itself.
bool held_in_cell_q(uint32_t t) {
    return t == type::time || t == type::date || t == type::pair || t == type::point2D ||
           t == type::point3D || t == type::tuple || t == type::event;
}

// A call met on the path: its result is moved down over the held path.
void call_on_path(cell_t* entry_top, const cell_t* fn, code_t& c, const cell_t* path,
                  const cell_t* name, uint32_t refinements_at) {
    cell_t f = *fn;
    stack::top = entry_top + 1;
    eval_code(&f, c, {.caller = path, .name = name, .path_pos = static_cast<int32_t>(refinements_at)});
    if (rt::pending) return;
    *entry_top = stack::top[-1];
    stack::top = entry_top + 1;
}

// The walk, built twice: the untraced one (tracing off at its start) has no event sites at all,
// so a path costs nothing more while no trace runs, and never reports half of its events
// (a trace switched on by a paren inside it starts with the next path). The traced one tests
// the switch at each site, as the callback or a paren may turn the events off.
template <bool traced>
void walk(const cell_t* path_in, code_t& c, path_mode mode, bool case_) {
    bool set = mode == path_mode::set, get = mode == path_mode::get;
    cell_t* entry_top = stack::top;
    // The path stays on the stack while its parens and calls run: they may drop every other
    // reference to it.
    cell_t path = *stack::push(path_in);
    uint32_t len = length_of(&path);
    if (traced && trace::on) {
        trace_enter(&path);
        len = length_of(&path);  // the callback may change the path
    }
    if (len == 0) fire(err::script_empty_path);
    cell_t head = element_at(&path, 0);
    if (!cell::is(&head, type::word)) fire(err::script_word_first, &path);
    const cell_t* v = context::get(&head);
    uint32_t t = cell::type_of(v);
    cell_t gparent = none_cell;
    alloc::node_t ctx = word::context_of(&head);
    if (ctx && ctx != context::global) {
        const cell_t* owner = context::owner_of(ctx);
        if (!cell::is(owner, type::object)) gparent = *owner;
    }
    if (callable_q(t)) {
        if (set) fire(err::script_invalid_path_set, &path);
        if (get) fire(err::script_invalid_path_get, &path);
        call_on_path(entry_top, v, c, &path, &head, series::index_of(&path) + 1);
        if (traced && trace::on && !rt::pending) trace_exit(&path, entry_top);
        return;
    }
    if (t == type::unset) fire(err::script_unset_path, &path, &head);
    if (traced && trace::on) {
        trace_step(trace::ev_push, &path, 0, v);
        v = context::get(&head);  // the callback may have set the word
        len = length_of(&path);
    }
    // The parent lives on the stack, so selections that allocate cannot lose it.
    cell_t* parent = stack::push(v);
    cell_t prev = head;
    for (uint32_t i = 1; i < len; i++) {
        cell_t element = element_at(&path, i);
        cell_t selector;
        if (traced && trace::on) {
            trace_step(trace::ev_fetch, &path, i, &element);
            if (i >= (len = length_of(&path))) break;  // the callback shortened the path
            element = element_at(&path, i);
            if (!selector_of(&path, &element, &selector, len)) return;
            trace_step(trace::ev_push, &path, i, &selector);
            len = length_of(&path);
        } else if (!selector_of(&path, &element, &selector, len)) {
            return;
        }
        if (cell::is(parent, type::unset)) fire(err::script_invalid_path, &path, &element);
        bool last = i + 1 == len;
        cell_t value = (set && last) ? *stack::arguments : none_cell;
        bool notify = set && last && i >= 2 && notify_q(&gparent);
        cell_t* stack_value = stack::push(&value);
        cell_t* stack_selector = stack::push(&selector);
        cell_t* stack_gparent = stack::push(&gparent);
        cell_t* stack_prev = stack::push(&prev);
        cell_t* r = actions::eval_path_value(
            parent, stack_selector,
            {.value = (set && last) ? stack_value : nullptr, .path = &path, .gparent = stack_gparent,
             .prev_element = stack_prev, .index = static_cast<int>(i), .case_ = case_, .get = get,
             .tail = last, .notify = notify});
        cell_t next = *r;
        if (set && last && held_in_cell_q(cell::type_of(parent))) {
            // The field was written into a copy of the value: store the copy where it came from.
            cell_t changed = *parent;
            if (i == 1) {
                context::set(&head, &changed);
            } else {
                cell_t* at = stack::push(&changed);
                actions::eval_path_value(stack_gparent, stack_prev,
                                         {.value = at, .path = &path, .index = static_cast<int>(i - 1),
                                          .case_ = case_, .tail = true});
            }
        }
        stack::top = parent + 1;
        if (!get && !set && callable_q(cell::type_of(&next))) {
            cell_t name = bound_element(&path, i, element);
            call_on_path(entry_top, &next, c, &path, &name, series::index_of(&path) + i + 1);
            if (traced && trace::on && !rt::pending) trace_exit(&path, entry_top);
            return;
        }
        gparent = *parent;
        *parent = next;
        prev = element;
    }
    cell_t result = *parent;
    if (traced && trace::on) trace_exit(&path, &result);
    stack::top = entry_top;
    stack::push(&result);
}

// The commonest set-path, an object's field by two words (`face/text: value`), untraced: the
// object's own selection as the walk would call it, without the walk's general frame. False
// for any other path, which the walk takes from the start.
bool set_object_field(const cell_t* path_in, bool case_) {
    cell_t path = *path_in;
    if (length_of(&path) != 2) return false;
    cell_t* e = alloc::buffer_of(series::node_of(&path))->cells() + series::index_of(&path);
    if (!cell::is(e, type::word) || !cell::is(e + 1, type::word)) return false;
    const cell_t* v = context::get(e);
    if (!cell::is(v, type::object)) return false;
    cell_t* entry_top = stack::top;
    // As in the walk, the path, the object, the value and the element stay on the stack while
    // the field's change handler runs: it may drop every other reference to them.
    stack::push(&path);
    cell_t* parent = stack::push(v);
    cell_t* value = stack::push(stack::arguments);
    cell_t* selector = stack::push(e + 1);
    cell_t* r = actions::eval_path_value(parent, selector,
                                         {.value = value, .path = &path, .index = 1, .case_ = case_, .tail = true});
    cell_t result = *r;
    stack::top = entry_top;
    stack::push(&result);
    return true;
}

}  // namespace

void eval_path(const cell_t* path_in, code_t& c, path_mode mode, bool case_) {
    check_entry();
    if (trace::on) [[unlikely]] walk<true>(path_in, c, mode, case_);
    else if (mode != path_mode::set || !set_object_field(path_in, case_)) walk<false>(path_in, c, mode, case_);
}

}  // namespace interpreter
