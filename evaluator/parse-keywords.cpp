// The parse keywords: what each does when the engine meets it in a rule block.
#include <vector>

#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/words.h"
#include "evaluator/interpreter.h"
#include "evaluator/parse-internal.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace parse {

// ---- Keywords -------------------------------------------------------------------------------

// The keyword of each symbol id, worked out once per symbol: 0 unknown, 255 none.
std::vector<uint8_t> keyword_table;

namespace {

// Indexed by keyword id, so the order here must follow the kw_ constants. Slot 0 is "no keyword",
// and the null at kw_change is never dereferenced because keyword_slow takes that symbol from
// words::w::change instead.
const int32_t* const keyword_symbols[] = {
    nullptr, &words::pipe, &words::skip, &words::any, &words::some, &words::opt, &words::while_,
    &words::to, &words::thru, &words::copy, &words::set, &words::not_, &words::ahead,
    &words::remove_, &words::insert, nullptr, &words::into, &words::collect, &words::keep,
    &words::case_, &words::quote, &words::if_, &words::end, &words::none, &words::break_,
    &words::reject, &words::fail};
// Catches a missing or extra entry, but not two entries swapped: that would compile and make one
// keyword act as another.
static_assert(sizeof keyword_symbols / sizeof *keyword_symbols == kw_fail + 1);

}  // namespace

// Gives the keyword id for a symbol id, or 0 for a word that is no keyword, filling the table on
// first sight of the symbol.
int keyword_slow(uint32_t id) {
    // Grows 256 past the id so that a run of new symbols does not resize each time; the new slots
    // start at 0, unknown.
    if (id >= keyword_table.size()) keyword_table.resize(id + 256, 0);
    uint8_t& k = keyword_table[id];
    if (k == 0) {
        int32_t sym = static_cast<int32_t>(symbol::resolve(id));
        k = 255;
        for (int i = 1; i <= kw_fail; i++) {
            int32_t s = i == kw_change ? static_cast<int32_t>(symbol::resolve(static_cast<uint32_t>(
                                             word::symbol_of(words::w::change))))
                                       : *keyword_symbols[i];
            if (s == sym) k = static_cast<uint8_t>(i);
        }
    }
    // 255 stays in the table, so a plain word is not looked up again, but callers see 0.
    return k == 255 ? 0 : k;
}

// Whether the element at i is a literal (directly, or as a word's value) that a repetition
// matches by itself; the literal goes to value.
bool engine_t::literal_next(int32_t i) {
    cell_t v = rule_at(i);
    if (cell::is(&v, type::word)) {
        // Keywords, words without a value and words that hold another word are left to the general
        // path, which needs a record.
        if (keyword_of(&v) || !word_value(&v, &v) || cell::is(&v, type::word)) return false;
    }
    if (!direct_q(&v)) return false;
    *value = v;
    return true;
}

// Runs one keyword and returns the engine's next state, or -1 for an id it does not handle. When a
// keyword is done at once, pos is left on the last rule element it used and the outcome is in
// match; otherwise command() pushes a record with the position of the sub-rule.
int engine_t::keyword(int32_t kw_id) {
    int32_t tail = static_cast<int32_t>(rule_tail());
    cell_t kw = *value;
    auto need = [&](int32_t n) {
        // Element pos + n must exist: with tail 10 and pos 8, need(1) passes and need(2) raises.
        if (pos + n >= tail) error(err::script_parse_end, &kw);
    };
    auto command = [&](int32_t code, int32_t f, int32_t sub) {
        cmd = code;
        flag = f;
        // Cleared so that bounds set by an earlier repetition do not end up in this command.
        min = max = 0;
        push_command(sub);
        return s_subrule;
    };
    // A hi of -1 means no upper bound.
    auto repeat = [&](int32_t code, int32_t lo, int32_t hi) {
        need(1);
        if (!callback && literal_next(pos + 1)) {
            // A literal repeated: matched on the spot, no record (nothing can observe one).
            pos++;
            // Fewer than lo matches put the input back where it began: on "bbb", some "a" counts 0
            // and fails, while any "a" also counts 0 but succeeds.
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
        // Reaching `|` means the alternative before it is finished, so pos jumps to the rule's
        // last element and the remaining alternatives are passed over.
        pos = tail - 1;
        return s_fetch;
    }
    case kw_skip: {
        match = !end_q();
        if (match) series::set_index(input, series::index_of(input) + 1);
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
        // Both to and thru go to the limit here, since there is nothing after the end to pass.
        if (keyword_q(&next, words::end)) {
            series::set_index(input, limit());
            pos++;
            match = true;
            fire(words::w::match);
            return s_pending;
        }
        return command(kw_id == kw_to ? c_to : c_thru, 0, pos + 1);
    }
    case kw_copy: case kw_set: {
        need(2);
        // In copy x some "a", x at pos + 1 is the target and the sub-rule begins at pos + 2.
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
        // With a position word there is no sub-rule: the span between the mark and the input goes,
        // whichever comes first. A mark at 2 and input at 5 remove 2 up to 5.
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
            // Change without a position must first match a rule to know what to replace, while
            // insert can go ahead at the current index.
            return command(only ? c_change_only : c_change, 0, p);
        }
        cell_t* v = stack::push_slot();
        *v = cell::none();  // marked while a paren's value is made
        *v = insert_value(p);
        pos = p;
        // Read after the value is made, so an index moved meanwhile is the one used.
        int32_t here = index();
        if (insert) {
            if (!positioned) at = here;
            // Past what was inserted when that was before the input's position; kept within
            // what an owner's handler left.
            int32_t after = modify(c_insert, at, at, v, only);
            // Keeps the input on the same element: here 5, at 2 and after 4 give 7. An insertion
            // beyond the input leaves the index alone.
            if (at <= here) {
                int32_t i = here + (after - at), total = total_of(input);
                set_index(i < 0 ? 0 : i > total ? total : i);
            }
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
        // Input of the wrong kind is an error, whereas an element that is no series, or the end of
        // input, is just a failed match.
        if (k() != k_block) error(err::script_parse_block, input);
        bool series_q = false;
        if (!end_q()) {
            cell_t e = element(series::index_of(input));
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
            // In collect set w rule, the word is at pos + 2 and the rule at pos + 3; plain collect
            // has its rule at pos + 1.
            sub = pos + 3;
        }
        flag = kind;
        // Takes no arguments, so target and flag must be set before this call.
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
        // A paren's result is kept without matching or moving the input.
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
        // p stays on the copy word, so copy itself runs as the sub-rule and the flag records that
        // it did.
        if (keyword_q(&c, words::copy)) f |= keep_copied;
        return command(c_keep, f, p);
    }
    case kw_case: {
        need(2);
        cell_t w = rule_at(pos + 1), v = w;
        if (cell::is(&w, type::word) && !word_value(&w, &v)) error(err::script_no_value, &w);
        // The old setting travels as the command's flag, because the next line overwrites it.
        int32_t previous = case_ ? 1 : 0;
        case_ = interpreter::truthy(&v);
        return command(c_case, previous, pos + 2);
    }
    case kw_quote: {
        need(1);
        pos++;
        *value = rule_at(pos);
        // The element is matched as it stands: a quoted word is not replaced by its value, nor run
        // as a keyword.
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
        // Dropped after truthy has read the slot.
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
        // match is left as it was, unlike reject, which clears it.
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

}  // namespace parse
