// Series iterators: foreach, forall, remove-each, and the steppers they share with compiled
// loops. Break and continue work as in the counting loops: the loop frame catches them.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/image.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "evaluator/action-words.h"
#include "evaluator/interp-internal.h"
#include "evaluator/iterators.h"
#include "evaluator/natives.h"
#include "evaluator/prepared.h"
#include "runtime/raise.h"
#include "runtime/throw.h"

namespace natives {

namespace {

const cell_t unset_cell = cell::unset();

inline cell_t body_name() { return interpreter::frame_word(interpreter::sym.body); }


// The element counts of the series kinds (block-like in cells, the others in units).
uint32_t tail_of(const cell_t* s) {
    if (cell::is(s, type::image)) return static_cast<uint32_t>(image::total_of(s));
    return series::tail_of(s);
}

// The series' head moved on by n.
inline void step_on(cell_t* s, uint32_t n) { series::set_index(s, series::index_of(s) + n); }

// A block's cell i from its head.
inline cell_t cell_at(const cell_t* b, int32_t i) {
    uint32_t at = series::index_of(b) + static_cast<uint32_t>(i);
    return alloc::buffer_of(series::node_of(b))->cells()[at];
}

// The word's value cell (as reading the word: an unbound word raises).
cell_t* word_value(const cell_t* word) {
    cell_t w = *word;
    return context::get(&w);
}

void set_one(const cell_t* word, const cell_t* value) {
    if (!interpreter::fast_set(word, value)) set_word(word, value);
}

// The element at a non-block position (the series' pick with index 1): a string gives a char!.
cell_t pick_first(const cell_t* s) {
    cell_t copy = *s;
    cell_t* held = stack::push(&copy);
    cell_t one = cell::integer(1);
    auto pick = actions::get_action<slot::pick>(cell::type_of(held), act::pick);
    cell_t v = *pick(held, 1, &one);
    stack::pop(1);
    return v;
}

// Opens the loop frame with an unset result.
void open_loop() {
    cell_t name = body_name();
    stack::mark_loop(&name);
    *stack::push_slot() = unset_cell;
}

// Runs one pass of the body; the result is the loop frame's cell 0.
inline pass run_body(const cell_t* body) {
    stack::reset();
    interpreter::eval_block(body, true);
    return after_pass();
}

}  // namespace

// ---- steppers --------------------------------------------------------------------------------

bool iteration_more_q(const cell_t* s) {
    uint32_t t = cell::type_of(s);
    if (t == type::map)
        return map::position_of(s) < alloc::buffer_of(map::pairs_of(s))->tail / sizeof(cell_t);
    return series::index_of(s) < tail_of(s);
}

bool foreach_step() {
    cell_t* series = stack::arguments - 2;
    if (!iteration_more_q(series)) return false;
    const cell_t* word = stack::arguments - 1;
    if (cell::is(series, type::block)) {
        set_one(word, alloc::buffer_of(series::node_of(series))->cells() +
                          series::index_of(series));
    } else {
        cell_t v = pick_first(series);
        set_one(stack::arguments - 1, &v);
    }
    step_on(stack::arguments - 2, 1);
    return true;
}

bool foreach_step_block(int32_t n) {
    cell_t* series = stack::arguments - 2;
    if (!iteration_more_q(series)) return false;
    if (n <= 0) return true;
    if (cell::is(series, type::map)) {
        // The map walks its own pairs (removed entries are stepped over) and moves its position.
        cell_t words = *(stack::arguments - 1);
        return map::set_words(&words, series, n);
    }
    cell_t source = *series;
    cell_t words = *(stack::arguments - 1);
    if (series::block_like_q(cell::type_of(&source))) foreach_set_words(&words, &source, n, true, false, false);
    else foreach_set_words_text(&words, &source, n);
    step_on(stack::arguments - 2, static_cast<uint32_t>(n));
    return true;
}

void foreach_set_words(const cell_t* words_in, const cell_t* source_in, int32_t n, bool allow_unset,
                       bool whole_value, bool skip_none) {
    cell_t words = *words_in, source = *source_in;
    bool spread = series::block_like_q(cell::type_of(&source)) && !whole_value;
    // Both blocks are read as they are now at every step: setting a word may run a change
    // handler, and the body of the loop may have changed either block since the last pass.
    auto word_at = [&](int32_t i) {
        return i < block::length(&words) ? cell_at(&words, i) : none::value;
    };
    auto value_at = [&](int32_t i) {
        if (!spread) return source;
        uint32_t head = series::index_of(&source);
        uint32_t available = head < tail_of(&source) ? tail_of(&source) - head : 0;
        return static_cast<uint32_t>(i) < available ? cell_at(&source, i) : none::value;
    };
    if (spread) {
        for (int32_t i = 0; i < n; i++) {
            cell_t w = word_at(i);
            if (!word::plain_word_q(cell::type_of(&w))) fire(err::script_invalid_arg, &w);
            cell_t v = value_at(i);
            if (!allow_unset && cell::is(&v, type::unset)) fire(err::script_need_value, &w);
        }
    }
    for (int32_t i = 0; i < n; i++) {
        cell_t v = value_at(i);
        if (skip_none && cell::is(&v, type::none)) continue;
        cell_t w = word_at(i);
        if (!word::plain_word_q(cell::type_of(&w))) fire(err::script_invalid_arg, &w);
        set_one(&w, &v);
    }
}

void foreach_set_words_text(const cell_t* words_in, const cell_t* source_in, int32_t n) {
    cell_t words = *words_in, source = *source_in;
    for (int32_t i = 0; i < n; i++) {
        cell_t w = i < block::length(&words) ? cell_at(&words, i) : none::value;
        if (!word::plain_word_q(cell::type_of(&w))) fire(err::script_invalid_arg, &w);
        cell_t at = source;
        step_on(&at, static_cast<uint32_t>(i));
        cell_t v = series::index_of(&at) < tail_of(&at) ? pick_first(&at) : none::value;
        set_one(&w, &v);
    }
}

void remove_each_step(int32_t n) {
    if (!interpreter::truthy(stack::arguments)) return;
    cell_t* copy = stack::arguments - 2;
    uint32_t head = series::index_of(copy);
    series::set_index(copy, head >= static_cast<uint32_t>(n) ? head - static_cast<uint32_t>(n) : 0);
    cell_t* held = stack::push(copy);
    cell_t* count = n > 1 ? stack::arguments - 3 : nullptr;
    auto remove = actions::get_action<slot::remove>(cell::type_of(held), act::remove);
    cell_t* r = remove(held, count, nullptr);
    series::set_index(stack::arguments - 2, series::index_of(r));
    stack::top = held;
}

bool forall_at_tail_q(bool advance) {
    cell_t* value = word_value(stack::arguments - 1);
    if (advance) {
        const cell_t* start = stack::arguments - 2;
        if (cell::type_of(value) != cell::type_of(start) ||
            series::node_of(value) != series::node_of(start))
            fire(err::script_bad_loop_series, value);
        step_on(value, 1);
    }
    return !iteration_more_q(value);
}

void forall_reset_word() { set_word(stack::arguments - 1, stack::arguments - 2); }

// ---- natives ---------------------------------------------------------------------------------

uint32_t foreach_entry(int, const int32_t*) {
    cell_t words = *arg(0), body = *arg(2);
    int32_t n = 0;
    if (cell::is(&words, type::block)) {
        n = block::length(&words);
        // A map's words are a key and a value: no other count, even for an empty map.
        if (n <= 0 || (n != 2 && cell::is(arg(1), type::map))) fire(err::script_invalid_arg, &words);
    } else if (cell::is(arg(1), type::map)) {
        fire(err::script_invalid_arg, &words);
    }
    cell_t* frame = arg(0);
    stack::top = arg(3);
    stack::push(arg(1));
    stack::push(&words);
    open_loop();
    for (bool first = true;; first = false) {
        // One word: from the second pass on, the passes may run from prepared code.
        if (!n && !first && prepared::run_loop(prepared::c_foreach, frame, 0, 1)) return rt::pending;
        bool more = false;
        loop_step([&] { more = n ? foreach_step_block(n) : foreach_step(); });
        if (rt::pending) return rt::pending;
        if (!more) break;
        pass p = run_body(&body);
        if (p == pass_break) break;
        if (p == pass_leave) return rt::pending;
    }
    stack::return_last();
    return 0;
}

uint32_t remove_each_entry(int, const int32_t*) {
    cell_t words = *arg(0), series = *arg(1), body = *arg(2);
    int32_t n = 0;
    if (cell::is(&words, type::block)) {
        n = block::length(&words);
        if (n <= 0) fire(err::script_invalid_arg, &words);
    }
    stack::top = arg(3);
    *stack::push_slot() = cell::integer(n);
    stack::push(&series);
    stack::push(&words);
    open_loop();
    for (;;) {
        bool more = false;
        loop_step([&] { more = n ? foreach_step_block(n) : foreach_step(); });
        if (rt::pending) return rt::pending;
        if (!more) break;
        stack::reset();
        interpreter::eval_block(&body, true);
        uint32_t code = rt::pending;
        pass p = after_pass();
        if (p == pass_break) break;
        if (p == pass_leave) return rt::pending;
        // The removal tells the series' owner: an exit out of its handler comes back here.
        if (code != rt::code_continue) {
            loop_step([&] { remove_each_step(n ? n : 1); });
            if (rt::pending) return rt::pending;
        }
    }
    stack::unwind_last();
    *arg(0) = series;
    stack::top = arg(1);
    return 0;
}

uint32_t forall_entry(int, const int32_t*) {
    cell_t word = *arg(0), body = *arg(1);
    const cell_t* value = word_value(&word);
    if (cell::is(value, type::unset)) fire(err::script_no_value, &word);
    if (!series::series_type_q(cell::type_of(value))) {
        cell_t dt = cell::datatype(cell::type_of(value));
        cell_t w = *stack::call_argument(0);
        fire(err::script_expect_arg, stack::caller_word(), &dt, &w);
    }
    cell_t start = *value;
    stack::top = arg(2);
    stack::push(&start);
    stack::push(&word);
    open_loop();
    bool broke = false;
    if (!forall_at_tail_q(false)) {
        for (;;) {
            pass p = run_body(&body);
            if (p == pass_break) {
                broke = true;
                break;
            }
            if (p == pass_leave) return rt::pending;
            if (forall_at_tail_q(true)) break;
        }
    }
    if (!broke) {
        loop_step(forall_reset_word);
        if (rt::pending) return rt::pending;
    }
    stack::return_last();
    return 0;
}

}  // namespace natives
