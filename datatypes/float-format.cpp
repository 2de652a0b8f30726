// float/format: the display text of a double in one of six kinds (float!, percent!, time!
// seconds, vector elements, point coordinates), with the zero shortcut and the pretty retry.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datatypes/float.h"
#include "runtime/float-text.h"

namespace float_ {

bool pretty_print_q = true;

namespace {

struct kind_t {
    const char* first;  // nullptr: the shortest-digits writer with 6 digits (time! seconds)
    const char* retry;
    bool percent, point;
    const char* zero;
};

constexpr kind_t kinds[6] = {
    {"%.7g", "%.5g", false, true, "0.0"},  {"%.16g", "%.14g", false, true, "0.0"},
    {"%.7g", "%.14g", true, false, "0%"},  {"%.13g", "%.14g", true, false, "0%"},
    {nullptr, "%.5g", false, false, "0.0"}, {"%.7g", "%.5g", false, false, "0"},
};

char buffer[40];

// Where the e is (or nullptr) and whether the text holds a point.
const char* find_e(bool* point) {
    *point = std::strchr(buffer, '.') != nullptr;
    return std::strpbrk(buffer, "eE");
}

}  // namespace

const char* format(double value, int kind) {
    const kind_t& k = kinds[kind];
    if (std::isinf(value)) return value < 0 ? "-1.#INF" : "1.#INF";
    if (std::isnan(value)) return "1.#NaN";
    if (pretty_print_q && std::fabs(value) < 2.220446049250313e-16) return k.zero;
    if (k.first) {
        std::snprintf(buffer, sizeof buffer, k.first, value);
    } else {
        const char* t = float_text::form_float(value, 6, false);
        std::snprintf(buffer, sizeof buffer, "%s", t);
        size_t n = std::strlen(buffer);
        if (n > 1 && buffer[n - 1] == '.') buffer[n - 1] = 0;
    }
    bool point;
    const char* e = find_e(&point);
    if (pretty_print_q) {
        size_t n = std::strlen(buffer);
        const char* candidate = nullptr;
        if (!e) {
            const char* first = buffer[0] == '-' ? buffer + 1 : buffer;
            if (n > 16 && (*first != '0' || n > 17)) candidate = buffer + n - 2;
        } else if (e - buffer > 16) {
            candidate = e - 2;
        }
        if (candidate && ((candidate[0] == '0' && candidate[1] == '1') ||
                          (candidate[0] == '9' && candidate[1] == '9'))) {
            std::snprintf(buffer, sizeof buffer, k.retry, value);
            e = find_e(&point);
        }
    }
    if (e) {
        // 1e+100 -> 1e100, 1.5e-07 -> 1.5e-7
        char* p = buffer + (e - buffer);
        *p = 'e';
        char* src = p + 1;
        char* dst = p + 1;
        if (*src == '-') *dst++ = *src++;
        else if (*src == '+') src++;
        while (*src == '0' && src[1]) src++;
        std::memmove(dst, src, std::strlen(src) + 1);
    }
    if (k.percent) {
        std::strcat(buffer, "%");
    } else if (k.point && !point) {
        if (e) {
            size_t at = static_cast<size_t>(e - buffer);
            std::memmove(buffer + at + 2, buffer + at, std::strlen(buffer + at) + 1);
            buffer[at] = '.';
            buffer[at + 1] = '0';
        } else {
            std::strcat(buffer, ".0");
        }
    }
    return buffer;
}

}  // namespace float_
