// integer! and char!: arithmetic that never wraps, rounding, conversions, text and comparison.
#include <cmath>
#include <initializer_list>

#include "datatypes/char.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "words-fixture.h"

using namespace wordtest;

namespace {

// Exercises integer! and char! by calling their arithmetic, rounding, conversion, text and
// comparison functions directly on cells. Arithmetic goes mostly through frame_math, which lays
// the operands out as an action's arguments and reads the result from the first of them; rounding,
// conversions and comparisons take cells by address. Case tables carry the expected type with the
// value, since one operation may give an integer or a float depending on its operands. Raised
// errors come back from error_of as numbers.
struct Integer : Fixture {};

// The payload of a result cell, read through its type's accessor.
int32_t int_of(cell_t c) { return integer::get(&c); }
// Taking the cell by value lets a call's result be passed straight in, although the accessor needs
// an address.
uint32_t char_of(cell_t c) { return char_::get(&c); }

// Runs a frame action on (a, b) in a fresh frame and gives cell 0.
cell_t frame_math(void (*fn)(), cell_t a, cell_t b) {
    // Resetting the top puts a and b in argument cells 0 and 1, where the action finds them. It
    // also gives up whatever the stack held, so a pointer to an earlier stack value must not be
    // used after this call.
    stack::top = stack::arguments;
    stack::push(&a);
    stack::push(&b);
    fn();
    return *stack::arguments;
}
cell_t f64(double d) {
    cell_t c{type::float_, 0, 0, 0};
    cell::put_float(&c, d);
    return c;
}
// Bytes are written straight into a 16-byte buffer with no growth, so the list must stay within
// that. The tail moves with each byte because it marks the length.
cell_t binary_of(std::initializer_list<uint8_t> bytes) {
    alloc::node_t n = alloc::alloc_bytes(16);
    alloc::series_buffer_t* b = alloc::buffer_of(n);
    for (uint8_t x : bytes) b->data()[b->tail++] = x;
    return cell_t{type::binary, 0, n, 0};
}
// No range check here, so a test can start from any code point, such as 0xD7FF or 0x10FFFF.
cell_t ch(uint32_t cp) { return cell_t{type::char_, 0, cp, 0}; }
uint32_t code(err::id e) { return static_cast<uint32_t>(e); }

TEST_F(Integer, ArithmeticNeverWraps) {
    // r is a double for both kinds of result: every 32-bit integer is exact in it, so the cast
    // back loses nothing.
    struct Case { void (*fn)(); int32_t a, b; bool is_float; double r; };
    // A result outside 32 bits becomes a float: 65536 * 65536 gives 4294967296.0. Division stays
    // an integer only when exact, so 6 / 2 is 3 but 7 / 2 is 3.5. The remainder takes the sign of
    // the left operand.
    const Case cases[] = {
        {integer::add, 2147483647, 1, true, 2147483648.0},
        {integer::subtract, INT32_MIN, 1, true, -2147483649.0},
        {integer::multiply, 65536, 65536, true, 4294967296.0},
        {integer::divide, 7, 2, true, 3.5},
        {integer::divide, -7, 2, true, -3.5},
        {integer::divide, 6, 2, false, 3},
        {integer::remainder, -7, 2, false, -1},
        {integer::remainder, 7, -2, false, 1},
        {integer::add, 1, 2, false, 3},
        {integer::xor_, 6, 3, false, 5},
    };
    for (const Case& c : cases) {
        cell_t r = frame_math(c.fn, int_cell(c.a), int_cell(c.b));
        if (c.is_float) {
            // The type is asserted first because reading the payload as the wrong type would give
            // a meaningless number.
            ASSERT_EQ(cell::type_of(&r), type::float_) << c.a << " " << c.b;
            EXPECT_EQ(cell::get_float(&r), c.r);
        } else {
            ASSERT_EQ(cell::type_of(&r), type::integer) << c.a << " " << c.b;
            EXPECT_EQ(integer::get(&r), static_cast<int32_t>(c.r));
        }
    }
    // The left operand decides the type: 1 + #"a" is the integer 98.
    cell_t r = frame_math(integer::add, int_cell(1), ch('a'));
    EXPECT_EQ(cell::type_of(&r), type::integer);
    EXPECT_EQ(integer::get(&r), 98);
    // A float on the right promotes.
    r = frame_math(integer::add, int_cell(1), f64(0.5));
    EXPECT_EQ(cell::get_float(&r), 1.5);
}

TEST_F(Integer, MathErrors) {
    auto raised = [](void (*fn)(), int32_t a, int32_t b) {
        return error_of([&] { frame_math(fn, int_cell(a), int_cell(b)); });
    };
    EXPECT_EQ(raised(integer::divide, 7, 0), code(err::math_zero_divide));
    EXPECT_EQ(raised(integer::remainder, 7, 0), code(err::math_zero_divide));
    // The quotient would be 2147483648, one past the maximum. Division raises here instead of
    // giving a float as add does, and remainder raises too although its mathematical result is 0.
    EXPECT_EQ(raised(integer::divide, INT32_MIN, -1), code(err::math_overflow));
    EXPECT_EQ(raised(integer::remainder, INT32_MIN, -1), code(err::math_overflow));
    cell_t m = int_cell(INT32_MIN);
    // negate changes its cell in place, so it needs no argument frame.
    EXPECT_EQ(error_of([&] { integer::negate(&m); }), code(err::math_overflow));
    // The second operand only fills the frame.
    EXPECT_EQ(raised(integer::absolute, INT32_MIN, 0), code(err::math_overflow));
    EXPECT_EQ(error_of([&] { frame_math(integer::add, int_cell(1), load_one("\"a\"")); }),
              code(err::script_invalid_type));
}

TEST_F(Integer, Power) {
    struct Case { int32_t base; cell_t exponent; bool is_float; double r; };
    // The result decides the type: 2 to the 31st does not fit and becomes a float, while -2 to the
    // 31st is exactly INT32_MIN and stays an integer. A negative or float exponent gives a float.
    const Case cases[] = {
        {2, int_cell(30), false, 1073741824}, {2, int_cell(31), true, 2147483648.0},
        {-2, int_cell(31), false, INT32_MIN}, {3, int_cell(0), false, 1},
        {2, int_cell(-2), true, 0.25},        {4, f64(0.5), true, 2.0},
    };
    for (const Case& c : cases) {
        cell_t r = frame_math(integer::power, int_cell(c.base), c.exponent);
        if (c.is_float) {
            ASSERT_EQ(cell::type_of(&r), type::float_) << c.base;
            EXPECT_EQ(cell::get_float(&r), c.r);
        } else {
            ASSERT_EQ(cell::type_of(&r), type::integer) << c.base;
            EXPECT_EQ(integer::get(&r), static_cast<int32_t>(c.r));
        }
    }
}

TEST_F(Integer, RoundingModes) {
    enum { none_, even, down, half_down, floor_, ceiling, half_ceiling };
    struct Case { int32_t n, scale; int mode; int32_t r; };
    // With no mode, ties go away from zero: 5 by 10 gives 10 and -5 gives -10. With even, 15 lies
    // between 10 and 20 and goes to 20, the even multiple. Scale 0 leaves the value alone, and a
    // negative scale acts as its magnitude. INT32_MIN by 10 would round to -2147483650, which does
    // not fit, so it stays unchanged.
    const Case cases[] = {
        {7, 5, none_, 5},     {-7, 5, none_, -5},  {5, 10, none_, 10},  {-5, 10, none_, -10},
        {5, 10, even, 0},     {15, 10, even, 20},  {-5, 10, half_ceiling, 0},
        {5, 10, half_ceiling, 10}, {5, 10, half_down, 0}, {-7, 5, floor_, -10},
        {7, 5, ceiling, 10},  {-7, 5, down, -5},   {7, 0, none_, 7},    {8, -5, none_, 10},
        {INT32_MIN, 10, none_, INT32_MIN},
    };
    for (const Case& c : cases) {
        cell_t v = int_cell(c.n), s = int_cell(c.scale);
        // A case has a single mode, so at most one of these flags is true.
        integer::round(&v, {.scale = &s, .even = c.mode == even, .down = c.mode == down,
                            .half_down = c.mode == half_down, .floor = c.mode == floor_,
                            .ceiling = c.mode == ceiling, .half_ceiling = c.mode == half_ceiling});
        EXPECT_EQ(integer::get(&v), c.r) << c.n << " " << c.scale << " mode " << c.mode;
    }
    // Rounding up past the range raises.
    cell_t v = int_cell(2147483647), s = int_cell(10);
    // The next multiple of 10 is 2147483650, past the maximum.
    EXPECT_EQ(error_of([&] { integer::round(&v, {.scale = &s, .ceiling = true}); }),
              code(err::math_overflow));
}

TEST_F(Integer, Conversions) {
    // The spec is pushed so that it sits in a stack cell, and the result is returned as a copy
    // because r ends with the lambda.
    auto to_int = [](cell_t spec) {
        cell_t r{type::unset, 0, 0, 0};
        cell_t* held = stack::push(&spec);
        return *integer::to(&r, held, type::integer);
    };
    // The apostrophes are digit separators and are skipped.
    EXPECT_EQ(int_of(to_int(load_one("\"12'345\""))), 12345);
    EXPECT_EQ(int_of(to_int(load_one("\"-2147483648\""))), INT32_MIN);
    EXPECT_EQ(int_of(to_int(f64(1.9))), 1);
    EXPECT_EQ(int_of(to_int(f64(-1.9))), -1);
    EXPECT_EQ(int_of(to_int(ch('A'))), 65);
    EXPECT_EQ(int_of(to_int(load_one("#FF"))), 255);
    // Eight digits fill all 32 bits and are taken as a signed value, hence -1.
    EXPECT_EQ(int_of(to_int(load_one("#FFFFFFFF"))), -1);
    // A negative time rounds to nearest, not toward zero.
    cell_t t{type::time, 0, 0, 0};
    cell::put_float(&t, -1.6);
    EXPECT_EQ(int_of(to_int(t)), -2);
    // Times above zero round as well: a float 3600.6 would be cut to 3600.
    cell::put_float(&t, 3600.6);
    EXPECT_EQ(int_of(to_int(t)), 3601);

    EXPECT_EQ(error_of([&] { to_int(load_one("\"2147483648\"")); }), code(err::script_bad_to_arg));
    // Too large a float and NaN share one error, since neither has a 32-bit integer.
    EXPECT_EQ(error_of([&] { to_int(f64(1.0e10)); }), code(err::script_type_limit));
    EXPECT_EQ(error_of([&] { to_int(f64(NAN)); }), code(err::script_type_limit));
    EXPECT_EQ(error_of([&] { to_int(load_one("true")); }), code(err::script_bad_to_arg));
    // Only ASCII hexadecimal digits: #Á is not the digit A.
    EXPECT_EQ(error_of([&] { to_int(load_one("#\xC3\x81")); }), code(err::script_invalid_data));
    EXPECT_EQ(error_of([&] { to_int(load_one("#123456789")); }), code(err::script_invalid_data));
    // make accepts a logic.
    cell_t r{type::unset, 0, 0, 0}, yes{type::logic, 1, 0, 0};
    EXPECT_EQ(integer::get(integer::make(&r, &yes, type::integer)), 1);
}

TEST_F(Integer, TextAndComparison) {
    EXPECT_EQ(molded(int_cell(0)), "0");
    // The magnitude of this value does not fit in 32 signed bits, so its text cannot come from
    // simply negating it.
    EXPECT_EQ(molded(int_cell(INT32_MIN)), "-2147483648");
    EXPECT_EQ(molded(int_cell(-45), true), "-45");
    cell_t one = int_cell(1), f = f64(1.0), a = ch('a'), n97 = int_cell(97);
    EXPECT_EQ(integer::compare(&one, &f, cmp::equal), 0);
    // Equal compares across number types and char!, but strict equality also needs the same type.
    EXPECT_NE(integer::compare(&one, &f, cmp::strict_equal), 0);
    EXPECT_EQ(integer::compare(&n97, &a, cmp::equal), 0);
    cell_t s = load_one("\"1\"");
    EXPECT_EQ(integer::compare(&one, &s, cmp::equal), cmp::incomparable);
    EXPECT_EQ(molded(f64(3.5)), "3.5");
    // A whole float keeps its .0, which tells it apart from an integer in text.
    EXPECT_EQ(molded(f64(2147483648.0)), "2147483648.0");
}

// googletest names a suite after its fixture class, so this empty one groups the char! tests
// apart.
struct Char : Fixture {};

TEST_F(Char, ArithmeticStaysInRange) {
    EXPECT_EQ(char_of(frame_math(char_::add, ch('a'), int_cell(1))), uint32_t('b'));
    EXPECT_EQ(char_of(frame_math(char_::subtract, ch('a'), ch('a'))), 0u);
    // The float is cut to 1 before multiplying; 97 * 1.9 would otherwise give 184.
    EXPECT_EQ(char_of(frame_math(char_::multiply, ch('a'), f64(1.9))), uint32_t('a'));
    // Unlike integer!, an inexact division stays a char: 97 / 2 is cut to 48, the code of 0.
    cell_t r = frame_math(char_::divide, ch('a'), int_cell(2));
    EXPECT_EQ(cell::type_of(&r), type::char_);
    EXPECT_EQ(char_::get(&r), uint32_t('0'));
    // Arithmetic may land on a surrogate, although converting the integer 0xD800 is refused.
    EXPECT_EQ(char_of(frame_math(char_::add, ch(0xD7FF), int_cell(1))), 0xD800u);
    auto raised = [](void (*fn)(), cell_t a, cell_t b) { return error_of([&] { frame_math(fn, a, b); }); };
    EXPECT_EQ(raised(char_::subtract, ch('a'), ch('b')), code(err::math_overflow));
    EXPECT_EQ(raised(char_::add, ch(0x10FFFF), int_cell(1)), code(err::math_overflow));
    EXPECT_EQ(raised(char_::divide, ch('a'), int_cell(0)), code(err::math_zero_divide));
}

TEST_F(Char, ConversionsTextAndComparison) {
    auto to_char = [](cell_t spec) {
        cell_t r{type::unset, 0, 0, 0};
        cell_t* held = stack::push(&spec);
        return *char_::make(&r, held, type::char_);
    };
    EXPECT_EQ(char_of(to_char(load_one("\"abc\""))), uint32_t('a'));
    // The two bytes decode as UTF-8: 3 * 64 + 0x29 is 0xE9.
    EXPECT_EQ(char_of(to_char(binary_of({0xC3, 0xA9}))), 0xE9u);
    EXPECT_EQ(char_of(to_char(f64(66.7))), uint32_t('B'));
    EXPECT_EQ(error_of([&] { to_char(load_one("\"\"")); }), code(err::script_bad_to_arg));
    EXPECT_EQ(error_of([&] { to_char(binary_of({})); }), code(err::script_bad_to_arg));
    // 0xC3 opens a two-byte sequence whose second byte is absent, and 0xFF never occurs in UTF-8.
    // An empty binary is a bad argument instead.
    EXPECT_EQ(error_of([&] { to_char(binary_of({0xC3})); }), code(err::access_invalid_utf8));
    EXPECT_EQ(error_of([&] { to_char(binary_of({0xFF})); }), code(err::access_invalid_utf8));
    EXPECT_EQ(error_of([&] { to_char(int_cell(-1)); }), code(err::script_out_of_range));
    EXPECT_EQ(error_of([&] { to_char(int_cell(0xD800)); }), code(err::script_out_of_range));
    EXPECT_EQ(molded(ch('a'), true), "a");
    EXPECT_EQ(molded(ch('a')), "#\"a\"");
    EXPECT_EQ(molded(ch('\n')), "#\"^/\"");
    cell_t a = ch('a'), A = ch('A'), n97 = int_cell(97);
    EXPECT_EQ(char_::compare(&a, &n97, cmp::equal), 0);
    EXPECT_NE(char_::compare(&a, &n97, cmp::strict_equal), 0);
    // Case counts for chars, even under plain equal.
    EXPECT_NE(char_::compare(&a, &A, cmp::equal), 0);
}

}  // namespace
