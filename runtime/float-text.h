// Exact conversion between doubles and decimal text, and the language's float notation.
// Shortest round-trip digits and correctly rounded parsing (std::to_chars / std::from_chars),
// independent of the C locale.
#pragma once
#include <cstdint>

namespace float_text {

void init();  // module initialiser

// Digits of the value: shortest that read back to it (digits <= 0) or that many significant
// digits, correctly rounded; trailing zeros removed. value = 0.d1d2... x 10^point. For infinity
// and NaN point is 9999 and the text "1.#INF", "-1.#INF" or "1.#NaN"; for zero 9998 and "0.0" /
// "-0.0" (zero_form) or "0" / "-0". The text lives in a static buffer until the next call.
struct digits_t {
    const char* text;  // with a leading "-" when negative
    int point;
    int sign;   // 1 when negative
    int count;  // digits in text
};
digits_t to_digits(double value, int digits, bool zero_form);
// The language's notation: plain for decimal points -6..17, else d.ddde<exp>; keep_zero adds ".0"
// to an integral value. The text lives in the static buffer until the next call.
const char* form_float(double value, int digits, bool keep_zero);
// Reads a number from [start, end); `extra_exponent` is added to the decimal exponent; *rest
// receives the count of bytes not consumed (0 when the whole text was a number).
double to_double(const char* start, const char* end, int32_t extra_exponent, int32_t* rest);

}  // namespace float_text
