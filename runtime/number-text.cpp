// Text-to-number converters and the float text syntax the loaders share.
#include "runtime/number-text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>


namespace lexer {

namespace {

// Turns source text into integers, floats and money parts, without raising: failure comes back
// through an error code or a false result. The integer, float and money converters read text of 1,
// 2 or 4 byte units through one indexed reader. Float text is first narrowed to bytes, then has
// its syntax checked, and only then is rebuilt into the plain form that std::from_chars reads. No
// state is kept between calls.
uint32_t char_at(const void* text, uint32_t i, uint32_t unit) {
    switch (unit) {
    case 2: {
        uint16_t c;
        std::memcpy(&c, static_cast<const uint8_t*>(text) + 2 * i, 2);
        return c;
    }
    case 4: {
        uint32_t c;
        std::memcpy(&c, static_cast<const uint8_t*>(text) + 4 * i, 4);
        return c;
    }
    default:
        return static_cast<const uint8_t*>(text)[i];
    }
}

bool digit_q(uint8_t b) { return b >= '0' && b <= '9'; }

}  // namespace

// Checks syntax only, and is looser than the conversion: empty text, a lone point and several
// signs pass here and are refused by text_to_double.
bool float_text_ok(const uint8_t* p, const uint8_t* end) {
    if (end - p > static_cast<long>(max_float_text)) return false;
    while (p < end && (*p == '+' || *p == '-')) p++;
    // Digits, each apostrophe after a digit. Returns whether at least one digit was read.
    auto digits = [&]() {
        bool any = false;
        while (p < end) {
            if (digit_q(*p)) {
                any = true;
                // `any` guarantees that p[-1] lies inside this run. In 1''0 the second apostrophe
                // follows no digit, so the scan stops there and the final p == end test fails.
                p++;
            } else if (*p == '\'' && any && p[-1] >= '0' && p[-1] <= '9') {
                p++;
            } else {
                break;
            }
        }
        return any;
    };
    // The result is ignored so that .5 and 5. both pass; only the exponent must have a digit.
    digits();
    if (p < end && *p == '.') {
        p++;
        digits();
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        p++;
        if (p < end && (*p == '+' || *p == '-')) p++;
        if (!digits()) return false;
    }
    return p == end;
}

// Writes *out only on success. exponent_adjust shifts the decimal exponent: 12.5e3 with -2 is
// rebuilt as 12.5e1, giving 125.
bool text_to_double(const uint8_t* p, const uint8_t* end, int exponent_adjust, double* out) {
    bool negative = false;
    int signs = 0;
    while (p < end && (*p == '+' || *p == '-')) {
        negative = negative != (*p == '-');
        signs++;
        p++;
    }
    if (signs > 1) return false;  // the conversion reads one sign at most
    std::string s;
    s.reserve(end - p + 16);
    const uint8_t* q = p;
    for (; q < end && *q != 'e' && *q != 'E'; q++)
        if (*q != '\'') s.push_back(static_cast<char>(*q));
    if (s.empty() || s == ".") return false;
    long long exponent = 0;
    if (q < end) {  // e, optional sign, digits (apostrophes allowed between them)
        q++;
        bool eneg = false;
        if (q < end && (*q == '+' || *q == '-')) eneg = *q++ == '-';
        bool any = false;
        for (; q < end; q++) {
            if (*q == '\'') continue;
            if (!digit_q(*q)) return false;
            any = true;
            // Stops accumulating once the exponent has nine digits, so a long run of digits cannot
            // overflow it.
            if (exponent < 100000000) exponent = exponent * 10 + (*q - '0');
        }
        if (!any) return false;
        if (eneg) exponent = -exponent;
    }
    exponent += exponent_adjust;
    if (exponent != 0) s += "e" + std::to_string(exponent);
    double d = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    // Fails on a value out of double's range as well as on unread characters. The sign goes on
    // afterwards, so -0 keeps its negative zero.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    *out = negative ? -d : d;
    return true;
}

// An invalid character ends the scan but still returns the value so far: 12a gives 12 with
// number_invalid. Overflow returns 0.
int32_t string_to_integer(const void* text, uint32_t count, uint32_t unit, int* error) {
    *error = number_ok;
    uint32_t i = 0;
    bool negative = false;
    if (count > 0) {
        uint32_t c = char_at(text, 0, unit);
        if (c == '+' || c == '-') {
            negative = c == '-';
            i = 1;
        }
    }
    if (i >= count) {
        *error = number_invalid;
        return 0;
    }
    // The magnitude is kept in 64 bits; 2147483648 is allowed only with a minus sign.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t value = 0;
    for (; i < count; i++) {
        uint32_t c = char_at(text, i, unit);
        if (c == '\'') continue;
        if (c < '0' || c > '9') {
            *error = number_invalid;
            break;
        }
        value = value * 10 + (c - '0');
        // Testing after every digit keeps value small enough that the next multiplication by 10
        // fits in 64 bits.
        if (value > limit) {
            *error = number_overflow;
            return 0;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

double string_to_float(const void* text, uint32_t count, uint32_t unit, int* error) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    *error = number_ok;
    if (count > max_float_text) {
        *error = number_invalid;
        return nan;
    }
    uint8_t buf[max_float_text];
    for (uint32_t i = 0; i < count; i++) {
        uint32_t c = char_at(text, i, unit);
        // Must come before the narrowing to a byte: 0x131 would otherwise turn into 0x31, the
        // digit 1.
        if (c > 127) {
            *error = number_invalid;
            return nan;
        }
        buf[i] = c == ',' ? '.' : static_cast<uint8_t>(c);
    }
    double d;
    // The order matters: d is set only when both calls succeed, and it is read only then.
    if (!float_text_ok(buf, buf + count) || !text_to_double(buf, buf + count, 0, &d)) {
        *error = number_invalid;
        return nan;
    }
    return d;
}

// The error starts as number_invalid and is cleared only at the end, so any early return reports
// failure; *out may then be partly written.
void string_to_money(const void* text, uint32_t count, uint32_t unit, int* error,
                     money_text_t* out) {
    *error = number_invalid;
    uint32_t i = 0;
    // Reads past the end give 0, which matches no accepted character, so looking ahead needs no
    // bounds checks.
    auto at = [&](uint32_t k) { return k < count ? char_at(text, k, unit) : 0u; };
    auto letter = [](uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (count == 0) return;
    out->negative = at(0) == '-';
    if (at(0) == '-' || at(0) == '+') i++;
    out->has_currency = false;
    if (letter(at(i))) {
        // Needs three letters, the $ and at least one more unit, as in USD$5.
        if (count - i < 5 || !letter(at(i + 1)) || !letter(at(i + 2)) || at(i + 3) != '$') return;
        for (int k = 0; k < 3; k++) out->currency[k] = static_cast<uint8_t>(at(i + k));
        out->has_currency = true;
        // Stops on the $ so that the next test consumes it, with or without a currency.
        i += 3;
    }
    if (at(i) == '$') {
        i++;
        if (i >= count) return;
    }
    // Digits, one point, apostrophes between digits of the integer part.
    out->digits.clear();
    out->point = -1;
    uint32_t prev = 0;  // 0: start, 'd' digit, '\'' apostrophe, '.' point
    for (uint32_t k = i; k < count; k++) {
        uint32_t c = at(k);
        if (c >= '0' && c <= '9') {
            prev = 'd';
        } else if (c == '\'') {
            if (prev != 'd' || out->point >= 0) return;
            prev = '\'';
        } else if (c == '.') {
            // A point needs a digit before it: $0.50 passes, $.50 does not.
            if (out->point >= 0 || prev != 'd') return;
            out->point = static_cast<int32_t>(out->digits.size());
            prev = '.';
        } else {
            return;
        }
        out->digits.push_back(static_cast<char>(c));
    }
    // Refuses text with no digits and text ending in a point or an apostrophe, such as 12.
    if (prev != 'd') return;
    *error = number_ok;
}

}  // namespace lexer
