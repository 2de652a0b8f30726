// string! swap, take and trim, and the character removal trim/all and trim/with share with
// binary!.
#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/none.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/words.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

using alloc::series_buffer_t;

namespace string {

namespace {


// White space at the ends of a string: every control from 1, the space and the Unicode spaces.
bool end_space_q(uint32_t c) {
    // Character 0 is not white space here, so it stops a trim at either end.
    if (c >= 1 && c <= 0x20) return true;
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
// White space inside lines: the same without the controls other than tab.
bool inner_space_q(uint32_t c) { return c == ' ' || c == '\t' || (c > 0x20 && end_space_q(c)); }

// A character stored into a binary must be a byte: script out-of-range otherwise.
void check_byte(const cell_t* s, uint32_t cp) {
    // Only a binary target is limited, since its elements are single bytes; a string is widened by
    // poke_char instead.
    if (!cell::is(s, type::binary) || cp <= 255) return;
    cell_t c = cell::char_(cp);
    fire(err::script_out_of_range, stack::push(&c));
}

// Looks the buffer up on each call, because poke_char may have widened or moved it. In swap both
// values can lie in one buffer, and a pointer kept from the first store could then be stale.
void store_char(cell_t* s, uint32_t cp) {
    if (cell::is(s, type::binary)) *(series::buffer(s)->head_ptr() + s->w1) = static_cast<uint8_t>(cp);
    else poke_char(s, s->w1, cp);
}

}  // namespace

// Exchanges the single characters at the two heads and answers a. If either side is at its tail,
// nothing changes and no notification is sent.
cell_t* swap(cell_t* a, cell_t* b) {
    uint32_t bt = cell::type_of(b);
    if (!series::string_like_q(bt) && bt != type::binary) fire(err::script_invalid_arg, b);
    if (series::ts_tail_q(a) || series::ts_tail_q(b)) return a;
    bool owned_a = series::notify(a, words::w::swap, nullptr, static_cast<int32_t>(a->w1), 1);
    bool owned_b = series::notify(b, words::w::swap, nullptr, static_cast<int32_t>(b->w1), 1);
    // Tested again because the notifications ran in between; char_at does no bounds check of its
    // own.
    if (!series::ts_tail_q(a) && !series::ts_tail_q(b)) {
        uint32_t ca = char_at(a, static_cast<int32_t>(a->w1));
        uint32_t cb = char_at(b, static_cast<int32_t>(b->w1));
        // Both checked before either changes, so a refused byte leaves both as they were.
        check_byte(a, cb);
        check_byte(b, ca);
        store_char(b, ca);
        store_char(a, cb);
    }
    if (owned_a) series::notify(a, words::w::swaped, nullptr, static_cast<int32_t>(a->w1), 1);
    if (owned_b) series::notify(b, words::w::swaped, nullptr, static_cast<int32_t>(b->w1), 1);
    return a;
}

// Without a part, a result of length one is turned from a series into its element: an integer for
// a binary, a char for a string. With a part it stays a series, even for one element.
cell_t* take(cell_t* s, cell_t* part, bool deep, bool last) {
    cell_t* r = series::take(s, part, deep, last);
    uint32_t t = cell::type_of(r);
    if (part || (!series::string_like_q(t) && t != type::binary) || series::get_length(r, true) != 1)
        return r;
    series_buffer_t* b = series::buffer(r);
    cell_t one = cell::is(r, type::binary)
                     ? cell::integer(*b->head_ptr())
                     : cell::char_(get_char(b->head_ptr(), b->unit()));
    *r = one;
    return r;
}

// Compacts in place from the head of s on, leaving what lies before it untouched: r reads every
// unit and w advances only for those kept, so "a--b-c" without '-' becomes "abc". Only the tail
// moves; the unit stays as it was.
void remove_chars(cell_t* s, const cell_t* with) {
    static const uint32_t blanks[] = {'\t', '\n', '\r', ' '};
    std::vector<uint32_t> set;
    if (!with) {
        set.assign(std::begin(blanks), std::end(blanks));
    } else if (cell::is(with, type::char_) || cell::is(with, type::integer)) {
        set.push_back(with->w2);
    } else {
        // The characters are copied into the set before s is modified, so the value may share its
        // buffer with s.
        cell_t w = *with;
        int32_t n = series::get_length(&w, false);
        series_buffer_t* wb = series::buffer(&w);
        uint32_t wu = wb->unit();
        for (int32_t i = 0; i < n; i++) set.push_back(get_char(wb->head_ptr() + (w.w1 + i) * wu, wu));
        if (set.empty()) return;
    }
    // binary_search below needs the set in order.
    std::sort(set.begin(), set.end());
    series_buffer_t* b = series::buffer(s);
    uint32_t u = b->unit();
    if (s->w1 * u >= b->tail - b->head) return;  // nothing from the head on
    uint8_t* r = b->head_ptr() + s->w1 * u;
    uint8_t* w = r;
    for (uint8_t* end = b->tail_ptr(); r < end; r += u) {
        uint32_t c = get_char(r, u);
        if (std::binary_search(set.begin(), set.end(), c)) continue;
        if (w != r) std::memcpy(w, r, u);
        w += u;
    }
    // The tail is an offset from data(), not from head_ptr(), so the new one is measured from
    // there too.
    b->tail = static_cast<uint32_t>(w - b->data());
}

// Joins all lines into one: each run of white space between texts becomes one space, and runs at
// both ends vanish, so " a \n b " gives "a b". At most one unit is written per unit read, so w
// never overtakes r.
void trim_lines(cell_t* s) {
    series_buffer_t* b = series::buffer(s);
    uint32_t u = b->unit();
    uint8_t* w = b->head_ptr() + s->w1 * u;
    enum { start, in_text, after_space } state = start;
    for (uint8_t *r = w, *end = b->tail_ptr(); r < end; r += u) {
        uint32_t c = get_char(r, u);
        if (end_space_q(c)) {
            // Only the first blank after text writes a space. In the start state nothing is
            // written, which drops leading blanks.
            if (state == in_text) {
                put_unit(w, u, ' ');
                w += u;
                state = after_space;
            }
            continue;
        }
        put_unit(w, u, c);
        w += u;
        state = in_text;
    }
    // The last run of blanks had already written its space before the end was known, so it is
    // taken back.
    if (state == after_space) w -= u;
    b->tail = static_cast<uint32_t>(w - b->data());
}

// With one flag only that end is cut, and with both flags both ends. With neither, both ends are
// cut and each line is trimmed as well.
void trim_spaces(cell_t* s, bool head, bool tail) {
    series_buffer_t* b = series::buffer(s);
    uint32_t u = b->unit();
    uint8_t* const first = b->head_ptr() + s->w1 * u;
    uint8_t* r = first;
    uint8_t* end = b->tail_ptr();
    bool line_feed = false;
    if (head || !tail)
        while (r < end && end_space_q(get_char(r, u))) r += u;
    if (tail || !head) {
        while (end > r && end_space_q(get_char(end - u, u))) {
            // Remembered so that one line feed can be put back at the end: "a\n\n " becomes "a\n".
            if (get_char(end - u, u) == '\n') line_feed = true;
            end -= u;
        }
    }
    uint8_t* w = first;
    if (!head && !tail) {
        // Line by line: the indentation of each line goes, and so do its trailing blanks.
        bool line_start = false;
        uint8_t* run = nullptr;  // where the current run of blanks was written
        for (; r < end; r += u) {
            uint32_t c = get_char(r, u);
            if (c == '\n') {
                // Going back to where the run began drops the blanks before the line feed: "a  \n
                // b" becomes "a\nb", the indentation of the second line being skipped below.
                if (run) w = run;
                put_unit(w, u, c);
                w += u;
                line_start = true;
                run = nullptr;
            } else if (inner_space_q(c)) {
                if (line_start) continue;
                // Blanks are written at once, because only the next character tells whether they
                // are inside the line or trailing. Text clears run, so those in "a  b" stay.
                if (!run) run = w;
                put_unit(w, u, c);
                w += u;
            } else {
                put_unit(w, u, c);
                w += u;
                line_start = false;
                run = nullptr;
            }
        }
    } else {
        // The ranges overlap when fewer characters are cut from the front than remain, hence
        // memmove.
        std::memmove(w, r, static_cast<size_t>(end - r));
        w += end - r;
    }
    if (line_feed && !tail) {
        // Always fits: a line feed was cut from the end, so w stands at least one unit before the
        // old tail.
        put_unit(w, u, '\n');
        w += u;
    }
    b->tail = static_cast<uint32_t>(w - b->data());
}

// One operation runs per call: all or with comes before lines, and lines before head and tail.
// With all alone, remove_chars gets a null set and takes its default blanks.
cell_t* trim(cell_t* s, const trim_opts_t& opts) {
    if (opts.auto_ && !opts.all && !opts.with) fire(err::internal_not_done);
    ts_length_q(s);  // a head past the tail moves to the tail
    bool owned = series::notify(s, words::w::trim, nullptr, static_cast<int32_t>(s->w1), 0);
    // Clamped again after the notification, as trim_lines and trim_spaces compute their pointers
    // from w1 without checking it.
    if (owned) ts_length_q(s);
    if (opts.all || opts.with) remove_chars(s, opts.with);
    else if (opts.lines) trim_lines(s);
    else trim_spaces(s, opts.head, opts.tail);
    if (owned) series::notify(s, words::w::trimmed, nullptr, static_cast<int32_t>(s->w1), 0);
    return s;
}

}  // namespace string
