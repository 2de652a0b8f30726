// The parse keywords and the completion of commands when their sub-rule has finished; collect,
// keep and the changes made to the input.
#include <vector>

#include "datatypes/block.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/words.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "evaluator/parse-internal.h"
#include "runtime/actions.h"
#include "runtime/error.h"
#include "runtime/stack.h"

namespace parse {

namespace {

enum state : int { s_push_block = 0, s_pending = 4, s_fetch = 7, s_match_value = 8, s_subrule = 9 };

inline int32_t total_of(const cell_t* s) { return static_cast<int32_t>(tail_of(s)); }

// A word (or get-word) whose value is a position in the input series; its index to at.
bool position_word_q(const cell_t* w, const cell_t* input, int32_t* at) {
    if (!cell::is(w, type::word) && !cell::is(w, type::get_word)) return false;
    cell_t v;
    if (!word_value(w, &v)) return false;
    if (cell::type_of(&v) != cell::type_of(input) || v.w2 != input->w2) return false;
    int32_t tail = total_of(input);
    *at = static_cast<int32_t>(v.w1) < tail ? static_cast<int32_t>(v.w1) : tail;
    return true;
}

// Adds a kept value to a collect target: one element for block-like targets, its text or
// bytes for strings and binaries; `into` inserts at the target's position and moves it on.
may_allocate void add_to(cell_t* target, const cell_t* value, int32_t kind) {
    uint32_t t = cell::type_of(target);
    cell_t* v = stack::push(value);
    if (series::block_like_q(t) && kind != collect_into) {
        block::append_cell(target, v);
    } else {
        int32_t before = total_of(target);
        bool into = kind == collect_into;
        auto fn = actions::get_action<slot::insert>(t, into ? act::insert : act::append);
        cell_t* s = stack::push(target);
        fn(s, v, {.only = true, .append_q = !into});
        if (into) target->w1 += static_cast<uint32_t>(total_of(target) - before);
    }
    stack::top = v;
}

}  // namespace

// ---- Collect and keep -----------------------------------------------------------------------

// Collect targets sit on the value stack in pairs: the series, then its kind as an integer.
void engine_t::keep_value(cell_t* v, bool pick) {
    cell_t* target = collect_base + 2 * (collect_depth - 1);
    int32_t kind = static_cast<int32_t>(target[1].w2);
    if (pick && series::block_like_q(cell::type_of(v))) {
        cell_t* s = stack::push(v);
        for (uint32_t i = s->w1; i < tail_of(s); i++) {
            cell_t e = alloc::buffer_of(s->w2)->head_cell()[i];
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
        if (v.w2 == input->w2) error(err::script_parse_into_bad);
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
// index after the change (remove: from; insert: the count inserted).
int32_t engine_t::modify(int32_t code, int32_t from, int32_t to, cell_t* value, bool only) {
    uint32_t t = cell::type_of(input);
    cell_t* v = stack::push(value ? value : input);
    cell_t* s = stack::push(input);
    s->w1 = static_cast<uint32_t>(from);
    int32_t before = total_of(input);
    int32_t answer;
    if (code == c_remove) {
        cell_t* part = stack::push_slot();
        *part = cell::integer(to - from);
        if (to > from) actions::get_action<slot::remove>(t, act::remove)(s, part, nullptr);
        answer = from;
    } else if (code == c_change) {
        // The sub-rule may have moved the input back before where it started.
        int32_t n = to > from ? to - from : 0;
        actions::get_action<slot::change>(t, act::change)(s, v, {.part = n, .only = only});
        answer = from + (total_of(input) - before) + n;
    } else {
        actions::get_action<slot::insert>(t, act::insert)(s, v, {.only = only});
        answer = total_of(input) - before;
    }
    stack::top = v;
    return answer;
}

// ---- Keywords -------------------------------------------------------------------------------

namespace {

// The keyword of each symbol id, worked out once per symbol: 0 unknown, 255 none.
std::vector<uint8_t> keyword_table;

const int32_t* const keyword_symbols[] = {
    nullptr, &words::pipe, &words::skip, &words::any, &words::some, &words::opt, &words::while_,
    &words::to, &words::thru, &words::copy, &words::set, &words::not_, &words::ahead,
    &words::remove_, &words::insert, nullptr, &words::into, &words::collect, &words::keep,
    &words::case_, &words::quote, &words::if_, &words::end, &words::none, &words::break_,
    &words::reject, &words::fail};
static_assert(sizeof keyword_symbols / sizeof *keyword_symbols == kw_fail + 1);

}  // namespace

int keyword_of(const cell_t* v) {
    if (!cell::is(v, type::word)) return 0;
    uint32_t id = v->w2;
    if (id >= keyword_table.size()) keyword_table.resize(id + 256, 0);
    uint8_t& k = keyword_table[id];
    if (k == 0) {
        int32_t sym = static_cast<int32_t>(symbol::resolve(id));
        k = 255;
        for (int i = 1; i <= kw_fail; i++) {
            int32_t s = i == kw_change ? static_cast<int32_t>(symbol::resolve(words::w::change->w2))
                                       : *keyword_symbols[i];
            if (s == sym) k = static_cast<uint8_t>(i);
        }
    }
    return k == 255 ? 0 : k;
}

// Whether the element at i is a literal (directly, or as a word's value) that a repetition
// matches by itself; the literal goes to value.
bool engine_t::literal_next(int32_t i) {
    cell_t v = rule_at(i);
    if (cell::is(&v, type::word)) {
        if (keyword_of(&v) || !word_value(&v, &v) || cell::is(&v, type::word)) return false;
    }
    if (!direct_q(&v)) return false;
    *value = v;
    return true;
}

int engine_t::keyword(int32_t kw_id) {
    int32_t tail = static_cast<int32_t>(rule_tail());
    cell_t kw = *value;
    auto need = [&](int32_t n) {
        if (pos + n >= tail) error(err::script_parse_end, &kw);
    };
    auto command = [&](int32_t code, int32_t f, int32_t sub) {
        cmd = code;
        flag = f;
        min = max = 0;
        push_command(sub);
        return s_subrule;
    };
    auto repeat = [&](int32_t code, int32_t lo, int32_t hi) {
        need(1);
        if (!callback && literal_next(pos + 1)) {
            // A literal repeated: matched on the spot, no record (nothing can observe one).
            pos++;
            match = repeat_literal(value, lo, hi);
            return s_pending;
        }
        min = lo;
        max = hi;
        cmd = code;
        flag = 0;
        push_command(pos + 1);
        return s_subrule;
    };
    switch (kw_id) {
    case kw_pipe: {
        pos = tail - 1;
        return s_fetch;
    }
    case kw_skip: {
        match = !end_q();
        if (match) input->w1++;
        fire(words::w::match);
        return s_pending;
    }
    case kw_any: return repeat(c_repeat, 0, -1);
    case kw_some: return repeat(c_repeat, 1, -1);
    case kw_opt: return repeat(c_repeat, 0, 1);
    case kw_while: return repeat(c_while, 0, -1);
    case kw_to: case kw_thru: {
        need(1);
        cell_t next = rule_at(pos + 1);
        if (keyword_q(&next, words::end)) {
            input->w1 = limit();
            pos++;
            match = true;
            fire(words::w::match);
            return s_pending;
        }
        return command(kw_id == kw_to ? c_to : c_thru, 0, pos + 1);
    }
    case kw_copy: case kw_set: {
        need(2);
        target = rule_at(pos + 1);
        if (!cell::is(&target, type::word) && !cell::is(&target, type::set_word))
            error(err::script_parse_rule, &target);
        return command(kw_id == kw_copy ? c_copy : c_set, 0, pos + 2);
    }
    case kw_not: { need(1); return command(c_not, 0, pos + 1); }
    case kw_ahead: { need(1); return command(c_ahead, 0, pos + 1); }
    case kw_remove: {
        need(1);
        cell_t next = rule_at(pos + 1);
        if (series::path_type_q(cell::type_of(&next))) error(err::script_parse_rule, &next);
        int32_t at;
        if (position_word_q(&next, input, &at)) {
            int32_t here = index();
            int32_t from = at < here ? at : here, to = at < here ? here : at;
            set_index(modify(c_remove, from, to, nullptr, false));
            pos++;
            match = true;
            return s_pending;
        }
        return command(c_remove, 0, pos + 1);
    }
    case kw_insert: case kw_change: {
        bool insert = kw_id == kw_insert;
        need(1);
        int32_t p = pos + 1;
        cell_t c = rule_at(p);
        bool only = keyword_q(&c, words::only);
        if (only) {
            p++;
            if (p >= tail) error(err::script_parse_end, &kw);
            c = rule_at(p);
        }
        int32_t at = -1;
        bool positioned = position_word_q(&c, input, &at);
        if (positioned) {
            if (p + 1 >= tail) error(err::script_parse_rule, &c);
            p++;
        } else if (!insert) {
            return command(only ? c_change_only : c_change, 0, p);
        }
        cell_t* v = stack::push_slot();
        *v = insert_value(p);
        pos = p;
        int32_t here = index();
        if (insert) {
            if (!positioned) at = here;
            int32_t n = modify(c_insert, at, at, v, only);
            if (at <= here) set_index(here + n);
        } else {
            int32_t from = at < here ? at : here, to = at < here ? here : at;
            set_index(modify(c_change, from, to, v, only));
        }
        stack::top = v;
        match = true;
        return s_pending;
    }
    case kw_into: {
        need(1);
        cell_t next = rule_at(pos + 1), rule = next;
        if (cell::is(&next, type::word)) word_value(&next, &rule);
        if (!cell::is(&rule, type::block)) error(err::script_parse_end, &kw);
        if (k() != k_block) error(err::script_parse_block, input);
        bool series_q = false;
        if (!end_q()) {
            cell_t e = element(input->w1);
            uint32_t t = cell::type_of(&e);
            series_q = series::block_like_q(t) || series::string_like_q(t) || t == type::binary;
        }
        if (!series_q) {
            pos++;
            match = false;
            return s_pending;
        }
        return command(c_into, 0, pos + 1);
    }
    case kw_collect: {
        need(1);
        cell_t next = rule_at(pos + 1);
        int32_t kind = collect_plain, sub = pos + 1;
        target = cell::none();
        if (keyword_q(&next, words::set)) kind = collect_set;
        else if (keyword_q(&next, words::into)) kind = collect_into;
        else if (keyword_q(&next, words::after)) kind = collect_after;
        if (kind != collect_plain) {
            need(3);
            target = rule_at(pos + 2);
            if (!cell::is(&target, type::word)) error(err::script_parse_rule, &target);
            sub = pos + 3;
        }
        flag = kind;
        start_collect();
        return command(c_collect, kind, sub);
    }
    case kw_keep: {
        if (collect_depth == 0) error(err::script_parse_keep);
        need(1);
        int32_t p = pos + 1, f = 0;
        cell_t c = rule_at(p);
        if (keyword_q(&c, words::pick)) {
            f |= keep_pick;
            p++;
            if (p >= tail) error(err::script_parse_end, &kw);
            c = rule_at(p);
        }
        if (cell::is(&c, type::paren)) {
            cell_t* out = stack::push_slot();
            *out = cell::none();
            eval_paren(&c, out);
            keep_value(out, f & keep_pick);
            stack::top = out;
            pos = p;
            match = true;
            return s_pending;
        }
        if (keyword_q(&c, words::copy)) f |= keep_copied;
        return command(c_keep, f, p);
    }
    case kw_case: {
        need(2);
        cell_t w = rule_at(pos + 1), v = w;
        if (cell::is(&w, type::word) && !word_value(&w, &v)) error(err::script_no_value, &w);
        int32_t previous = case_ ? 1 : 0;
        case_ = interpreter::truthy(&v);
        return command(c_case, previous, pos + 2);
    }
    case kw_quote: {
        need(1);
        pos++;
        *value = rule_at(pos);
        return s_match_value;
    }
    case kw_if: {
        need(1);
        cell_t p = rule_at(pos + 1);
        if (!cell::is(&p, type::paren)) error(err::script_parse_rule, &p);
        cell_t* out = stack::push_slot();
        *out = cell::none();
        eval_paren(&p, out);
        match = interpreter::truthy(out);
        stack::top = out;
        pos++;
        return s_pending;
    }
    case kw_end: {
        match = end_q();
        fire(words::w::match);
        return s_pending;
    }
    case kw_none: {
        match = true;
        return s_pending;
    }
    case kw_break: {
        break_q = true;
        return s_pending;
    }
    case kw_reject: {
        reject_q = true;
        match = false;
        return s_pending;
    }
    case kw_fail: {
        // Ends the alternative at once: the next `|` alternative is tried.
        match = false;
        return s_pending;
    }
    default: return -1;
    }
}

// ---- Completion -----------------------------------------------------------------------------

int engine_t::complete() {
    cell_t* rec = top_record();
    cell_t first = rec[0];
    int32_t sub = static_cast<int32_t>(rules->w1) + static_cast<int32_t>(rec[1].w1);
    int32_t start = static_cast<int32_t>(rec[1].w2);
    int32_t start_length = static_cast<int32_t>(rec[1].w3);
    int32_t code = static_cast<int32_t>(rec[2].w2);
    int32_t f = static_cast<int32_t>(rec[2].w3);
    bool result = match;
    int32_t restore = start;  // where the input goes back to on failure
    switch (code) {
        case c_repeat: case c_while: {
            int32_t lo = static_cast<int32_t>(first.w1), hi = static_cast<int32_t>(first.w2);
            int32_t count = static_cast<int32_t>(first.w3);
            bool broke = break_q, rejected = reject_q;
            break_q = reject_q = false;
            if (match && !rejected) {
                int32_t length = total_of(input) - index();
                bool stuck = code == c_repeat && index() == start && length >= start_length;
                if (!broke && !stuck && (hi < 0 || count < hi)) {
                    rec[1].w2 = static_cast<uint32_t>(index());
                    rec[1].w3 = static_cast<uint32_t>(length);
                    rec[0].w3 = static_cast<uint32_t>(count + 1);
                    pos = sub;
                    fire(words::w::iterate);
                    return s_subrule;
                }
                result = count >= lo;
            } else {
                result = count - 1 >= lo || lo == 0;
                set_index(start);
            }
            break;
        }
        case c_to: case c_thru:
            if (match) {
                if (code == c_to) set_index(start);
            } else if (start + 1 <= static_cast<int32_t>(limit())) {
                rec[1].w2 = static_cast<uint32_t>(start + 1);
                set_index(start + 1);
                pos = sub;
                match = true;
                fire(words::w::iterate);
                return s_subrule;
            } else {
                restore = static_cast<int32_t>(first.w1);
            }
            break;
        case c_copy: case c_set:
            if (match) {
                cell_t* out = stack::push_slot();
                if (code == c_copy) copy_part(static_cast<uint32_t>(start), input->w1, out);
                else *out = index() > start ? element(static_cast<uint32_t>(start)) : cell::none();
                natives::set_word(&first, out);
                stack::top = out;
            } else {
                set_index(start);
            }
            break;
        case c_not:
            result = !match;
            set_index(start);
            break;
        case c_ahead: set_index(start); break;
        case c_into: {
            bool whole = match && input->w1 >= tail_of(input);
            truncate(series_stack, cells_in(series_stack) - 1);
            depth--;
            *input = cells_of(series_stack)[cells_in(series_stack) - 1];
            result = whole;
            if (whole) input->w1++;
            break;
        }
        case c_remove:
            if (match) set_index(modify(c_remove, start, index(), nullptr, false));
            else set_index(start);
            break;
        case c_change: case c_change_only: {
            if (pos + 1 >= static_cast<int32_t>(rule_tail())) {
                cell_t kw = rule_at(sub - 1);
                error(err::script_parse_end, &kw);
            }
            pos++;
            if (match) {
                cell_t* v = stack::push_slot();
                *v = insert_value(pos);
                set_index(modify(c_change, start, index(), v, code == c_change_only));
                stack::top = v;
            } else {
                set_index(start);
            }
            break;
        }
        case c_collect: end_collect(f); break;
        case c_keep:
            if (match) {
                int32_t here = index();
                cell_t* out = stack::push_slot();
                *out = cell::none();
                if (f & keep_pick) {
                    for (int32_t i = start; i < here; i++) {
                        *out = element(static_cast<uint32_t>(i));
                        keep_value(out, false);
                    }
                } else if (f & keep_copied) {
                    cell_t w = rule_at(sub + 1);
                    word_value(&w, out);
                    keep_value(out, false);
                } else if (here - start == 1) {
                    *out = element(static_cast<uint32_t>(start));
                    keep_value(out, false);
                } else if (here > start) {
                    copy_part(static_cast<uint32_t>(start), static_cast<uint32_t>(here), out);
                    keep_value(out, false);
                }
                stack::top = out;
            } else {
                set_index(start);
            }
            break;
        case c_case: case_ = f != 0; break;
        default: rt::unreachable();
    }
    if (!result && code != c_into) set_index(restore < total_of(input) ? restore : total_of(input));
    match = result;
    drop_record();
    completed = true;
    return s_pending;
}

}  // namespace parse
