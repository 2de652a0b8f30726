// Doubles to decimal text and back, and the language's float notation.
//
// std::to_chars gives the shortest round-trip digits (or a correctly rounded number of them),
// std::from_chars the correctly rounded double for any decimal input; both ignore the C locale.
// This module scans the language's number syntax itself and lays out the digits.
#include "runtime/float-text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace float_text {

namespace {

// Byte 0 is always "-", so a negative result is the same text one byte earlier. Room for 30
// digits, "0." and six zeros, a sign, an exponent and the NUL.
char digit_buffer[72] = "-";
char form_buffer[96];

}  // namespace

void init() {}

digits_t to_digits(double value, int digits, bool zero_form) {
    int sign = std::signbit(value) ? 1 : 0;
    value = std::fabs(value);
    if (std::isinf(value)) return {sign ? "-1.#INF" : "1.#INF", 9999, sign, 0};
    if (std::isnan(value)) return {"1.#NaN", 9999, sign, 0};
    if (value == 0.0) {
        if (zero_form) return {sign ? "-0.0" : "0.0", 9998, sign, 0};
        return {sign ? "-0" : "0", 9998, sign, 0};
    }
    if (digits > 30) digits = 30;
    char sci[64];
    std::to_chars_result r = digits > 0
        ? std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, digits - 1)
        : std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    *r.ptr = 0;
    // d[.ddd]e(+|-)xx
    char* out = digit_buffer + 1;
    int n = 0;
    const char* p = sci;
    for (; *p && *p != 'e'; p++)
        if (*p != '.') out[n++] = *p;
    int exponent = std::atoi(p + 1);
    while (n > 1 && out[n - 1] == '0') n--;
    out[n] = 0;
    return {sign ? digit_buffer : digit_buffer + 1, exponent + 1, sign, n};
}

const char* form_float(double value, int digits, bool keep_zero) {
    auto [text, point, sign, n] = to_digits(value, digits, keep_zero);
    if (point == 9998 || point == 9999) return text;
    const char* d = text + sign;  // skip the "-"
    std::string s;
    if (sign) s += '-';
    bool exponent_form = point > 17 || point < -6;
    if (exponent_form) {
        s += d[0];
        s += '.';
        s.append(d + 1, static_cast<size_t>(n - 1));
    } else if (point >= 1) {
        if (point >= n) {
            s.append(d, static_cast<size_t>(n));
            s.append(static_cast<size_t>(point - n), '0');
            s += '.';
        } else {
            s.append(d, static_cast<size_t>(point));
            s += '.';
            s.append(d + point, static_cast<size_t>(n - point));
        }
    } else {
        s += "0.";
        s.append(static_cast<size_t>(-point), '0');
        s.append(d, static_cast<size_t>(n));
    }
    if (s.back() == '.') {
        if (keep_zero) s += '0';
        else s.pop_back();
    }
    if (exponent_form) {
        s += 'e';
        s += std::to_string(point - 1);
    }
    std::memcpy(form_buffer, s.c_str(), s.size() + 1);
    return form_buffer;
}

double to_double(const char* start, const char* end, int32_t extra_exponent, int32_t* rest) {
    *rest = 0;
    const char* p = start;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    bool any_digit = false;
    while (p < end && *p == '0') p++, any_digit = true;
    if (p == end && any_digit) return 0.0;  // "-0" is +0.0
    std::string digits;  // significant digits: value = digits x 10^exponent
    int64_t exponent = 0;
    const char* int_start = p;
    for (; p < end && *p >= '0' && *p <= '9'; p++) digits += *p;
    if (!digits.empty()) any_digit = true;
    if (p < end && *p == '.') {
        if (p - int_start == 1 && p + 2 < end && p[1] == '#') {
            char c = p[2];
            if (c == 'I' || c == 'i')
                return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            if (c == 'N' || c == 'n') return std::numeric_limits<double>::quiet_NaN();
        }
        p++;
        for (; p < end && *p >= '0' && *p <= '9'; p++) {
            any_digit = true;
            if (digits.empty() && *p == '0') {
                exponent--;  // leading fraction zeros only shift the exponent
                continue;
            }
            digits += *p;
            exponent--;
        }
    }
    if (!any_digit) {
        *rest = static_cast<int32_t>(end - start);  // not a number at all
        return 0.0;
    }
    if (p + 1 < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool minus = false;
        if (*q == '+' || *q == '-') minus = *q++ == '-';
        if (q < end && *q >= '0' && *q <= '9') {
            int64_t e = 0;
            for (; q < end && *q >= '0' && *q <= '9'; q++)
                if (e < 1000000000) e = e * 10 + (*q - '0');  // saturates: far beyond any double
            exponent += minus ? -e : e;
            p = q;
        }
    }
    *rest = static_cast<int32_t>(end - p);
    exponent += extra_exponent;
    while (!digits.empty() && digits.back() == '0') digits.pop_back(), exponent++;
    if (digits.empty()) return negative ? -0.0 : 0.0;
    int64_t magnitude = exponent + static_cast<int64_t>(digits.size());  // value < 10^magnitude
    double v;
    if (magnitude > 400) {
        v = std::numeric_limits<double>::infinity();
    } else if (magnitude < -400) {
        v = 0.0;
    } else {
        std::string text = digits + "e" + std::to_string(exponent);
        std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc::result_out_of_range) v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -v : v;
}

}  // namespace float_text
