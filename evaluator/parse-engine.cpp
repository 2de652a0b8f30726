// The parse engine: one loop over numbered states, its records on the shared stacks. No rule
// recurses in C++: entering a block or a command pushes a record, finishing it pops one.
#include <algorithm>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/triple.h"
#include "datatypes/words.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "evaluator/parse-internal.h"
#include "evaluator/prepared.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace parse {

// ---- Rules ----------------------------------------------------------------------------------

bool engine_t::keyword_q(const cell_t* v, int32_t symbol) const {
    if (!cell::is(v, type::word)) return false;
    uint32_t id = static_cast<uint32_t>(word::symbol_of(v));
    return static_cast<int32_t>(symbol::resolve(id)) == symbol;
}

void engine_t::error(uint32_t id, const cell_t* arg) {
    cell_t a = arg ? *arg : cell::none();
    ::fire(static_cast<err::id>(id), arg ? &a : nullptr);
}

// Fires a trace event when a callback was given; a falsy answer stops the run.
void engine_t::fire_event(const cell_t* event) {
    if (stopped) return;
    cell_t* base = stack::top;
    cell_t* args = stack::push(event);
    *stack::push_slot() = cell::logic(match);
    cell_t* rule = stack::push(rules);
    uint32_t head = series::index_of(rules);
    series::set_index(rule, pos < static_cast<int32_t>(head) ? head : static_cast<uint32_t>(pos));
    stack::push(input);
    // The callback gets a copy of this run's records: whatever it does to that block (clear,
    // sort, append) leaves the stack the engine reads as it was.
    cell_t* st = stack::push(rule_stack);
    series::set_index(st, rule_base);
    cell_t* records = block::clone(st, false, false);
    *st = *records;
    stack::top = records;
    // Its records' triples reach the script with it.
    if (series::index_of(st) < series::tail_of(st)) prepared::triples_handed_out();
    cell_t* answer = interpreter::call_with(callback, args, 5, words::w::parse_callback, hooks::callback::parse);
    if (!interpreter::truthy(answer)) stopped = true;
    stack::top = base;
}

// A paren of the rules, evaluated; the result to out (a stable cell) when out is given.
void engine_t::eval_paren(const cell_t* paren, cell_t* out) {
    cell_t* base = stack::top;
    cell_t p = *paren;
    interpreter::eval_callback(&p);
    if (out) *out = stack::top[-1];
    stack::top = base;
    fire(words::w::paren);
    // The paren may have shortened the input.
    uint32_t tail = tail_of(input);
    if (series::index_of(input) > tail) series::set_index(input, tail);
}

bool engine_t::resolve(cell_t* v) {
    cell_t w = *v;
    if (!word_value(&w, v)) error(err::script_parse_rule, &w);
    if (cell::is(v, type::word)) error(err::script_parse_rule, &w);
    return true;
}

// ---- Records --------------------------------------------------------------------------------

// Room for one record at the rule stack's tail, written in place by the caller: building it
// elsewhere and copying it in stalls on the narrow stores. Growing may move the stack's buffer,
// so the record is filled after this, from cells that live on the value stack.
cell_t* engine_t::new_record() {
    if (cells_in(rule_stack) + record_cells > stack_limit) error(err::script_parse_stack);
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(rule_stack));
    constexpr uint32_t bytes = record_cells * sizeof(cell_t);
    if (static_cast<uint64_t>(b->tail) + bytes > static_cast<uint64_t>(b->size)) [[unlikely]]
        return reinterpret_cast<cell_t*>(alloc::series_tail_bytes(b, bytes));
    cell_t* r = reinterpret_cast<cell_t*>(b->data() + b->tail);
    b->tail += bytes;
    return r;
}

namespace {

// Record cells are written whole: the stack's tail may hold old cells.
inline void set_triple(cell_t* c, int32_t a, int32_t b, int32_t d) {
    *c = cell::empty(type::triple);
    triple::set_first(c, a);
    triple::set_second(c, b);
    triple::set_third(c, d);
}

}  // namespace

void engine_t::push_block(const cell_t* block) {
    cell_t* r = new_record();
    r[0] = cell::none();
    set_triple(r + 1, pos - static_cast<int32_t>(series::index_of(rules)), index(),
               static_cast<int32_t>(tail_of(input)) - index());
    r[2] = *rules;
    *rules = *block;
    pos = static_cast<int32_t>(series::index_of(rules)) - 1;
    match = true;
    fire(words::w::push);
}

void engine_t::push_command(int32_t sub) {
    cell_t* r = new_record();
    if (cmd == c_repeat || cmd == c_while) set_triple(r, min, max, 1);
    else if (cmd == c_to || cmd == c_thru) set_triple(r, index(), 0, 0);
    else if (cmd == c_copy || cmd == c_set || cmd == c_collect) r[0] = target;
    else r[0] = cell::none();
    set_triple(r + 1, sub - static_cast<int32_t>(series::index_of(rules)), index(),
               static_cast<int32_t>(tail_of(input)) - index());
    r[2] = cell::pair(cmd, flag);
    pos = sub;
    if (cmd == c_into) {
        if (cells_in(series_stack) + 1 > stack_limit) error(err::script_parse_stack);
        // The parent keeps its position on the series stack; the element becomes the input.
        cell_t* parent = cells_of(series_stack) + (cells_in(series_stack) - 1);
        series::set_index(parent, series::index_of(input));
        cell_t nested = element(series::index_of(input));
        push_cells(series_stack, &nested, 1);
        *input = nested;
        depth++;
    }
    fire(words::w::push);
}

void engine_t::drop_record() {
    fire(words::w::pop);
    truncate(rule_stack, cells_in(rule_stack) - record_cells);
}

// ---- The state machine ----------------------------------------------------------------------

namespace {

struct runner_t {
    engine_t& e;
    bool from_subrule = false;

    // A literal straight after a repetition or to/thru: matched without records.
    int direct() {
        cell_t* rec = e.top_record();
        // A block record on top has no code.
        int32_t code = e.command_on_top() ? pair::x_of(rec + 2) : 0;
        if (code == c_repeat || code == c_while) {
            int32_t lo = triple::first_of(rec), hi = triple::second_of(rec);
            e.match = e.repeat_literal(e.value, lo, hi);
        } else if (code == c_to || code == c_thru) {
            int32_t r = e.search_literal(e.value, code == c_thru);
            e.match = r >= 0;
            if (e.match) e.set_index(r);
        } else {
            return s_match_value;
        }
        e.fire(words::w::match);
        e.drop_record();
        e.completed = true;
        return s_pending;
    }

    // Ends the current block at once (break, reject): with reject the block fails.
    int end_block_now() {
        if (e.reject_q) {
            e.match = false;
            e.set_index(triple::second_of(e.top_record() + 1));
        }
        e.pos = static_cast<int32_t>(e.rule_tail());
        return s_pop_block;
    }

    int counts() {
        // n rule, or n m rule (m may be a word).
        int32_t n = integer::get(e.value);
        if (n < 0) e.error(err::script_out_of_range, e.value);
        int32_t tail = static_cast<int32_t>(e.rule_tail());
        cell_t first = *e.value;
        if (e.pos + 1 >= tail) e.error(err::script_parse_rule, &first);
        cell_t next = e.rule_at(e.pos + 1);
        int32_t m = n;
        if (cell::is(&next, type::word)) {
            cell_t v;
            if (word_value(&next, &v) && cell::is(&v, type::integer)) next = v;
        }
        if (cell::is(&next, type::integer)) {
            m = integer::get(&next);
            if (e.pos + 2 >= tail || m < n) e.error(err::script_parse_rule, &next);
            e.pos++;
        }
        e.pos++;  // the rule
        if (m == 0) {
            e.match = true;
            return s_pending;
        }
        e.cmd = c_repeat;
        e.min = n;
        e.max = m;
        e.flag = 0;
        e.push_command(e.pos);
        return s_subrule;
    }

    int eval() {
        cell_t* v = e.value;
        switch (cell::type_of(v)) {
            case type::block: return s_push_block;
            case type::word: return s_keyword;
            case type::set_word: {
                cell_t w = *v;
                natives::set_word(&w, e.input);
                e.match = true;
                return s_pending;
            }
            case type::get_word: {
                cell_t w = *v, s;
                if (!word_value(&w, &s) || cell::type_of(&s) != cell::type_of(e.input) ||
                    series::node_of(&s) != series::node_of(e.input))
                    e.error(err::script_parse_invalid_ref, &w);
                uint32_t tail = tail_of(e.input);
                series::set_index(e.input, std::min(series::index_of(&s), tail));
                e.match = true;
                return s_pending;
            }
            case type::integer: return counts();
            case type::paren:
                e.eval_paren(v, nullptr);
                e.match = true;
                return s_pending;
            case type::datatype: case type::typeset: {
                int32_t r = e.match_type(v);
                e.match = r >= 0;
                if (e.match) e.set_index(r);
                e.fire(words::w::match);
                return s_pending;
            }
            default:
                if (series::path_type_q(cell::type_of(v)) && !cell::is(v, type::lit_path))
                    e.error(err::script_parse_rule, v);
                return s_match_value;
        }
    }

    int keyword() {
        int kw = keyword_of(e.value);
        if (kw) return e.keyword(kw);
        // A word standing for its value.
        e.resolve(e.value);
        if (cell::is(e.value, type::block)) return s_push_block;
        if (!direct_q(e.value)) return eval();
        return from_subrule ? direct() : s_match_value;
    }

    int step(int s) {
        switch (s) {
            case s_push_block:
                e.push_block(e.value);
                return s_fetch;
            case s_pop_block: {
                if (e.records() == 1) {
                    e.fire(words::w::pop);
                    return s_end;
                }
                cell_t* rec = e.top_record();
                int32_t offset = triple::first_of(rec + 1);
                e.fire(words::w::pop);
                rec = e.top_record();
                *e.rules = rec[2];
                e.pos = static_cast<int32_t>(series::index_of(e.rules)) + offset;
                truncate(rule_stack, cells_in(rule_stack) - record_cells);
                if (e.command_on_top()) return s_complete;
                if (e.break_q || e.reject_q) return end_block_now();
                return e.match ? s_fetch : s_alternative;
            }
            case s_complete: return e.complete();
            case s_pending:
                if (e.command_on_top()) return s_complete;
                if (e.break_q || e.reject_q) return end_block_now();
                return e.match ? s_fetch : s_alternative;
            case s_eval: return eval();
            case s_fetch: {
                from_subrule = false;
                int32_t tail = static_cast<int32_t>(e.rule_tail());
                if (e.pos < tail) e.pos++;
                if (e.pos < tail) {
                    *e.value = e.rule_at(e.pos);
                    e.fire(words::w::fetch);
                    return s_eval;
                }
                return e.command_on_top() ? s_complete : s_pop_block;
            }
            case s_match_value: {
                int32_t r = e.match_literal(e.value, series::index_of(e.input));
                e.match = r >= 0;
                if (e.match) e.set_index(r);
                e.fire(words::w::match);
                return s_pending;
            }
            case s_subrule: {
                if (e.pos >= static_cast<int32_t>(e.rule_tail())) {
                    cell_t last = e.rule_at(e.pos - 1);
                    e.error(err::script_parse_end, &last);
                }
                *e.value = e.rule_at(e.pos);
                from_subrule = true;
                if (cell::is(e.value, type::block)) return s_push_block;
                if (cell::is(e.value, type::word)) return s_keyword;
                if (!direct_q(e.value)) return eval();
                return direct();
            }
            case s_alternative: {
                e.set_index(triple::second_of(e.top_record() + 1));
                int32_t tail = static_cast<int32_t>(e.rule_tail());
                for (int32_t i = e.pos + 1; i < tail; i++) {
                    cell_t c = e.rule_at(i);
                    if (keyword_of(&c) == kw_pipe) {
                        e.match = true;
                        e.pos = i;
                        return s_fetch;
                    }
                }
                return s_pop_block;
            }
            case s_keyword: return keyword();
            case s_end: {
                e.match = e.match && e.pos >= static_cast<int32_t>(e.rule_tail());
                if (e.match && !e.end_q() && e.depth == 1)
                    e.match = false;
                e.fire(words::w::end);
                return s_done;
            }
            default: rt::unreachable();
        }
    }

    void run() {
        int s = s_push_block;
        while (s != s_done && !e.stopped) {
#if TUL_FUZZ_HOOKS
            // `while` has no progress guard: random grammars must run out of steps.
            if (--interpreter::steps_left < 0) [[unlikely]] interpreter::out_of_steps();
#endif
            s = step(s);
        }
    }
};

}  // namespace

void run_rules(const cell_t* input, const cell_t* rules, const run_opts_t& opts, cell_t* result) {
    cell_t* base = stack::top;
    engine_t e;
    e.result = stack::push_slot();
    *e.result = cell::unset();
    e.input = stack::push(input);
    e.rules = stack::push(rules);
    e.value = stack::push(rules);
    e.collect_base = stack::top;
    e.case_ = opts.case_;
    e.part_end = opts.part_end;
    e.callback = opts.callback;
    e.rule_base = cells_in(rule_stack);
    e.series_base = cells_in(series_stack);
    // The outermost block record's parent is the rules themselves, one before their head.
    e.pos = static_cast<int32_t>(series::index_of(rules)) - 1;
    runner_t r{e};
    try {
        push_cells(series_stack, e.input, 1);
        r.run();
    } catch (...) {
        // Every way out leaves the stacks as this run found them.
        truncate(rule_stack, e.rule_base);
        truncate(series_stack, e.series_base);
        throw;
    }
    truncate(rule_stack, e.rule_base);
    truncate(series_stack, e.series_base);
    *result = cell::is(e.result, type::unset) ? cell::logic(e.match) : *e.result;
    stack::top = base;
}

}  // namespace parse
