// Text-to-number converters: the number syntax of the lexer's loaders, for the to and make
// conversions of integer!, float! and money! from text, without running the lexer.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/cell.h"

namespace lexer {

// Errors reported through the out-parameter (the callers raise bad-to-arg or bad-make-arg).
enum number_error : int { number_ok = 0, number_invalid = -1, number_overflow = -2 };

// The longest text string_to_float reads; longer is invalid.
constexpr uint32_t max_float_text = 312;

// text: count characters of unit bytes (1, 2 or 4).
// Invalid character: the value read so far and number_invalid; overflow: 0 and number_overflow.
int32_t string_to_integer(const void* text, uint32_t count, uint32_t unit, int* error);
// Invalid text: NaN and number_invalid. A `,` stands for the decimal point.
double string_to_float(const void* text, uint32_t count, uint32_t unit, int* error);
// Money text split into its parts, which money! builds the amount from (the currency is looked
// up there); every failure is number_invalid.
struct money_text_t {
    bool negative = false, has_currency = false;
    uint8_t currency[3] = {};
    std::string digits;  // from the first digit to the end: digits, apostrophes, one point
    int32_t point = -1;  // the point's position in digits, or -1
};
void string_to_money(const void* text, uint32_t count, uint32_t unit, int* error,
                     money_text_t* out);

// The float text syntax shared with the lexer's loaders: leading signs, digits with single
// apostrophes, an optional point and digits, an optional exponent with at least one digit.
bool float_text_ok(const uint8_t* start, const uint8_t* end);
// Converts text that passed float_text_ok (apostrophes allowed), correctly rounded, with
// exponent_adjust added to the decimal exponent (-2 for percents). False when not a number.
bool text_to_double(const uint8_t* start, const uint8_t* end, int exponent_adjust, double* out);

}  // namespace lexer
