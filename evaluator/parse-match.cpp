// Matching values against the parse input: literal matches, searches for `to` and `thru`,
// repetitions of a literal, and datatype rules.
#include <algorithm>
#include <cstring>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "datatypes/bitset.h"
#include "datatypes/char.h"
#include "datatypes/datatype.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/typeset.h"
#include "evaluator/lexer.h"
#include "evaluator/parse-internal.h"
#include "runtime/actions.h"
#include "runtime/raise.h"

namespace parse {

namespace {

// A text pattern as it sits in its buffer; read and dropped before anything allocates.
struct text_t {
    const uint8_t* p;
    uint32_t unit;
    uint32_t n;
    uint32_t at(uint32_t i) const { return string::get_char(p + i * unit, unit); }
};

text_t text_of(const cell_t* v) {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(v));
    uint32_t u = b->unit();
    uint32_t total = units_in(b->tail - b->head, u);
    uint32_t i = std::min(series::index_of(v), total);
    return {b->head_ptr() + i * u, u, total - i};
}

// The whole text from the buffer's head: indexes are absolute.
text_t whole_text(const cell_t* v) {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(v));
    uint32_t u = b->unit();
    return {b->head_ptr(), u, units_in(b->tail - b->head, u)};
}

// ASCII folded inline: patterns and the text around a search are mostly ASCII.
inline uint32_t fold(uint32_t c, bool case_) {
    if (case_) return c;
    if (c < 0x80) return c - 'a' < 26 ? c - 0x20 : c;
    return string::fold_upper(c);
}

// Matches the pattern's characters at the input's character `at`; the new index or -1.
int32_t match_chars(const text_t& in, uint32_t at, uint32_t limit, const text_t& pat, bool case_,
                    bool tag) {
    uint32_t need = pat.n + (tag ? 2 : 0);
    if (limit - at < need) return -1;
    uint32_t i = at;
    if (tag && in.at(i++) != '<') return -1;
    for (uint32_t j = 0; j < pat.n; j++, i++) {
        uint32_t a = in.at(i), b = pat.at(j);
        if (a != b && fold(a, case_) != fold(b, case_)) return -1;
    }
    if (tag && in.at(i++) != '>') return -1;
    return static_cast<int32_t>(i);
}

// The first byte in [p, stop) that is want with bit 5 set or clear (an ASCII letter in either
// case), or stop; sixteen bytes at a time.
const uint8_t* next_either_case(const uint8_t* p, const uint8_t* stop, uint8_t want) {
#ifdef __SSE2__
    const __m128i bit = _mm_set1_epi8(0x20);
    const __m128i w = _mm_set1_epi8(static_cast<char>(want));
    for (; stop - p >= 16; p += 16) {
        __m128i c = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bit);
        int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(c, w));
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p < stop && (*p | 0x20) != want) p++;
    return p;
}

// Where a pattern of n characters, folded already (f), first matches in the input between from
// and limit; -1 when it does not. Text of 1-byte units is scanned for the first character
// directly (memchr, or its two cases at once), the rest checked where it is found.
int32_t find_folded(const text_t& in, uint32_t from, uint32_t limit, const uint32_t* f, uint32_t n,
                    bool case_) {
    if (limit < n || from > limit - n) return -1;
    uint32_t last = limit - n;
    auto rest_q = [&](uint32_t i) {
        for (uint32_t j = 1; j < n; j++) {
            uint32_t c = in.at(i + j);
            if (c != f[j] && fold(c, case_) != f[j]) return false;
        }
        return true;
    };
    uint32_t f0 = f[0];
    if (in.unit == 1 && (f0 < 0x80 || (case_ && f0 < 0x100))) {
        const uint8_t* base = in.p;
        const uint8_t* p = base + from;
        const uint8_t* stop = base + last + 1;
        // Folded to upper case, an ASCII letter matches itself and its lower case only (no
        // other 1-byte character folds to it): b | 0x20 names both.
        bool two = !case_ && f0 >= 'A' && f0 <= 'Z';
        uint8_t want = static_cast<uint8_t>(two ? f0 | 0x20 : f0);
        while (p < stop) {
            if (two) {
                p = next_either_case(p, stop, want);
                if (p == stop) return -1;
            } else {
                p = static_cast<const uint8_t*>(std::memchr(p, want, static_cast<size_t>(stop - p)));
                if (!p) return -1;
            }
            uint32_t i = static_cast<uint32_t>(p - base);
            if (rest_q(i)) return static_cast<int32_t>(i);
            p++;
        }
        return -1;
    }
    for (uint32_t i = from; i <= last; i++) {
        uint32_t c = in.at(i);
        if ((c == f0 || fold(c, case_) == f0) && rest_q(i)) return static_cast<int32_t>(i);
    }
    return -1;
}

// The bytes a value stands for in binary input; false when it stands for none.
bool bytes_of(const cell_t* v, std::string& out) {
    uint32_t t = cell::type_of(v);
    if (t == type::binary) {
        text_t b = text_of(v);
        out.assign(reinterpret_cast<const char*>(b.p), b.n);
        return true;
    }
    if (series::string_like_q(t)) {
        out = string::to_utf8(v);
        if (t == type::tag) out = "<" + out + ">";
        return true;
    }
    if (t == type::char_ && char_::get(v) < 256) {
        out.assign(1, static_cast<char>(char_::get(v)));
        return true;
    }
    return false;
}

// What a literal can be matched against in each kind of input.
bool literal_fits(int kind, const cell_t* v) {
    uint32_t t = cell::type_of(v);
    if (kind == k_block) return true;
    if (series::string_like_q(t) || t == type::char_ || t == type::bitset) return true;
    return kind == k_binary && t == type::binary;
}

}  // namespace

int32_t engine_t::match_literal(cell_t* v, uint32_t at) {
    uint32_t lim = limit();
    uint32_t t = cell::type_of(v);
    int kind = k();
    if (at >= lim) {
        bool empty_text = kind == k_string &&
                          (t == type::string || t == type::file || t == type::url) &&
                          text_of(v).n == 0;
        return empty_text ? static_cast<int32_t>(at) : -1;
    }
    if (kind == k_block) {
        cell_t e = element(at);
        int mode = t == type::lit_word || t == type::lit_path
                       ? (case_ ? cmp::parse_case : cmp::parse)
                       : (case_ ? cmp::strict_equal : cmp::equal);
        return actions::compare(&e, v, mode) ? static_cast<int32_t>(at + 1) : -1;
    }
    if (t == type::bitset) {
        cell_t e = element(at);  // char! or integer! (a byte)
        uint32_t c = static_cast<uint32_t>(integer::get(&e));
        return bitset::member_q(v, c) ? static_cast<int32_t>(at + 1) : -1;
    }
    if (kind == k_string) {
        text_t in = whole_text(input);
        if (t == type::char_) {
            uint32_t c = in.at(at);
            uint32_t want = char_::get(v);
            bool same = c == want || fold(c, case_) == fold(want, case_);
            return same ? static_cast<int32_t>(at + 1) : -1;
        }
        if (!series::string_like_q(t)) return -1;
        return match_chars(in, at, lim, text_of(v), case_, t == type::tag);
    }
    std::string bytes;
    if (!bytes_of(v, bytes)) return -1;
    if (lim - at < bytes.size()) return -1;
    const uint8_t* p = head_of(input) + at;
    if (bytes.compare(0, bytes.size(), reinterpret_cast<const char*>(p), bytes.size()) != 0) return -1;
    return static_cast<int32_t>(at + bytes.size());
}

int32_t engine_t::search_literal(cell_t* v, bool thru) {
    if (!literal_fits(k(), v)) error(err::script_parse_rule, v);
    uint32_t lim = limit();
    uint32_t t = cell::type_of(v);
    if (k() == k_string && (t == type::char_ || (series::string_like_q(t) && t != type::tag))) {
        // Text in text: the pattern folded once, then searched without matching at each index.
        // Nothing allocates here, so the buffers stay put.
        uint32_t f[64];
        uint32_t n = 1;
        if (t == type::char_) {
            f[0] = fold(char_::get(v), case_);
        } else {
            text_t pat = text_of(v);
            n = pat.n;
            if (n > 0 && n <= 64)
                for (uint32_t j = 0; j < n; j++) f[j] = fold(pat.at(j), case_);
        }
        if (n > 0 && n <= 64) {
            int32_t at = find_folded(whole_text(input), series::index_of(input), lim, f, n, case_);
            if (at < 0) return -1;
            return thru ? at + static_cast<int32_t>(n) : at;
        }
    }
    for (uint32_t at = series::index_of(input); at <= lim; at++) {
        int32_t r = match_literal(v, at);
        if (r >= 0) return thru ? r : static_cast<int32_t>(at);
    }
    return -1;
}

bool engine_t::repeat_literal(cell_t* v, int32_t lo, int32_t hi) {
    uint32_t start = series::index_of(input);
    uint32_t lim = limit();
    uint32_t at = start;
    int64_t count = 0;
    uint32_t t = cell::type_of(v);
    if (k() == k_string && (t == type::bitset || t == type::char_)) {
        // The hot loop of tokenisers: one character at a time, nothing allocated.
        // Nothing allocates in here, so the buffers stay where they are.
        text_t in = whole_text(input);
        uint32_t room = hi < 0 || lim - at < static_cast<uint32_t>(hi) ? lim - at : static_cast<uint32_t>(hi);
        uint32_t stop = at + room;
        if (t == type::bitset) {
            const uint8_t* bits = bitset::rs_head(v);
            uint32_t stored = bitset::byte_length(v) * 8;
            bool beyond = bitset::complemented_q(v);
            auto member = [&](uint32_t c) {
                return c < stored ? (bits[c >> 3] & (0x80u >> (c & 7))) != 0 : beyond;
            };
            if (in.unit == 1) {
                while (at < stop && member(in.p[at])) at++;
            } else {
                while (at < stop && member(in.at(at))) at++;
            }
        } else {
            uint32_t code = char_::get(v);
            uint32_t want = fold(code, case_);
            while (at < stop) {
                uint32_t c = in.at(at);
                if (c != code && fold(c, case_) != want) break;
                at++;
            }
        }
        count = at - start;
    } else {
        while (hi < 0 || count < hi) {
            int32_t r = match_literal(v, at);
            if (r < 0) break;
            count++;
            if (static_cast<uint32_t>(r) == at) break;  // an empty match would repeat forever
            at = static_cast<uint32_t>(r);
        }
    }
    if (count < lo) {
        series::set_index(input, start);
        return false;
    }
    series::set_index(input, at);
    return true;
}

int32_t engine_t::match_type(const cell_t* v) {
    int kind = k();
    if (kind == k_string) error(err::script_parse_unsupported);
    if (end_q()) return -1;
    auto fits = [v](uint32_t t) {
        return cell::is(v, type::datatype) ? datatype::id_of(v) == t : typeset::member_q(v, t);
    };
    if (kind == k_block) {
        uint32_t at = series::index_of(input);
        cell_t e = element(at);
        return fits(cell::type_of(&e)) ? static_cast<int32_t>(at + 1) : -1;
    }
    // Binary input: the type of the one value the text at the position loads as.
    cell_t source = *input;
    uint32_t consumed = 0;
    cell_t dst = cell::none();
    uint32_t lim = limit();
    uint32_t at = series::index_of(input);
    int32_t code = lexer::scan(&dst, head_of(input) + at, lim - at,
                               {.one = true, .not_scan = false, .consumed = &consumed,
                                .source = &source});
    if (code <= 0 || consumed == 0 || !fits(static_cast<uint32_t>(code))) return -1;
    return static_cast<int32_t>(series::index_of(input) + consumed);
}

}  // namespace parse
