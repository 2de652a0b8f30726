// The fast entries of compiled code: the inline integer, float and block! cases, and the
// fallback through the generic actions giving the same cells.
#include "tests/datatypes/words-fixture.h"

#include <cmath>
#include <limits>

#include "datatypes/block.h"
#include "evaluator/fast-paths.h"

namespace {

using wordtest::load;

struct FastPaths : wordtest::Fixture {
    cell_t name{};
    void SetUp() override {
        // The base part goes first: it brings up memory and the symbol table, which symbol::make
        // below needs.
        wordtest::Fixture::SetUp();
        actions::init();
        name = cell::word(symbol::make("fast-test"));
    }
};

constexpr int32_t max = std::numeric_limits<int32_t>::max(), min = std::numeric_limits<int32_t>::min();

// Compares types, then payloads, so header bits other than the type do not count.
bool same(const cell_t& a, const cell_t& b) {
    if (cell::type_of(&a) != cell::type_of(&b)) return false;
    if (cell::is(&a, type::float_)) {
        double x = cell::get_float(&a), y = cell::get_float(&b);
        // NaN is unequal to itself under ==, so two NaNs are matched explicitly; the infinity
        // minus infinity case relies on this.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    // All three payload words must agree, so a fast entry has to fill an integer or logic cell
    // exactly as the cell constructors do.
    return a.w1 == b.w1 && a.w2 == b.w2 && a.w3 == b.w3;
}

TEST_F(FastPaths, IntegerMathOverflowsIntoFloat) {
    // Codes 0, 1 and 2 add, subtract and multiply; results beyond 32 bits come back as floats, so
    // 65536 * 65536 gives 4294967296.0. The wanted values fit 5 as or, 6 as and, 7 as xor: 12 and
    // 10 is 8, -1 xor 1 is -2.
    struct { int code; int32_t x, y; cell_t want; } rows[] = {
        {0, max, 1, cell::float_(2147483648.0)},  {1, min, 1, cell::float_(-2147483649.0)},
        {2, 65536, 65536, cell::float_(4294967296.0)}, {0, -5, 3, cell::integer(-2)},
        {2, min, -1, cell::float_(2147483648.0)},  {5, 12, 3, cell::integer(15)},
        {6, 12, 10, cell::integer(8)},             {7, -1, 1, cell::integer(-2)},
    };
    for (auto& r : rows) {
        cell_t x = cell::integer(r.x), y = cell::integer(r.y);
        EXPECT_TRUE(same(*actions::fast_math(r.code, &name, &x, &y), r.want)) << r.code << " " << r.x << " " << r.y;
        EXPECT_TRUE(same(*actions::fast_math_int(r.code, &name, &x, r.y), r.want));
        stack::push(&x);
        cell_t* top = stack::top;
        // This form takes its left operand from the top of the stack and puts the result in its
        // place, so the depth must not change.
        EXPECT_TRUE(same(*actions::fast_math_int_last(r.code, &name, r.y), r.want));
        EXPECT_EQ(stack::top, top);
        stack::init();
    }
}

TEST_F(FastPaths, FloatsInlineAndMixedThroughTheAction) {
    cell_t a = cell::float_(1.5), b = cell::float_(2.25), i = cell::integer(2);
    EXPECT_TRUE(same(*actions::fast_math(0, &name, &a, &b), cell::float_(3.75)));
    // 1.5 * 2 has one integer operand, so it leaves the inline float case and still gives 3.0.
    EXPECT_TRUE(same(*actions::fast_math(2, &name, &a, &i), cell::float_(3.0)));
    cell_t inf = cell::float_(std::numeric_limits<double>::infinity()), nan = cell::float_(NAN);
    EXPECT_TRUE(same(*actions::fast_math(1, &name, &inf, &inf), nan));
}

TEST_F(FastPaths, ComparisonsInAllForms) {
    cell_t three = cell::integer(3), four = cell::integer(4);
    // Indexed by comparison code: 0 is equality, false here, and 3 is an ordering, true here.
    const bool want[7] = {false, true, false, true, true, false, false};  // 3 op 4
    for (int code = 0; code < 7; code++) {
        EXPECT_TRUE(same(*actions::fast_compare(code, &name, &three, &four), cell::logic(want[code]))) << code;
        EXPECT_TRUE(same(*actions::fast_compare_int(code, &name, &three, 4), cell::logic(want[code])));
        // Taken after the two value forms, so the check below covers just the cond forms, which
        // return a plain bool and must leave the stack as it was.
        cell_t* top = stack::top;
        // The last argument inverts the answer: code 3 holds for 3 and 4, so true yields false
        // here, while the false passed below keeps it.
        EXPECT_EQ(actions::fast_compare_cond(code, &name, &three, &four, true), !want[code]);
        EXPECT_EQ(actions::fast_compare_int_cond(code, &name, &three, 4, false), want[code]);
        EXPECT_EQ(stack::top, top);
        stack::push(&three);
        EXPECT_TRUE(same(*actions::fast_compare_int_last(code, &name, 4), cell::logic(want[code])));
        // top predates the push of the operand, so top + 1 means the result replaced that operand.
        EXPECT_EQ(stack::top, top + 1);
        stack::init();
    }
    // Mixed types take the action: 3 = 3.0, chars order by code point.
    cell_t f = cell::float_(3.0);
    EXPECT_TRUE(same(*actions::fast_compare(0, &name, &three, &f), cell::logic(true)));
    // Ordering incomparable values raises the action's error.
    cell_t text = *wordtest::load("\"a\"");
    // load returns a block around the values; this takes the string itself out of it.
    text = *block::ts_head(&text);
    cell_t try_name{type::word, 0, 0, 0xFFFFFFFF};
    stack::mark_try(&try_name);
    bool raised = false;
    try {
        actions::fast_compare(3, &name, &three, &text);
    } catch (const rt::thrown&) {
        rt::pending = 0;
        raised = true;
    }
    EXPECT_TRUE(raised);
    // Drops the try frame and whatever the interrupted call left before the next entry runs.
    stack::init();
    // Other series take the accessor action: the length of the text.
    EXPECT_TRUE(same(*actions::fast_series_accessor(&text, 1, &name), cell::integer(1)));
}

TEST_F(FastPaths, BlockAccessorsAndPicks) {
    cell_t b = *load("1 2 3");
    // w1 is the zero-based position, changed in a local copy of the cell.
    b.w1 = 1;  // at 2
    // From position 1 of 3 values, code 1 gives the length left, 3 - 1 = 2, and code 2 the
    // one-based index, 1 + 1 = 2; 3 and 4 ask whether it is at the head or the tail.
    struct { int code; cell_t want; } rows[] = {
        {1, cell::integer(2)}, {2, cell::integer(2)}, {3, cell::logic(false)}, {4, cell::logic(false)},
    };
    for (auto& r : rows) EXPECT_TRUE(same(*actions::fast_series_accessor(&b, r.code, &name), r.want)) << r.code;
    // Codes 5 to 8 return a moved series: next, back, head and tail.
    EXPECT_EQ(actions::fast_series_accessor(&b, 5, &name)->w1, 2u);
    EXPECT_EQ(actions::fast_series_accessor(&b, 6, &name)->w1, 0u);
    EXPECT_EQ(actions::fast_series_accessor(&b, 7, &name)->w1, 0u);
    EXPECT_EQ(actions::fast_series_accessor(&b, 8, &name)->w1, 3u);
    cell_t tail = b;
    tail.w1 = 3;
    EXPECT_EQ(actions::fast_series_accessor(&tail, 5, &name)->w1, 3u);  // next at the tail stays
    EXPECT_TRUE(same(*actions::fast_series_accessor(&tail, 4, &name), cell::logic(true)));
    // Picks count from one at the current position: 2 reads cell 1 + 2 - 1 = 2, which holds 3.
    // Pick 3 would read cell 3, past the end, and 0 names no value, so both give none.
    EXPECT_TRUE(same(*actions::fast_pick_index(&b, 2, &name), cell::integer(3)));
    EXPECT_TRUE(cell::is(actions::fast_pick_index(&b, 3, &name), type::none));
    EXPECT_TRUE(cell::is(actions::fast_pick_index(&b, 0, &name), type::none));
}

// A code outside the tables is a fault of the compiled caller: fatal run-time error 101.
TEST_F(FastPaths, UnknownCodesAreFatal101) {
    cell_t x = cell::integer(1), y = cell::integer(2), b = *load("[1 2]");
    // EXPECT_EXIT runs each call in a child process, so the fatal exit does not end the test run.
    auto fatal_101 = ::testing::ExitedWithCode(101);
    const char* report = "";  // the report itself goes to standard output
    // Code 3 lies between valid math codes, so a plain range check would not catch it; 8 and -1
    // lie outside.
    EXPECT_EXIT(actions::fast_math(3, &name, &x, &y), fatal_101, report);
    EXPECT_EXIT(actions::fast_math_int(8, &name, &x, 2), fatal_101, report);
    EXPECT_EXIT(actions::fast_math(-1, &name, &x, &y), fatal_101, report);
    EXPECT_EXIT(actions::fast_compare(7, &name, &x, &y), fatal_101, report);
    EXPECT_EXIT(actions::fast_compare_cond(-1, &name, &x, &y, false), fatal_101, report);
    EXPECT_EXIT(actions::fast_compare_int(9, &name, &x, 2), fatal_101, report);
    // Accessor codes start at 1, unlike the math and comparison codes, so 0 is fatal here, as is
    // 9, just past the last.
    EXPECT_EXIT(actions::fast_series_accessor(&b, 0, &name), fatal_101, report);
    EXPECT_EXIT(actions::fast_series_accessor(&b, 9, &name), fatal_101, report);
}

}  // namespace
