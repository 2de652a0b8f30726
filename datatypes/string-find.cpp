// string! find and select, inherited by the string family and by binary!: characters compared
// one by one with optional case folding, a step (/skip), a range (/part), backward directions
// (/last, /reverse), an anchored mode (/match) and a result past the match (/tail).
#include <cstring>
#include <vector>

#include "datatypes/bitset.h"
#include "datatypes/none.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/string-search.h"
#include "datatypes/symbol.h"
#include "datatypes/char.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

using alloc::series_buffer_t;
using series_internal::int_of;

namespace string {

namespace {

using series_internal::bad_refine;

// What is searched for, in the form the scan compares directly; kind says which of the fields
// below counts. Folding is done once here, so the scan folds only the series side.
struct pattern_t {
    enum kind_t { one, bits, number, text } kind = one;
    uint32_t cp = 0;               // one: the code point, folded when folding
    cell_t bitset{};               // bits
    int64_t number_value = 0;      // number: an integer compared with each element
    std::vector<uint32_t> chars;   // text, folded when folding
};

// The characters of a string-like or binary value from its head (a tag without brackets).
void read_chars(const cell_t* value, bool fold, std::vector<uint32_t>& out) {
    cell_t v = *value;
    int32_t n = series::get_length(&v, false);
    series_buffer_t* b = alloc::buffer_of(v.w2);
    uint32_t u = b->unit();
    const uint8_t* p = b->head_ptr() + v.w1 * u;
    out.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) {
        uint32_t c = get_char(p + i * u, u);
        out[static_cast<size_t>(i)] = fold ? fold_upper(c) : c;
    }
}

// The pattern a value gives; match_len: the characters select skips (1 for every value that is
// not text of its own, also when it was formed into several characters).
pattern_t make_pattern(cell_t* series, cell_t* value, bool fold, uint32_t* match_len) {
    pattern_t pat;
    uint32_t st = cell::type_of(series);
    uint32_t vt = cell::type_of(value);
    *match_len = 1;
    switch (vt) {
        case type::char_:
            pat.cp = fold ? fold_upper(char_::get(value)) : char_::get(value);
            return pat;
        case type::bitset:
            pat.kind = pattern_t::bits;
            pat.bitset = *value;
            return pat;
        case type::integer:
            // A number is compared with elements only in a binary. In a string it falls to the
            // formed text below, so 12 is searched as the characters "12".
            if (st == type::binary) {
                pat.kind = pattern_t::number;
                pat.number_value = int_of(value);
                return pat;
            }
            break;
        case type::float_:
            if (st == type::binary) {
                // Equal numbers match: a float with a fraction matches no byte.
                double d = cell::get_float(value);
                pat.kind = pattern_t::number;
                // 65.0 gives 65, while 65.5, 300.0 and NaN give -1, which no byte equals. The
                // range is tested first so that the cast to int is defined.
                pat.number_value = d >= 0 && d <= 255 && d == static_cast<double>(static_cast<int>(d)) ? static_cast<int>(d) : -1;
                return pat;
            }
            break;
        // A word counts as text of its own: select skips its whole spelling, unlike a formed
        // value.
        case type::word: {
            cell_t* sym = symbol::get(static_cast<uint32_t>(word::symbol_of(value)));
            cell_t text = cell::string(symbol::string_of(sym));
            read_chars(&text, fold, pat.chars);
            pat.kind = pattern_t::text;
            *match_len = static_cast<uint32_t>(pat.chars.size());
            return pat;
        }
        case type::binary:
            if (st != type::binary) fire(err::script_invalid_arg, value);
            [[fallthrough]];
        case type::string: case type::file: case type::url: case type::email: case type::ref:
        case type::tag:
            read_chars(value, fold, pat.chars);
            pat.kind = pattern_t::text;
            *match_len = static_cast<uint32_t>(pat.chars.size());
            return pat;
        default: break;
    }
    // Any other value: its formed text, searched as a string.
    cell_t* s = stack::push_slot();
    // The slot holds the formed text only until read_chars has copied it. The match length stays
    // 1, so selecting 12 in "a12b" finds index 1 and answers the character at index 2, '2'.
    make_at(s, 16, 1);
    actions::form_value(value, s, nullptr, 0x7FFFFFFF);
    read_chars(s, fold, pat.chars);
    stack::pop(1);
    pat.kind = pattern_t::text;
    return pat;
}

// A view over the raw buffer, valid only while the buffer neither moves nor widens, so it is made
// after the pattern and nothing is formed while it is in use.
struct scan_t {
    const uint8_t* data;  // the buffer's first character
    uint32_t unit;
    bool fold;

    uint32_t at(int64_t i) const {
        uint32_t c = get_char(data + i * unit, unit);
        return fold ? fold_upper(c) : c;
    }
    // Does no bounds check: the caller makes sure that all of pat fits from i on.
    bool text_at(int64_t i, const std::vector<uint32_t>& pat) const {
        for (size_t k = 0; k < pat.size(); k++)
            if (at(i + static_cast<int64_t>(k)) != pat[k]) return false;
        return true;
    }
};

// The head index of the result, or -1 for none.
int64_t search(cell_t* series, cell_t* value, const find_opts_t& opts, uint32_t* match_len) {
    // Indexes here count from the buffer's first character, not from the head of the series. The
    // order is: check the options, build the pattern, set the range, then scan forward or
    // backward.
    cell_t* const part = opts.part;
    cell_t* const skip = opts.skip;
    const bool last = opts.last, reverse = opts.reverse, tail = opts.tail, match = opts.match;
    uint32_t st = cell::type_of(series);
    if (st == type::vector) rt::not_built("find in vector!");
    series_buffer_t* b = alloc::buffer_of(series->w2);
    const int64_t total = (b->tail - b->head) / b->unit();
    int64_t head = series->w1;
    // At the tail a forward search has nothing to read, but a reverse one still looks at what lies
    // before the head.
    if (total == 0 || (!reverse && head >= total)) return -1;
    if (head > total) head = total;
    if (opts.any || opts.with) fire(err::internal_not_done);
    int64_t step = 1;
    if (skip) {
        if (!cell::is(skip, type::integer)) bad_refine("skip", skip);
        step = int_of(skip);
        if (step < 1) fire(err::script_out_of_range, skip);
    }
    // -1 stands for no range given. A range of zero or less ends the search below, so afterwards n
    // >= 0 means a real range.
    int64_t n = -1;
    if (part) {
        // A range may also be a position in the same buffer, and then its distance from the head
        // is the count.
        if (cell::is(part, type::integer)) n = int_of(part);
        else if (cell::type_of(part) == st && part->w2 == series->w2) n = static_cast<int64_t>(part->w1) - head;
        else bad_refine("part", part);
        if (n <= 0) return -1;
        if (!reverse && n > total - head) n = total - head;
    }
    // Only string types fold; the bytes of a binary always compare exactly.
    bool fold = series::string_like_q(st) && !opts.case_ && !opts.same;
    pattern_t pat = make_pattern(series, value, fold, match_len);
    if (pat.kind == pattern_t::text && pat.chars.empty()) return -1;  // an empty pattern: nowhere

    // p is the index being tried; lower is the first index allowed and upper is one past the last.
    int64_t p, lower = 0, upper = total;
    bool backward = last || reverse;
    if (last) {
        step = -step;
        lower = head;
        // With head 2 and a range of 3 the scan starts at index 4 and goes down to 2.
        p = n >= 0 ? head + n - 1 : total - 1;
    } else if (reverse) {
        step = -step;
        // Starts just before the head: with head 5 and a range of 3, indexes 4 down to 2 are
        // tried.
        p = head - 1;
        lower = n >= 0 ? head - n : 0;
        if (lower < 0) lower = 0;
        if (p < lower || match) return -1;
    } else {
        p = head;
        upper = n >= 0 ? head + n : total;
    }
    b = alloc::buffer_of(series->w2);  // forming a pattern may have moved it
    scan_t s{b->head_ptr(), b->unit(), fold};
    // Taken before the finder below moves pat.chars away, since the result past the match still
    // needs the length.
    const int64_t len = static_cast<int64_t>(pat.chars.size());
    const int64_t stride = step < 0 ? -step : step;

    if (pat.kind == pattern_t::text) {
        // The plain forward search goes to the text finder; a step, a direction or an anchored
        // match needs the loop below.
        if (!backward && !match && step == 1) {
            text_finder_t finder(std::move(pat.chars), s.unit, fold);
            int64_t i = finder.next(s.data, p, upper);
            return i < 0 ? -1 : tail ? i + len : i;
        }
        for (;;) {
            if (!backward) {
                // The whole text must lie inside the range, not just its first character.
                if (p + len <= upper && s.text_at(p, pat.chars)) return tail ? p + len : p;
            } else {
                // Going backward, p is the last character of a candidate. Once fewer than len
                // characters remain down to lower, going further cannot help. For the last "ab" in
                // "abcab", p = 4 gives start 3, or 5 when the result goes past the match.
                if (p - lower + 1 < len) return -1;
                int64_t start = p - (len - 1);
                if (s.text_at(start, pat.chars)) return tail ? start + len : start;
            }
            // An anchored search gets one try, at the first position.
            if (match) return -1;
            p += step;
            if (backward ? p < lower : p >= upper) return -1;
        }
    }
    for (;;) {
        if (p >= 0 && p < total) {
            bool hit;
            switch (pat.kind) {
                // Bitsets and numbers are tested against the stored character, not the folded one.
                case pattern_t::bits: hit = bitset::member_q(&pat.bitset, get_char(s.data + p * s.unit, s.unit)); break;
                case pattern_t::number: hit = get_char(s.data + p * s.unit, s.unit) == pat.number_value; break;
                default: hit = s.at(p) == pat.cp;
            }
            // Past a single element means one whole step: a hit at 3 with a skip of 3 answers 6,
            // which may lie beyond the tail and is clamped by find.
            if (hit) return tail ? p + stride : p;
        }
        if (match) return -1;
        p += step;
        if (backward ? p < lower : p >= upper) return -1;
    }
}

}  // namespace

// Answers a copy of the series cell on the stack, moved to the match or turned into none; the
// caller's series keeps its own head.
cell_t* find(cell_t* series, cell_t* value, const find_opts_t& opts) {
    uint32_t match_len;
    int64_t at = search(series, value, opts, &match_len);
    cell_t* result = stack::push(series);
    if (at < 0) {
        result->header = type::none;
        return result;
    }
    int64_t total = series::total_length(series);
    result->w1 = static_cast<uint32_t>(at > total ? total : at);
    return result;
}

// Type 0 stands for any string type and pushes a char; a binary pushes its byte as an integer.
cell_t* push_element(const uint8_t* p, uint32_t unit, uint32_t element_type) {
    if (element_type == type::binary) return series_internal::push_integer(*p);
    if (element_type == 0 || element_type == type::char_) {
        cell_t c = cell::char_(get_char(p, unit));
        return stack::push(&c);
    }
    rt::not_built("vector! elements");
}

// Answers the element after the match: "b" in "abc" is found at 1, the match length is 1, and 'c'
// at index 2 is pushed. A match that ends at the tail gives none.
cell_t* select(cell_t* series, cell_t* value, const find_opts_t& opts) {
    find_opts_t o = opts;
    // The search must answer where the match starts, as its length is added below; with tail set
    // it would be counted twice.
    o.tail = o.match = false;
    uint32_t match_len;
    int64_t at = search(series, value, o, &match_len);
    // This is the shared none cell, not a stack slot as in the found case, so callers must not
    // write to it.
    if (at < 0) return &none::value;
    int64_t next = at + match_len;
    series_buffer_t* b = alloc::buffer_of(series->w2);
    if (next >= (b->tail - b->head) / b->unit()) return &none::value;
    uint32_t et = series::string_like_q(cell::type_of(series)) ? 0 : cell::type_of(series);
    return push_element(b->head_ptr() + next * b->unit(), b->unit(), et);
}

}  // namespace string
