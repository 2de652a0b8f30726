// The steppers of the series iterators (foreach, forall, remove-each), shared by the natives and
// by compiled loops. The natives push their state above their argument frame before pushing the
// loop frame; the steppers find it relative to the loop frame's base (stack::arguments):
//   foreach      base - 2 the series copy (its index is the position), base - 1 the word(s)
//   remove-each  base - 3 integer! n (words per step), then as foreach
//   forall       base - 2 the word's series at the start, base - 1 the word
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/raise.h"
#include "runtime/throw.h"

namespace natives {

// How a loop pass ended: go on, stop, or leave with a code that is not the loop's. Reads and
// clears a pending break or continue, the loop's own exits.
enum pass : int { pass_next, pass_break, pass_leave };
inline pass after_pass() {
    uint32_t code = rt::pending;
    if (!code) return pass_next;
    if (code == rt::code_break) {
        rt::pending = 0;
        return pass_break;
    }
    if (code == rt::code_continue) {
        rt::pending = 0;
        return pass_next;
    }
    return pass_leave;
}

// Runs a loop's own step that sets its word(s) (repeat's counter, foreach's and remove-each's
// words, forall's word put back): a word of an object runs its on-change* there, outside the
// body. A break or continue from it has no pass to end, as one in while's condition has none:
// once it has come back to the loop's frame (as the exception call_with makes of it) it is
// raised as the throw error it is outside a loop, which a try sees. Any other exit stays
// pending for the caller to pass on (the frames are unrolled past the loop already).
template <class Step>
inline void loop_step(Step&& step) {
    try {
        step();
    } catch (const rt::thrown& t) {
        if (!rt::exit_code_q(t.code)) throw;
    }
    uint32_t code = rt::pending;
    if (code == rt::code_break || code == rt::code_continue) {
        rt::pending = 0;
        fire(code == rt::code_break ? err::throw_break : err::throw_continue);
    }
}

// Whether the position is before the end of the series.
bool iteration_more_q(const cell_t* series);
// foreach with one word: sets it to the value at the position and advances by 1.
may_allocate bool foreach_step();
// foreach with a block of n words: sets them from the next n values and advances by n.
may_allocate bool foreach_step_block(int32_t n);
// Sets word i (1 <= i <= n) of the block from value i of a block-like source (none past its
// end), or to the source itself (whole_value, or a source that is not block-like). Also `set`.
may_allocate void foreach_set_words(const cell_t* words, const cell_t* source, int32_t n,
                                    bool allow_unset, bool whole_value, bool skip_none);
// Sets word i to element i of a text-like, binary or vector source.
may_allocate void foreach_set_words_text(const cell_t* words, const cell_t* source, int32_t n);
// After a remove-each pass: removes the n values just visited when the body's result is true.
may_allocate void remove_each_step(int32_t n);
// Compiled forall: optionally advances the word's series by 1; true when it is at its end.
bool forall_at_tail_q(bool advance);
may_allocate void forall_reset_word();  // the word back to the series it had at the start

// loop and repeat: a float! count becomes the integer! truncated toward zero, in place (script
// out-of-range beyond 32 bits); gives the count.
int32_t loop_count(cell_t* count);

}  // namespace natives
