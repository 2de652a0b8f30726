// The completion of a command when its sub-rule has finished: repetitions go on or stop,
// to/thru try the next position, copy/set/remove/change/keep act on what was matched.
#include "datatypes/words.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "evaluator/parse-internal.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace parse {

// ---- Completion -----------------------------------------------------------------------------

// The halt's function runs (it leaves by its exit, or returns when halt was changed and the
// run goes on); it may collect, which moves the rule stack: its top record again.
[[gnu::noinline, gnu::cold]] cell_t* engine_t::take_halt() {
    interpreter::check_halt();
    return top_record();
}

// Copies the top record's fields into locals, then acts on match, the outcome of the sub-rule that
// just ended. A loop or search that goes on updates the record in place and returns s_subrule; the
// other branches leave their outcome in result for the shared end.
int engine_t::complete() {
    cell_t* rec = top_record();
    cell_t first = rec[0];
    int32_t sub = static_cast<int32_t>(series::index_of(rules)) + triple::first_of(rec + 1);
    int32_t start = triple::second_of(rec + 1);
    int32_t start_length = triple::third_of(rec + 1);
    int32_t code = pair::x_of(rec + 2);
    int32_t f = pair::y_of(rec + 2);
    bool result = match;
    int32_t restore = start;  // where the input goes back to on failure
    switch (code) {
        case c_repeat: case c_while: {
            int32_t lo = triple::first_of(&first), hi = triple::second_of(&first);
            int32_t count = triple::third_of(&first);
            bool broke = break_q, rejected = reject_q;
            // Cleared before the loop acts on them, so a break or reject ends this loop and not
            // one around it.
            break_q = reject_q = false;
            if (match && !rejected) {
                int32_t length = total_of(input) - index();
                // A pass that matched without moving on or shortening the input could repeat
                // forever, so it ends the loop. Removing one element per pass leaves index() at 3
                // but takes length from 7 to 6, so that loop goes on.
                bool stuck = code == c_repeat && index() == start && length >= start_length;
                if (!broke && !stuck && (hi < 0 || count < hi)) {
                    // Each pass takes a halt asked for, as the evaluator's loops do: `while` has
                    // no progress guard, and a pass that inserts moves the index.
                    if (interpreter::halt_asked) [[unlikely]] rec = take_halt();
                    triple::set_second(rec + 1, index());
                    triple::set_third(rec + 1, length);
                    triple::set_third(rec, count + 1);
                    pos = sub;
                    fire(words::w::iterate);
                    return s_subrule;
                }
                // count starts at 1 and includes the pass that just matched: with lo 2, a break in
                // the first pass gives 1 >= 2 and fails.
                result = count >= lo;
            } else {
                // The failed pass is not counted: with lo 2, a failure in pass 3 gives 3 - 1 >= 2
                // and succeeds, with the input back where pass 3 began.
                result = count - 1 >= lo || lo == 0;
                set_index(start);
            }
            break;
        }
        case c_to: case c_thru:
            if (match) {
                if (code == c_to) set_index(start);
            } else if (start + 1 <= static_cast<int32_t>(limit())) {
                if (interpreter::halt_asked) [[unlikely]] rec = take_halt();
                triple::set_second(rec + 1, start + 1);
                set_index(start + 1);
                pos = sub;
                match = true;
                fire(words::w::iterate);
                return s_subrule;
            } else {
                // start has moved on with each try, so the index from before the search comes from
                // the record's first cell.
                restore = triple::first_of(&first);
            }
            break;
        case c_copy: case c_set:
            if (match) {
                cell_t* out = stack::push_slot();
                if (code == c_copy)
                    copy_part(static_cast<uint32_t>(start), series::index_of(input), out);
                else
                    *out = index() > start ? element(static_cast<uint32_t>(start)) : cell::none();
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
            // Tested while input is still the nested series: the command succeeds only if the
            // sub-rule reached its tail. The parent then comes back at the position saved on
            // entry, and moves past the nested element on success.
            bool whole = match && series::index_of(input) >= tail_of(input);
            truncate(series_stack, cells_in(series_stack) - 1);
            depth--;
            *input = cells_of(series_stack)[cells_in(series_stack) - 1];
            result = whole;
            if (whole) series::set_index(input, series::index_of(input) + 1);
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
            // The value is stepped over on failure as well, so the search for an alternative
            // starts after it.
            pos++;
            if (match) {
                cell_t* v = stack::push_slot();
                *v = cell::none();  // marked while a paren's value is made
                *v = insert_value(pos);
                set_index(modify(c_change, start, index(), v, code == c_change_only));
                stack::top = v;
            } else {
                set_index(start);
            }
            break;
        }
        // Runs on failure too, since the target pair must leave the value stack and collect_depth
        // must drop either way.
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
                    // Two or more elements are kept as one series: 2 to 5 keeps a series of three,
                    // 2 to 3 keeps the bare element, and an empty match keeps nothing.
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
    // The sub-rule may have left the input shorter than restore, hence the cap at the tail.
    if (!result && code != c_into) set_index(restore < total_of(input) ? restore : total_of(input));
    // Set before drop_record, whose pop event passes match to the callback.
    match = result;
    drop_record();
    completed = true;
    return s_pending;
}

}  // namespace parse
