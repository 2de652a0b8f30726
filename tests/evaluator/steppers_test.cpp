// The loop steppers shared by the loop natives and compiled loops: count normalisation, the
// repeat counter and the forall steppers over the state the natives push.
#include "tests/datatypes/words-fixture.h"

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "evaluator/iterators.h"
#include "runtime/raise.h"

namespace {

using wordtest::load;

struct Steppers : wordtest::Fixture {
    // A global word holding the value, as a bound word cell.
    cell_t global_word(const char* name, const cell_t& value) {
        int32_t s = static_cast<int32_t>(symbol::make(name));
        context::set_global(s, &value);
        return *context::make_global_word(s, false, false);
    }
    const cell_t& value_of(cell_t word) { return *context::get(&word); }
};

// Raises: whether the call ends in a language error.
template <typename F>
bool raises(F f) {
    cell_t name{type::word, 0, 0, 0xFFFFFFFF};
    stack::mark_try(&name);
    try {
        f();
    } catch (const rt::thrown&) {
        rt::pending = 0;
        return true;
    }
    return false;
}

TEST_F(Steppers, LoopCountTruncatesFloatsTowardZeroInPlace) {
    struct { double in; int32_t out; } rows[] = {{2.9, 2}, {-2.9, -2}, {0.5, 0}, {2147483647.0, 2147483647}};
    for (auto& r : rows) {
        cell_t c = cell::float_(r.in);
        EXPECT_EQ(natives::loop_count(&c), r.out) << r.in;
        EXPECT_TRUE(cell::is(&c, type::integer));
        EXPECT_EQ(integer::get(&c), r.out);
    }
    cell_t i = cell::integer(-7);
    EXPECT_EQ(natives::loop_count(&i), -7);
    cell_t big = cell::float_(1e10);
    EXPECT_TRUE(raises([&] { natives::loop_count(&big); }));
}

TEST_F(Steppers, ForallStepsAndResets) {
    cell_t series = *load("1 2");
    cell_t w = global_word("stepper-series", series);
    // The state a forall pushes: the series at the start, then the word; the frame above.
    stack::push(&series);
    stack::push(&w);
    cell_t* frame = stack::arguments = stack::top;
    EXPECT_FALSE(natives::forall_at_tail_q(false));
    EXPECT_FALSE(natives::forall_at_tail_q(true));
    EXPECT_EQ(value_of(w).w1, series.w1 + 1);
    EXPECT_TRUE(natives::forall_at_tail_q(true));
    natives::forall_reset_word();
    EXPECT_EQ(value_of(w).w1, series.w1);  // the series it had at the start
    // The word moved to another series: the next step refuses it (the frame as forall has it,
    // not the try frame's).
    cell_t other = *load("3");
    context::set(&w, &other);
    EXPECT_TRUE(raises([&] {
        stack::arguments = frame;
        natives::forall_at_tail_q(true);
    }));
}

}  // namespace
