// The text-to-number converters, in every character unit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/number-text.h"

namespace {

// The text widened to a unit of 1, 2 or 4 bytes.
std::vector<uint8_t> widen(const std::string& s, uint32_t unit) {
    // The extra byte keeps the vector from being empty, so empty text still has a valid data
    // pointer to pass on.
    std::vector<uint8_t> out(s.size() * unit + 1);
    for (size_t i = 0; i < s.size(); i++) {
        // Going through uint8_t keeps a byte of 0x80 or above from being sign-extended into the
        // wider units.
        uint32_t c = static_cast<uint8_t>(s[i]);
        std::memcpy(&out[i * unit], &c, unit);  // little-endian: the low bytes first
    }
    return out;
}

TEST(LexerNumberText, IntegerCases) {
    struct Case { const char* text; int32_t value; int error; };
    // Overflow returns 0, but a bad character keeps the number read so far: "12a" gives 12
    // together with number_invalid. Quotes are skipped wherever they stand, so "'1''0'" is 10,
    // while text without a digit is invalid.
    const Case cases[] = {
        {"-2147483648", INT32_MIN, 0}, {"2147483647", INT32_MAX, 0},
        {"2147483648", 0, lexer::number_overflow}, {"-2147483649", 0, lexer::number_overflow},
        {"-21474836480", 0, lexer::number_overflow}, {"1'000", 1000, 0}, {"'1''0'", 10, 0},
        {"+42", 42, 0}, {"12a", 12, lexer::number_invalid}, {"", 0, lexer::number_invalid},
        {"-", 0, lexer::number_invalid}, {"0", 0, 0},
    };
    for (uint32_t unit : {1u, 2u, 4u}) {
        for (const Case& c : cases) {
            auto w = widen(c.text, unit);
            // The start value is not one of the expected codes, so a converter that left error
            // untouched on success would fail the test.
            int error = 99;
            // The length counts characters, not bytes, so it stays the same for the three units.
            int32_t v = lexer::string_to_integer(w.data(), std::strlen(c.text), unit, &error);
            EXPECT_EQ(error, c.error) << c.text << " unit " << unit;
            EXPECT_EQ(v, c.value) << c.text << " unit " << unit;
        }
    }
}

TEST(LexerNumberText, FloatCases) {
    struct Case { std::string text; double value; bool ok; };
    // Floats are stricter about quotes than integers: "1'000.5" passes but "1''0" does not. A
    // comma serves as the decimal point, and an exponent needs digits. The 313 ones, about
    // 1.1e312, exceed the largest double (about 1.8e308) and report number_invalid, not an
    // overflow code.
    const Case cases[] = {
        {"1,5", 1.5, true}, {"1e3", 1000.0, true}, {"1.", 1.0, true}, {".5", 0.5, true},
        {"1'000.5", 1000.5, true}, {"-2.5E-1", -0.25, true}, {"0.1", 0.1, true},
        {"1e", 0, false}, {"1e+", 0, false}, {"1''0", 0, false}, {"a", 0, false},
        {"1.2.3", 0, false}, {std::string(313, '1'), 0, false},
    };
    for (uint32_t unit : {1u, 2u, 4u}) {
        for (const Case& c : cases) {
            auto w = widen(c.text, unit);
            int error = 99;
            double d = lexer::string_to_float(w.data(), c.text.size(), unit, &error);
            if (c.ok) {
                EXPECT_EQ(error, 0) << c.text;
                EXPECT_EQ(d, c.value) << c.text;
            } else {
                EXPECT_EQ(error, lexer::number_invalid) << c.text;
                // NaN compares unequal even to itself, so the failure value has to be tested with
                // isnan.
                EXPECT_TRUE(std::isnan(d)) << c.text;
            }
        }
    }
    // A character outside ASCII is invalid, whatever the unit.
    const uint16_t wide[] = {'1', 0x00E9};
    int error = 0;
    lexer::string_to_float(wide, 2, 2, &error);
    EXPECT_EQ(error, lexer::number_invalid);
}

// float_text_ok judges the form of a text without producing a value. It takes a begin and an end
// pointer, the end being one past the last character.
TEST(LexerNumberText, FloatTextCheckAndPercentExponent) {
    auto ok = [](const char* s) {
        auto p = reinterpret_cast<const uint8_t*>(s);
        return lexer::float_text_ok(p, p + std::strlen(s));
    };
    EXPECT_TRUE(ok("1."));
    EXPECT_TRUE(ok(".5"));
    EXPECT_TRUE(ok("1'000.5"));
    EXPECT_TRUE(ok("--1"));
    EXPECT_FALSE(ok("1e"));
    EXPECT_FALSE(ok("1e+"));
    EXPECT_FALSE(ok("'1"));
    double d = 0;
    const char* t = "12.5e1";
    // The range spans the six characters of the text, and -2 is added to the written exponent:
    // 12.5e1 is read as 12.5e-1, which is 1.25.
    ASSERT_TRUE(lexer::text_to_double(reinterpret_cast<const uint8_t*>(t),
                                      reinterpret_cast<const uint8_t*>(t) + 6, -2, &d));
    EXPECT_EQ(d, 1.25);  // correctly rounded: the exponent moves, no division
}

}  // namespace

namespace {

// Money texts: the parts money! builds from, and the texts refused in every character width.
TEST(LexerNumberText, MoneyText) {
    // A currency needs three letters followed by "$", so "EU$1" and "EUR1" both fail. Digits are
    // required on both sides of a point, a quote must stand singly between digits, and the comma
    // that floats accept is refused here.
    for (const char* text : {"", "$.5", "1.", "$", "EU$1", "EUR1", "$1''0", "$1'", "1.'5", "$'1",
                             "1.2.3", "$1,5", "-", "+$", "EUR$"}) {
        for (uint32_t unit : {1u, 2u, 4u}) {
            auto w = widen(text, unit);
            int error = 0;
            lexer::money_text_t parts;
            lexer::string_to_money(w.data(), std::strlen(text), unit, &error, &parts);
            EXPECT_EQ(error, lexer::number_invalid) << text;
        }
    }
    for (uint32_t unit : {1u, 2u, 4u}) {
        const char* text = "-eur$1'234.50";
        auto w = widen(text, unit);
        int error = 0;
        lexer::money_text_t parts;
        lexer::string_to_money(w.data(), std::strlen(text), unit, &error, &parts);
        EXPECT_EQ(error, lexer::number_ok);
        EXPECT_TRUE(parts.negative && parts.has_currency);
        // The string is built from exactly three characters, so it does not depend on a terminator
        // after them. The letters keep the case they were written in.
        EXPECT_EQ(std::string(parts.currency, parts.currency + 3), "eur");
        EXPECT_EQ(parts.digits, "1'234.50");
        // The point is an index into digits, where the quote is kept and counted: in "1'234.50"
        // the characters 1 ' 2 3 4 take 0 to 4, so the point is at 5.
        EXPECT_EQ(parts.point, 5);
    }
}

}  // namespace
