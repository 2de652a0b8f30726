// The display form of text the program did not make itself (see display-text.h).
#include "runtime/display-text.h"

#include "runtime/unicode.h"

namespace display {

namespace {
// The caret letter of a C0 control or DEL that mold writes as "^" and one character; 0 for
// those written "^(hex)".
char caret_letter(uint32_t c) {
    if (c == 0) return '@';
    if (c <= 0x1A) return static_cast<char>('A' + c - 1);  // tab "^-" and line feed "^/" below
    switch (c) {
        case 0x1B: return '[';
        case 0x1C: return '\\';
        case 0x1D: return ']';
        case 0x1F: return '_';
        case 0x7F: return '~';
        default: return 0;
    }
}
}  // namespace

int escape_of(uint32_t cp, bool line_breaks, char out[escape_max]) {
    if (shown_raw_q(cp, line_breaks)) return 0;
    out[0] = '^';
    if (cp == '\t') {
        out[1] = '-';
        return 2;
    }
    if (cp == '\n') {
        out[1] = '/';
        return 2;
    }
    if (char l = caret_letter(cp)) {
        out[1] = l;
        return 2;
    }
    static const char hex[] = "0123456789ABCDEF";
    int n = 1;
    out[n++] = '(';
    // Two digits, four past U+00FF, as many as it takes past U+FFFF (the tag characters: five).
    int digits = cp > 0xFFFFF ? 6 : cp > 0xFFFF ? 5 : cp > 0xFF ? 4 : 2;
    for (int d = digits - 1; d >= 0; d--) out[n++] = hex[(cp >> (4 * d)) & 0xF];
    out[n++] = ')';
    return n;
}

void append(std::string& out, uint32_t cp, bool line_breaks) {
    char esc[escape_max];
    int n = escape_of(cp, line_breaks, esc);
    if (n > 0) {
        out.append(esc, static_cast<size_t>(n));
        return;
    }
    uint8_t bytes[4];
    if (cp > 0x10FFFF) cp = 0xFFFD;
    n = unicode::encode_utf8(static_cast<int32_t>(cp), bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

std::string escape_utf8(std::string_view utf8, bool line_breaks) {
    std::string out;
    out.reserve(utf8.size());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint8_t* end = p + utf8.size();
    while (p < end) {
        if (*p >= 0x20 && *p < 0x7F) {  // the common case: printable ASCII
            out += static_cast<char>(*p++);
            continue;
        }
        int32_t cp;
        const uint8_t* next = unicode::fast_decode_utf8_char(p, end, &cp);
        if (cp < 0 && end - p >= 3 && p[0] == 0xED && p[1] >= 0xA0 && p[1] <= 0xBF &&
            (p[2] & 0xC0) == 0x80) {
            // An encoded surrogate: how a string writes a character standing for a raw byte.
            append(out, 0xD000u | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), line_breaks);
            p += 3;
            continue;
        }
        if (cp < 0) {
            // Not UTF-8: one byte copied (alone it is no control to a UTF-8 terminal).
            out += static_cast<char>(*p++);
            continue;
        }
        if (shown_raw_q(static_cast<uint32_t>(cp), line_breaks)) out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(next - p));
        else append(out, static_cast<uint32_t>(cp), line_breaks);
        p = next;
    }
    return out;
}

}  // namespace display
