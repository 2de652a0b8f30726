// error! values: raising through fire, making from specs, and the exact report text.
#include <unistd.h>

#include <cmath>

#include "datatypes/error-text.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "error-fixture.h"
#include "runtime/catalogue.h"
#include "evaluator/support.h"

using namespace errtest;

namespace integer {
// Declared here because SwitchSelectFindsTheCase calls it: bring_up does not run it, so a test
// that compares integers has to.
void init();
}

namespace {
// A bare integer(v) would be ambiguous here, since the name finds both the global namespace
// integer and the function that the using directive brings in from errtest.
cell_t num(int32_t v) { return errtest::integer(v); }
}  // namespace

namespace {

struct Error : Fixture {};

// Context 0 and index 0xFFFFFFFF (-1) leave the word unbound. That is enough here, as the tests
// use such words only for their symbol.
cell_t word(const char* text, uint32_t kind = type::word) {
    return cell_t{kind, 0, error_text::intern(text), 0xFFFFFFFF};
}

// The error an action raises, caught by a C++ try frame.
template <class F>
cell_t raised(F&& f) {
    // A false result from attempt means that f raised. The expectation is not fatal, so when f
    // returns normally the caller still gets a cell and its own checks run on it.
    cell_t e{};
    EXPECT_FALSE(stack::attempt(f, &e));
    return e;
}

// Room for four cells is reserved, and each cell is then added at the tail, so the order of the
// list is the order in the block.
cell_t block_of(std::initializer_list<cell_t> cells) {
    cell_t b{type::block, 0, alloc::alloc_cells(4), 0};
    for (const cell_t& c : cells) *alloc::block_tail_cell(&b) = c;
    return b;
}

TEST_F(Error, FireRaisesTheErrorAndRestoresTheStacks) {
    cell_t* top = stack::top;
    cell_t five = num(5);
    cell_t e = raised([&] { fire(err::script_invalid_arg, &five); });
    ASSERT_TRUE(cell::is(&e, type::error));
    // The code is the category times 100 plus the position in it: script is category 3, so 309 is
    // the entry at position 9, counting from 0.
    EXPECT_EQ(error::code_of(&e), 309u);
    EXPECT_EQ(integer::get(error::field(&e, error::f_arg1)), 5);
    EXPECT_TRUE(cell::is(error::field(&e, error::f_arg2), type::none));
    EXPECT_EQ(error_text::symbol_text(static_cast<uint32_t>(word::symbol_of(error::field(&e, error::f_type)))), "script");
    EXPECT_EQ(error_text::symbol_text(static_cast<uint32_t>(word::symbol_of(error::field(&e, error::f_id)))), "invalid-arg");
    // No call frame is open when fire runs, so there is no call to name and where holds the
    // not-found symbol.
    EXPECT_EQ(word::symbol_of(error::field(&e, error::f_where)), static_cast<int32_t>(stack::not_found_symbol));
    EXPECT_TRUE(cell::is(error::field(&e, error::f_stack), type::integer));
    EXPECT_EQ(stack::top, top);
    EXPECT_EQ(stack::depth(), 0u);
    EXPECT_EQ(rt::pending, 0u);
}

TEST_F(Error, ExpectTypeReturnsOnTheTypeAndRaisesInvalidArgOtherwise) {
    cell_t five = num(5);
    // This call stands outside raised, so there is no try frame to catch an error: a raise here
    // would end the whole test process instead of failing one check.
    err::expect_type(&five, type::integer);  // returns
    cell_t e = raised([&] { err::expect_type(&five, type::string); });
    EXPECT_EQ(error::code_of(&e), 309u);
    EXPECT_EQ(integer::get(error::field(&e, error::f_arg1)), 5);
}

TEST_F(Error, TheErrorLandsOnTheTryFrameWithTheTopKept) {
    // Symbol 11 serves only as a mark: the last check finds it again in where, which shows that
    // the name came from an open frame and not from the not-found fallback.
    cell_t name{type::word, 0, 11, 0xFFFFFFFF};
    stack::mark_native(&name);  // the try native's own frame
    cell_t* try_args = stack::arguments;
    stack::mark_try(&name);
    stack::mark_interp_function(&name);
    cell_t x = num(1);
    stack::push(&x);
    stack::push(&x);
    cell_t* top_at_raise = stack::top;
    try {
        fire(err::math_zero_divide);
        FAIL();
    } catch (const rt::thrown& t) {
        EXPECT_EQ(t.code, rt::code_error);
        EXPECT_EQ(stack::arguments, try_args);
        // Where it was at the raise (the made error on top of the call's cells), the error above.
        EXPECT_EQ(stack::top, top_at_raise + 2);
        EXPECT_TRUE(cell::is(stack::top_value(), type::error));
        EXPECT_EQ(stack::depth(), 1u);  // the try frame is gone, the native's stays
        EXPECT_EQ(word::symbol_of(error::field(stack::top_value(), error::f_where)), 11);
    }
}

TEST_F(Error, BreakWithNoLoopRaisesItsThrowError) {
    cell_t name{type::word, 0, 9, 0xFFFFFFFF};
    cell_t e = raised([&] {
        stack::mark_loop(&name);
        stack::mark_try_all(&name);  // a loop below the try/all does not see the break
        stack::mark_native(&name);
        stack::throw_break(false, false);
    });
    EXPECT_EQ(error::code_of(&e), static_cast<uint32_t>(err::throw_break));
    cell_t one = num(1), v = num(1);
    cell_t thrower{type::word, 0, 8, 0xFFFFFFFF};
    e = raised([&] {
        stack::mark_interp_function(&name);
        stack::mark_native(&thrower);
        stack::push(&one);
        stack::push(&v);
        stack::throw_value(rt::code_throw);
    });
    EXPECT_EQ(error::code_of(&e), static_cast<uint32_t>(err::throw_throw));
    EXPECT_EQ(integer::get(error::field(&e, error::f_arg1)), 1);
    // The function frame carries symbol 9 and the native that throws carries 8, so where must come
    // from the function around the native.
    EXPECT_EQ(word::symbol_of(error::field(&e, error::f_where)), 9);  // names the throwing call
}

TEST_F(Error, ReportText) {
    cell_t five = num(5);
    cell_t e = raised([&] { fire(err::script_invalid_arg, &five); });
    // The whole report can be compared because the fixture fixes its variable parts: SetUp sets
    // the running code to none, which gives Near, and with no call open Where is not-found and the
    // Stack line is empty.
    EXPECT_EQ(error::report_text(&e),
              "*** Script Error: invalid argument: 5\n*** Where: <not-found>\n*** Near : none\n"
              "*** Stack: ");
    e = raised([&] { fire(err::note_no_load, &five); });  // the template's own space stays
    // The 27 characters reach one past the line break, so the check also proves that nothing
    // follows the argument on the first line.
    EXPECT_EQ(error::report_text(&e).substr(0, 27), "*** note: cannot load:  5\n*");
    cell_t dt = datatype_of(type::error), three = num(3);
    e = raised([&] { fire(err::script_bad_make_arg, &dt, &three); });
    EXPECT_EQ(error::report_text(&e).substr(0, 46), "*** Script Error: cannot MAKE error! from: 3\n*");
    // This switch is global. It is set back to 1 before the expectation, so the tests that run
    // later still get the Stack line, whatever the result here.
    error_text::stack_trace = 0;
    std::string t = error::report_text(&e);
    error_text::stack_trace = 1;
    EXPECT_EQ(t.find("Stack"), std::string::npos);
}

TEST_F(Error, UnusableIdReportsInvalidError) {
    cell_t e = raised([&] { fire(err::math_overflow); });
    *error::field(&e, error::f_id) = word("no-such-id");
    std::string t = error::report_text(&e);
    EXPECT_EQ(t.substr(0, t.find('\n')),
              "*** Internal Error: invalid error object field value: no-such-id");
    // The error was raised with code 401, yet after its id was replaced by an unknown word and the
    // report was made, code_of gives the internal code.
    EXPECT_EQ(error::code_of(&e), static_cast<uint32_t>(err::internal_invalid_error));
}

TEST_F(Error, MakeFromCodesBlocksAndText) {
    cell_t c = num(302);
    cell_t* e = error::make(nullptr, &c, type::error);
    EXPECT_EQ(error::code_of(e), 302u);
    EXPECT_EQ(error_text::symbol_text(static_cast<uint32_t>(word::symbol_of(error::field(e, error::f_id)))), "not-defined");
    // Each value fails in its own way: 399 is in the script category but past its last code, 393;
    // 600 falls in a category with no entries; -1 and 1000 lie outside the categories altogether.
    for (int32_t bad : {399, 600, -1, 1000}) {
        cell_t n = num(bad);
        cell_t r = raised([&] { error::make(nullptr, &n, type::error); });
        EXPECT_EQ(error::code_of(&r), static_cast<uint32_t>(err::script_out_of_range)) << bad;
        EXPECT_EQ(integer::get(error::field(&r, error::f_arg1)), bad);
    }
    cell_t spec = block_of({word("script"), word("no-value")});
    EXPECT_EQ(error::code_of(error::make(nullptr, &spec, type::error)), 300u);

    // The argument word names the field at fault. A lone math lacks its id; maths is no category,
    // so type is blamed before the id matters; no-value exists, but under script, so the id is
    // looked up only within the given category.
    struct {
        cell_t spec;
        err::id expected;
        const char* arg_word;  // the word argument, when there is one
    } cases[] = {
        {block_of({word("math")}), err::script_invalid_spec_field, "id"},
        {block_of({word("math"), num(1)}), err::script_invalid_arg, nullptr},
        {block_of({word("maths"), word("overflow")}), err::script_invalid_spec_field, "type"},
        {block_of({word("math"), word("no-value")}), err::script_invalid_spec_field, "id"},
        {block_of({}), err::internal_invalid_error, nullptr},
        {block_of({num(1)}), err::internal_invalid_error, nullptr},
        {num(0), err::throw_break, nullptr},  // a valid code: no error
    };
    // The last row is skipped, with throw_break as its marker: code 0 is valid, so make returns an
    // error value and raised would report a failure.
    for (auto& k : cases) {
        if (k.expected == err::throw_break) continue;
        cell_t r = raised([&] { error::make(nullptr, &k.spec, type::error); });
        EXPECT_EQ(error::code_of(&r), static_cast<uint32_t>(k.expected));
        if (k.arg_word) {
            EXPECT_EQ(error_text::symbol_text(static_cast<uint32_t>(word::symbol_of(error::field(&r, error::f_arg1)))), k.arg_word);
        }
    }
    cell_t text = string_of("it broke");
    e = error::make(nullptr, &text, type::error);
    EXPECT_EQ(error::report_text(e).substr(0, 32), "*** User Error: it broke\n*** Whe");
    cell_t logic{type::logic, 1, 0, 0};
    cell_t r = raised([&] { error::make(nullptr, &logic, type::error); });
    EXPECT_EQ(error::code_of(&r), static_cast<uint32_t>(err::script_bad_make_arg));
}

TEST_F(Error, MoldOfAnErrorHoldingItselfEnds) {
    // Copying the error cell into its own arg1 shares the same fields, so a mold that followed
    // arg1 without a check would not end. The inner occurrence must come out as [...] instead.
    cell_t e = raised([&] { fire(err::math_overflow); });
    *error::field(&e, error::f_arg1) = e;
    cell_t buf = new_string();
    error::mold(&e, &buf, {.flat = true});
    std::string t = text_of(&buf);
    EXPECT_EQ(t.substr(0, 42), "make error! [code: 401 type: 'math id: 'ov");
    EXPECT_NE(t.find("arg1: make error! [...]"), std::string::npos);
}

TEST_F(Error, ComparesAsObjects) {
    cell_t a = raised([&] { fire(err::math_overflow); });
    cell_t b = raised([&] { fire(err::math_overflow); });
    cell_t c = raised([&] { fire(err::math_positive); });
    cell_t one = num(1);
    // Errors a and b are separate values with equal fields, so they match under equal but differ
    // under same. Against an integer the result is the incomparable code, not a raised error.
    EXPECT_EQ(error::compare(&a, &a, cmp::equal), 0);
    EXPECT_EQ(error::compare(&a, &b, cmp::equal), 0);
    EXPECT_NE(error::compare(&a, &c, cmp::equal), 0);
    EXPECT_NE(error::compare(&a, &b, cmp::same), 0);
    EXPECT_EQ(error::compare(&a, &one, cmp::equal), cmp::incomparable);
}

TEST_F(Error, StackOverflowOfEitherStackIsCaughtAndRecovered) {
    cell_t x = num(0);
    // The loop has no exit of its own: only the overflow error ends it. The first loop fills the
    // value stack, the second one the call frames.
    cell_t e = raised([&] {
        for (;;) stack::push(&x);
    });
    EXPECT_EQ(error::code_of(&e), static_cast<uint32_t>(err::internal_stack_overflow));
    EXPECT_EQ(stack::top, stack::bottom);
    cell_t name{type::word, 0, 3, 0xFFFFFFFF};
    e = raised([&] {
        for (;;) stack::mark_native(&name);
    });
    EXPECT_EQ(error::code_of(&e), static_cast<uint32_t>(err::internal_stack_overflow));
    EXPECT_EQ(stack::depth(), 0u);
    // Both work normally afterwards.
    stack::mark_native(&name);
    stack::push(&x);
    // Unwinding drops the native's frame but leaves one cell as its result, so the depth returns
    // to 0 while top stays one above bottom.
    stack::unwind_last();
    EXPECT_EQ(stack::depth(), 0u);
    EXPECT_EQ(stack::top, stack::bottom + 1);
}

TEST_F(Error, UncaughtErrorPrintsTheReportAndExits254) {
    // The statement runs in a child process, so neither the exit nor the redirection touches the
    // other tests. The pattern is matched against standard error only, which is why output is
    // pointed there first.
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the report goes to standard output
            cell_t five = num(5);
            fire(err::script_invalid_arg, &five);
        },
        ::testing::ExitedWithCode(254), "\\*\\*\\* Script Error: invalid argument: 5\n\\*\\*\\* Where: ");
}

TEST_F(Error, GetIntFromNumber) {
    auto f = [](double d) {
        cell_t c{type::float_, 0, 0, 0};
        cell::put_float(&c, d);
        return c;
    };
    // Fractions are cut toward zero, so -2.9 gives -2 and not -3. Both ends of the 32-bit range
    // must still convert.
    struct {
        double in;
        int32_t out;
    } ok[] = {{2147483647.0, 2147483647}, {-2147483648.0, INT32_MIN}, {2.9, 2}, {-2.9, -2}, {0.0, 0}};
    for (auto& k : ok) {
        cell_t c = f(k.in);
        EXPECT_EQ(compiled::get_int_from_number(&c), k.out) << k.in;
    }
    cell_t i = num(-7);
    EXPECT_EQ(compiled::get_int_from_number(&i), -7);
    // The first two are one step beyond each end of the range. NaN makes every ordered comparison
    // false, so a check that only asks whether the value is too large or too small would let it
    // through.
    for (double bad : {2147483648.0, -2147483649.0, std::nan("")}) {
        cell_t c = f(bad);
        cell_t e = raised([&] { compiled::get_int_from_number(&c); });
        EXPECT_EQ(error::code_of(&e), static_cast<uint32_t>(err::script_out_of_range)) << bad;
    }
}

// This is a plain TEST without the fixture, so it does not itself bring up the run time or reset
// the stacks.
TEST(Catalogue, CodesComeFromPositions) {
    EXPECT_EQ(err::code_of(err::throw_break), 0u);
    // Script holds 94 entries at positions 0 to 93, so its last code is 3 * 100 + 93 = 393.
    EXPECT_EQ(err::code_of(err::script_tb_invalid_record), 393u);
    EXPECT_EQ(catalogue::categories()[3].count, 94u);
    EXPECT_EQ(catalogue::categories()[6].count, 0u);
    EXPECT_EQ(catalogue::find(600), nullptr);
    EXPECT_STREQ(catalogue::find(800)->template_, "arg1");
    EXPECT_EQ(catalogue::code_of(3, "expect-arg"), 305);
    EXPECT_EQ(catalogue::category_number("internal"), 9);
    std::string s = catalogue::source();
    EXPECT_NE(s.find("script: make object! [\n        code: 300\n        type: \"Script Error\""),
              std::string::npos);
    EXPECT_NE(s.find("no-value: [:arg1 \"has no value\"]"), std::string::npos);
    // A template that is just one argument is written as a lit-word, while one with several parts,
    // like no-value above, becomes a block.
    EXPECT_NE(s.find("message: 'arg1"), std::string::npos);
}

}  // namespace

namespace {
TEST_F(Error, SwitchSelectFindsTheCase) {
    integer::init();  // integer comparison
    cell_t cases{type::block, 0, alloc::alloc_cells(6), 0};
    cell_t body1{type::block, 0, alloc::alloc_cells(1), 0}, body2{type::block, 0, alloc::alloc_cells(1), 0};
    for (cell_t c : {num(1), body1, num(2), num(3), body2}) *alloc::block_tail_cell(&cases) = c;
    // Each run starts from an empty stack and pushes the value first, then the cases, which is
    // where switch_select finds them. The result is returned as a copy, so it outlives the next
    // reset of the stack.
    auto run = [&](int32_t v, bool push, bool sw) {
        stack::init();
        cell_t value = num(v);
        stack::push(&value);
        stack::push(&cases);
        return *compiled::switch_select(push, sw);
    };
    EXPECT_EQ(series::node_of(&(const cell_t&)run(1, false, true)), series::node_of(&body1));  // the first block after the match
    // The value 2 is followed by 3, which is not a block, so the search goes on to body2: several
    // values can share one body.
    EXPECT_EQ(series::node_of(&(const cell_t&)run(2, false, true)), series::node_of(&body2));
    EXPECT_TRUE(cell::is(&(const cell_t&)run(9, false, true), type::none));
    EXPECT_EQ(integer::get(&(const cell_t&)run(2, true, false)), 3);  // select: the cell after the match, pushed
    // The value 3 is the fourth cell. Select looks at cells 1, 3 and 5 only, so it passes over the
    // 3 and gives none.
    EXPECT_TRUE(cell::is(&(const cell_t&)run(3, false, false), type::none));  // odd positions only
}
}  // namespace
