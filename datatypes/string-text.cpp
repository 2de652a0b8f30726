// string! text forms: form, mold with its delimiter choice and escapes, and the hexadecimal
// helpers they use.
#include <cstring>

#include "datatypes/series-internal.h"
#include "datatypes/string.h"

namespace conv {

// The text lives in one static array, so a second call overwrites the first result. Only the low
// eight bits count: 0x1A7 gives A7.
const char* byte_to_hex(uint32_t byte) {
    static char text[3];
    static const char digits[] = "0123456789ABCDEF";
    text[0] = digits[(byte >> 4) & 15];
    text[1] = digits[byte & 15];
    text[2] = 0;
    return text;
}

const char* integer_to_hex(int32_t v, bool trim) {
    static char text[9];
    static const char digits[] = "0123456789ABCDEF";
    int32_t fill = v < 0 ? -1 : 0;
    int i = 8;
    text[8] = 0;
    // The digits are written from the right until what remains is only sign bits. 26 writes A,
    // then 1, and stops with i at 6; -2 writes E and stops at once, since the shift has left -1.
    while (v != fill && i > 0) {
        text[--i] = digits[v & 15];
        v >>= 4;  // arithmetic: a negative value fills with ones
    }
    if (trim) {
        // Zero never enters the loop, so its trimmed form is 00 and not an empty text.
        if (i == 8) {
            text[6] = text[7] = '0';
            return text + 6;
        }
        return text + i;
    }
    while (i > 0) text[--i] = fill ? 'F' : '0';
    return text;
}

}  // namespace conv

namespace util {

int mold_indent(cell_t* buffer, int level, int part) {
    for (int i = 0; i < level; i++) string::append_text_part(buffer, "    ", 4);
    return level > 0 ? part - 4 * level : part;
}

}  // namespace util

namespace string {

// The counts are added to what the caller passes in, so both must be set to zero first.
void count_quotes_and_lines(const uint8_t* start, const uint8_t* end, uint32_t unit, int32_t& quotes,
                            int32_t& lines) {
    for (const uint8_t* p = start; p < end; p += unit) {
        uint32_t c = get_char(p, unit);
        if (c == '"') quotes++;
        else if (c == '\n') lines++;
    }
}

// The scan must start on the opening brace itself, which takes the depth to 1. In "{a{b}" the
// depth goes 1, 2, 1 and the answer is false.
bool brace_balanced_q(const uint8_t* brace, const uint8_t* end, uint32_t unit) {
    int32_t depth = 0;
    for (const uint8_t* p = brace; p < end; p += unit) {
        uint32_t c = get_char(p, unit);
        if (c == '{') depth++;
        else if (c == '}' && --depth == 0) return true;
    }
    return false;
}

namespace {
// The caret letter of the code points below 5Fh that have one (0 for none).
char caret_letter(uint32_t c) {
    if (c == 0) return '@';
    if (c <= 8) return static_cast<char>('A' + c - 1);
    if (c == 9) return '-';
    if (c == 10) return '/';
    if (c <= 0x1A) return static_cast<char>('K' + c - 0x0B);
    if (c == 0x1B) return '[';
    if (c == 0x1C) return '\\';
    if (c == 0x1D) return ']';
    if (c == 0x1F) return '_';
    if (c == '"') return '"';
    if (c == '^') return '^';
    return 0;
}
}  // namespace

void append_escaped_char(cell_t* buffer, uint32_t c, bool all) {
    // A surrogate (U+DC80-U+DCFF stand for the undecodable bytes of a file name) has no UTF-8
    // form the lexer reads: written as an escape, it loads back as the same character.
    if (c == 0x1E || (c >= 0x80 && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || (all && c > 0x7F)) {
        append_text_part(buffer, "^(", 2);
        append_text(buffer, conv::integer_to_hex(static_cast<int32_t>(c), true));
        append_char(buffer, ')');
        return;
    }
    // Printable characters such as A get 0 from caret_letter and fall through to the plain append
    // at the end.
    if (c < 0x5F) {
        if (char l = caret_letter(c)) {
            char esc[2] = {'^', l};
            append_text_part(buffer, esc, 2);
            return;
        }
    }
    if (c == 0x7F) {
        append_text_part(buffer, "^~", 2);
        return;
    }
    append_char(buffer, c);
}

int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    int32_t limit = series_internal::limit_q(part_arg) ? series_internal::int_of(part_arg) : -1;
    cell_t v = *value;
    int32_t n = ts_length_q(&v);
    if (limit >= 0 && limit < n) n = limit;
    concatenate(buffer, &v, {.part = n, .keep = true});
    // Only the characters really taken are charged: ten characters under a limit of 4 leave part -
    // 4.
    return part - n;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    cell_t v = *value;
    int32_t len = ts_length_q(&v);
    int32_t start = static_cast<int32_t>(v.w1);
    int32_t end = start + len;
    int part = opts.part;
    if (series_internal::limit_q(opts.part_arg) && series_internal::int_of(opts.part_arg) != 0) {
        end = part < 0 ? start : start + (part < len ? part : len);  // no overflow past int
    }
    alloc::series_buffer_t* b = alloc::buffer_of(v.w2);
    uint32_t u = b->unit();
    int32_t quotes = 0, lines = 0;
    count_quotes_and_lines(b->head_ptr() + start * u, b->head_ptr() + end * u, u, quotes, lines);
    // The quotes and line feeds are counted only up to end, but len is the whole length, so a
    // short part of a 60-character string is still braced. Quoted form is left for text without
    // any double quote.
    bool braces = lines >= 3 || quotes > 0 || len >= 50;
    append_char(buffer, braces ? '{' : '"');
    int32_t nest = 0;
    bool unbalanced = false;
    for (int32_t i = start; i < end; i++) {
        b = alloc::buffer_of(v.w2);  // the buffer may be the one being written
        const uint8_t* p = b->head_ptr() + i * u;
        uint32_t c = get_char(p, u);
        if (!braces) {
            append_escaped_char(buffer, c, opts.all);
            continue;
        }
        switch (c) {
            case '{':
                // One brace without its partner before end makes this and every later opening
                // brace escaped. With nest at 0 the closing ones are escaped too, so {a{b} is
                // written as ^{a^{b^} between the delimiters.
                if (!unbalanced && !brace_balanced_q(p, b->head_ptr() + end * u, u)) unbalanced = true;
                if (unbalanced) {
                    append_text_part(buffer, "^{", 2);
                } else {
                    append_char(buffer, '{');
                    nest++;
                }
                break;
            case '}':
                if (nest > 0) {
                    append_char(buffer, '}');
                    nest--;
                } else {
                    append_text_part(buffer, "^}", 2);
                }
                break;
            // Within braces a double quote needs no caret, which append_escaped_char would add.
            case '"': append_char(buffer, '"'); break;
            case '^': append_text_part(buffer, "^^", 2); break;
            default: append_escaped_char(buffer, c, opts.all);
        }
    }
    append_char(buffer, braces ? '}' : '"');
    // The charge is the source characters plus the two delimiters; carets and hexadecimal escapes
    // are not counted.
    return part - (end - start) - 2;
}

}  // namespace string
