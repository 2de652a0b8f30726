// Collect and keep, and the changes insert, change and remove make to the input.
#include "datatypes/block.h"
#include "datatypes/door.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/words.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "evaluator/parse-internal.h"
#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace parse {

// A word (or get-word) whose value is a position in the input series; its index to at.
bool position_word_q(const cell_t* w, const cell_t* input, int32_t* at) {
    if (!cell::is(w, type::word) && !cell::is(w, type::get_word)) return false;
    cell_t v;
    if (!word_value(w, &v)) return false;
    if (cell::type_of(&v) != cell::type_of(input) || series::node_of(&v) != series::node_of(input))
        return false;
    int32_t tail = total_of(input);
    int32_t index = static_cast<int32_t>(series::index_of(&v));
    *at = index < tail ? index : tail;
    return true;
}

namespace {

// Adds a kept value to a collect target: one element for block-like targets, its text or
// bytes for strings and binaries. A collect's own new block takes it at its tail; a target
// series goes through the door as the insert action: `into` inserts at the target's position
// and moves it on, `after` appends.
may_allocate void add_to(cell_t* target, const cell_t* value, int32_t kind) {
    cell_t* v = stack::push(value);
    if (kind == collect_plain || kind == collect_set) {
        block::append_cell(target, v);
    } else {
        bool into = kind == collect_into;
        cell_t* s = stack::push(target);
        // The position the insert leaves, past what it inserted in what an owner's handler left.
        cell_t* r = door::insert(s, v, {.only = true, .append_q = !into});
        if (into) series::set_index(target, series::index_of(r));
    }
    stack::top = v;
}

}  // namespace

// ---- Collect and keep -----------------------------------------------------------------------

// Collect targets sit on the value stack in pairs: the series, then its kind as an integer.
void engine_t::keep_value(cell_t* v, bool pick) {
    cell_t* target = collect_base + 2 * (collect_depth - 1);
    int32_t kind = integer::get(target + 1);
    if (pick && series::block_like_q(cell::type_of(v))) {
        cell_t* s = stack::push(v);
        for (uint32_t i = series::index_of(s); i < tail_of(s); i++) {
            cell_t e = alloc::buffer_of(series::node_of(s))->head_cell()[i];
            add_to(target, &e, kind);
        }
        stack::top = s;
        return;
    }
    add_to(target, v, kind);
}

void engine_t::start_collect() {
    cell_t* t = stack::push_slot();
    *t = cell::unset();
    *stack::push_slot() = cell::integer(flag);
    if (flag == collect_plain || flag == collect_set) {
        block::make_at(t, 8);
    } else {
        cell_t v;
        if (!word_value(&target, &v) || !series::series_type_q(cell::type_of(&v)))
            error(err::script_parse_into_type);
        if (series::node_of(&v) == series::node_of(input)) error(err::script_parse_into_bad);
        uint32_t vt = cell::type_of(&v);
        bool takes = series::block_like_q(vt) ||
                     ((series::string_like_q(vt) || vt == type::binary) && k() != k_block);
        if (!takes) error(err::script_parse_into_type);
        *t = v;
    }
    collect_depth++;
}

void engine_t::end_collect(int32_t kind) {
    cell_t* t = collect_base + 2 * (collect_depth - 1);
    cell_t block = *t;
    collect_depth--;
    if (kind == collect_set) {
        cell_t w = top_record()[0];
        natives::set_word(&w, t);
    } else if (kind == collect_plain) {
        if (collect_depth == 0) *result = block;
        else keep_value(t, false);  // a nested collect keeps its block in the enclosing one
    }
    stack::top = t;
}

// ---- Input changes --------------------------------------------------------------------------

// The value after insert or change: a paren's result, a word's value, or the value itself.
cell_t engine_t::insert_value(int32_t at) {
    cell_t v = rule_at(at);
    if (cell::is(&v, type::paren)) {
        cell_t* out = stack::push_slot();
        *out = cell::none();
        eval_paren(&v, out);
        v = *out;
        stack::top = out;
    } else if (cell::is(&v, type::word)) {
        cell_t w = v;
        if (!word_value(&w, &v)) error(err::script_no_value, &w);
    } else if (series::path_type_q(cell::type_of(&v))) {
        error(err::script_parse_rule, &v);
    }
    return v;
}

// Removes [from, to), inserts at from, or changes [from, to) of the input; answers the input
// index after the change: for insert and change the position the action leaves, past what it
// wrote in what an owner's handler left; for remove, from (at most the tail).
int32_t engine_t::modify(int32_t code, int32_t from, int32_t to, cell_t* value, bool only) {
    uint32_t t = cell::type_of(input);
    cell_t* v = stack::push(value ? value : input);
    cell_t* s = stack::push(input);
    series::set_index(s, static_cast<uint32_t>(from));
    int32_t answer;
    if (code == c_remove) {
        cell_t* part = stack::push_slot();
        *part = cell::integer(to - from);
        if (to > from) actions::get_action<slot::remove>(t, act::remove)(s, part, nullptr);
        answer = from < total_of(input) ? from : total_of(input);
    } else if (code == c_change) {
        // The sub-rule may have moved the input back before where it started.
        int32_t n = to > from ? to - from : 0;
        cell_t* r = actions::get_action<slot::change>(t, act::change)(s, v, {.part = n, .only = only});
        answer = static_cast<int32_t>(series::index_of(r));
    } else {
        cell_t* r = actions::get_action<slot::insert>(t, act::insert)(s, v, {.only = only});
        answer = static_cast<int32_t>(series::index_of(r));
    }
    stack::top = v;
    return answer;
}

}  // namespace parse
