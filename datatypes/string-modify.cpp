// string! append, insert and change: characters and strings of any unit are copied in (the
// target widens when needed), tags bring their angle brackets, and every other value (a
// block's values one by one) is formed into the target. /part limits, /dup repeats, and the
// series' owner is told before and after each change.
//
// Formed text is written at the series' own tail first (forming may widen the buffer) and then
// moved into place: exchanged with the text after the insertion point, with room left between
// the two for the /dup copies, which are block copies of the first.
#include <cstring>
#include <optional>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/words.h"
#include "datatypes/char.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

using alloc::node_t;
using alloc::series_buffer_t;

namespace string {

namespace {

inline uint32_t chars_of(const series_buffer_t* b) { return (b->tail - b->head) / b->unit(); }

// The buffer with at least unit u (widened in place when narrower) and room for `chars`
// characters in all. It grows to exactly what is needed, or to twice its size when that is
// enough. Sizes beyond 32 bits raise internal no-memory.
series_buffer_t* prepare(node_t n, uint32_t u, uint64_t chars) {
    series_buffer_t* b = alloc::buffer_of(n);
    if (u > b->unit()) b = widen_to(n, u);
    uint64_t need = chars * b->unit();
    if (need + b->head > 0x7FFFFFF0u) fire(err::internal_no_memory);
    if (need + b->head > static_cast<uint64_t>(b->size)) {
        uint64_t size = 2 * static_cast<uint64_t>(b->size);
        if (size < need || size + b->head > 0x7FFFFFF0u) size = need;
        b = alloc::expand_series_copy(b, static_cast<uint32_t>(size));
    }
    return b;
}

// The text a char! or a string-like value brings: its characters from the head, between "<"
// and ">" for a tag!. Read from a snapshot when the value shares the target's buffer, since the
// target changes before the text is copied.
struct text_t {
    cell_t value{};
    bool is_char = false;
    bool tag = false;
    uint32_t n = 0;       // characters, brackets included, cut to the part
    uint32_t length = 0;  // the value's own characters from its head
    uint32_t unit = 1;    // the unit the characters need
    std::vector<uint32_t> snapshot;

    uint32_t at(uint32_t i) const {
        if (is_char) return value.w2;
        if (!snapshot.empty()) return snapshot[i];
        if (tag) {
            if (i == 0) return '<';
            if (i == length + 1) return '>';
            return char_at(&value, static_cast<int32_t>(value.w1 + i - 1));
        }
        return char_at(&value, static_cast<int32_t>(value.w1 + i));
    }
};

bool text_q(uint32_t t) { return t == type::char_ || series::string_like_q(t); }

// part < 0: all. A tag's brackets count as characters of the part.
void take_text(text_t& x, const cell_t* value, int64_t part, node_t target) {
    x.value = *value;
    if (cell::is(value, type::char_)) {
        x.is_char = true;
        x.n = 1;
        x.unit = unit_for_append(char_::get(value));
        return;
    }
    x.tag = cell::is(value, type::tag);
    x.length = static_cast<uint32_t>(ts_length_q(&x.value));
    x.n = x.length + (x.tag ? 2 : 0);
    if (part >= 0 && part < x.n) x.n = static_cast<uint32_t>(part);
    x.unit = series::buffer(&x.value)->unit();
    if (x.value.w2 == target && x.n > 0) {
        std::vector<uint32_t> s(x.n);
        for (uint32_t i = 0; i < x.n; i++) s[i] = x.at(i);
        x.snapshot = std::move(s);
    }
}

// Writes the text's n characters at p (in unit u).
void write_text(uint8_t* p, uint32_t u, const text_t& x) {
    if (!x.is_char && !x.tag && x.snapshot.empty()) {
        series_buffer_t* sb = series::buffer(&x.value);
        uint32_t su = sb->unit();
        const uint8_t* from = sb->head_ptr() + x.value.w1 * su;
        if (su == u) {
            std::memcpy(p, from, static_cast<size_t>(x.n) * u);
            return;
        }
        for (uint32_t i = 0; i < x.n; i++) put_unit(p + i * u, u, get_char(from + i * su, su));
        return;
    }
    for (uint32_t i = 0; i < x.n; i++) put_unit(p + i * u, u, x.at(i));
}

void place_text(cell_t* series, uint32_t at, uint32_t replaced, const text_t& x, int dup);

// Forms the value at the series' tail and answers the characters added. part < 0: no limit.
// count_values: /part counts the values of a block (append without /only); otherwise the part
// is a budget of characters carried from value to value.
uint32_t form_at_tail(cell_t* series, const cell_t* value, int32_t part, bool count_values) {
    const uint32_t start = chars_of(series::buffer(series));
    const bool limited = part >= 0;
    int32_t budget = limited ? part : 0x7FFFFFFF;
    auto form_one = [&](cell_t* v) {
        uint32_t before = chars_of(series::buffer(series));
        if (limited && !count_values) {
            cell_t limit = cell::integer(budget);
            actions::form_value(v, series, &limit, budget);
            uint32_t written = chars_of(series::buffer(series)) - before;
            if (written > static_cast<uint32_t>(budget)) {
                truncate_at(series, before + static_cast<uint32_t>(budget));  // the overshoot
                written = static_cast<uint32_t>(budget);
            }
            budget -= static_cast<int32_t>(written);
        } else {
            actions::form_value(v, series, nullptr, 0x7FFFFFFF);
            if (limited) budget--;
        }
    };
    uint32_t t = cell::type_of(value);
    if (t == type::block || t == type::paren || t == type::hash) {
        node_t node = value->w2;
        collector::held_node hold(node);
        if (!limited) {
            // Room for the strings' characters at once: growing step by step would allocate
            // (and so collect) again and again while the block's values are all alive.
            uint64_t chars = 0;
            series_buffer_t* b = alloc::buffer_of(node);
            uint32_t n = (b->tail - b->head) / sizeof(cell_t);
            for (uint32_t i = value->w1; i < n; i++) {
                const cell_t* item = b->head_cell() + i;
                if (cell::is(item, type::string)) chars += static_cast<uint64_t>(ts_length_q(const_cast<cell_t*>(item)));
            }
            if (chars > 0 && chars + start <= 0x3FFFFFFFu) prepare(series->w2, 1, start + chars);
        }
        for (uint32_t i = value->w1;; i++) {
            if (limited && budget <= 0) break;
            series_buffer_t* b = alloc::buffer_of(node);
            if (i >= (b->tail - b->head) / sizeof(cell_t)) break;
            cell_t* item = stack::push(b->head_cell() + i);
            uint32_t it = cell::type_of(item);
            if (!limited && (it == type::string || it == type::char_)) {
                // A string or char forms as its own characters: copy them without the former.
                text_t x;
                take_text(x, item, -1, series->w2);
                place_text(series, chars_of(series::buffer(series)), 0, x, 1);
            } else {
                form_one(item);
            }
            stack::pop(1);
        }
    } else {
        cell_t* item = stack::push(value);
        form_one(item);
        stack::pop(1);
    }
    return chars_of(series::buffer(series)) - start;
}

// A result of `chars` characters must fit 32 bits: otherwise the text formed at the tail
// (from `formed`) goes again, leaving the series as it was, and internal no-memory is raised.
void check_size(cell_t* series, uint32_t formed, uint64_t chars) {
    if (chars * series::buffer(series)->unit() <= 0x7FFFFFF0u) return;
    truncate_at(series, formed);
    fire(err::internal_no_memory);
}

// The text formed at the tail [t, t + n) goes to `at`, dup times, in front of the characters
// that were between at and t.
void place_formed(cell_t* series, uint32_t at, uint32_t t, uint32_t n, int dup) {
    if (n == 0) return;
    uint64_t extra = static_cast<uint64_t>(n) * static_cast<uint64_t>(dup - 1);
    check_size(series, t, static_cast<uint64_t>(t) + n + extra);
    series_buffer_t* b = prepare(series->w2, 1, static_cast<uint64_t>(t) + n + extra);
    uint32_t u = b->unit();
    uint8_t* p = b->head_ptr() + static_cast<size_t>(at) * u;
    uint32_t rest = (t - at) * u;
    if (rest) conv::swap_regions(p, rest, p + rest, n * u, static_cast<uint32_t>(extra * u));
    if (dup > 1) util::repeat_fill(p, n * u, static_cast<uint32_t>(dup));
    b->tail = b->head + static_cast<uint32_t>((static_cast<uint64_t>(t) + n + extra) * u);
}

// Opens room for n x dup characters at `at` in place of `replaced` ones and writes the text.
void place_text(cell_t* series, uint32_t at, uint32_t replaced, const text_t& x, int dup) {
    series_buffer_t* b = series::buffer(series);
    uint32_t t = chars_of(b);
    uint64_t total = static_cast<uint64_t>(x.n) * static_cast<uint64_t>(dup);
    uint64_t final_chars = static_cast<uint64_t>(t) - replaced + total;
    uint64_t chars = final_chars > t ? final_chars : t;
    // When the target widens or grows, which may collect, the text's series is held meanwhile,
    // as a caller may keep it nowhere else (node ids never move: x.value stays good).
    std::optional<collector::held_cell> hold;
    if (x.unit > b->unit() || chars * b->unit() + b->head > static_cast<uint64_t>(b->size))
        hold.emplace(x.value);
    b = prepare(series->w2, x.unit, chars);
    uint32_t u = b->unit();
    uint8_t* p = b->head_ptr() + static_cast<size_t>(at) * u;
    std::memmove(p + total * u, p + static_cast<size_t>(replaced) * u, static_cast<size_t>(t - at - replaced) * u);
    if (x.n > 0) {
        write_text(p, u, x);
        if (dup > 1) util::repeat_fill(p, x.n * u, static_cast<uint32_t>(dup));
    }
    b->tail = b->head + static_cast<uint32_t>(final_chars * u);
}

void clip_head(cell_t* s) {
    uint32_t total = chars_of(series::buffer(s));
    if (s->w1 > total) s->w1 = total;
}

// The fast path of the commonest edit: one character at the tail.
void append_one_char(cell_t* series, uint32_t cp) {
    series_buffer_t* b = series::buffer(series);
    uint32_t u = b->unit();
    if (unit_for_append(cp) <= u && b->tail + u <= static_cast<uint32_t>(b->size)) {
        put_unit(b->tail_ptr(), u, cp);
        b->tail += u;
        return;
    }
    append_char(series, cp);
}

}  // namespace

cell_t* append(cell_t* series, cell_t* value, const insert_opts_t& opts) {
    const int part = opts.part, dup = opts.dup;
    if (cell::is(value, type::char_) && dup == 1 && !(series::buffer(series)->flags & alloc::flag_owned)) {
        append_one_char(series, char_::get(value));  // no owner to tell
        series->w1 = 0;
        return series;
    }
    uint32_t t = chars_of(series::buffer(series));
    bool owned = series::notify(series, words::w::append, value, static_cast<int32_t>(t), part);
    if (owned) t = chars_of(series::buffer(series));
    if (cell::is(value, type::char_) && dup == 1) {
        append_one_char(series, char_::get(value));
    } else if (text_q(cell::type_of(value))) {
        text_t x;
        take_text(x, value, part, series->w2);
        place_text(series, t, 0, x, dup);
    } else {
        uint32_t n = form_at_tail(series, value, part, !opts.only);
        place_formed(series, t, t, n, dup);
    }
    if (owned) series::notify(series, words::w::appended, value, static_cast<int32_t>(t), part < 0 ? 1 : part);
    series->w1 = 0;
    return series;
}

cell_t* insert(cell_t* series, cell_t* value, const insert_opts_t& opts) {
    const int part = opts.part, dup = opts.dup;
    clip_head(series);
    bool owned = series::notify(series, words::w::insert, value, static_cast<int32_t>(series->w1), part);
    if (owned) clip_head(series);
    uint32_t h = series->w1;
    uint32_t t = chars_of(series::buffer(series));
    uint64_t n;
    if (text_q(cell::type_of(value))) {
        text_t x;
        take_text(x, value, part, series->w2);
        place_text(series, h, 0, x, dup);
        n = x.n;
    } else {
        // At the tail or not, /part is a budget of characters here.
        n = form_at_tail(series, value, part, false);
        place_formed(series, h, t, static_cast<uint32_t>(n), dup);
    }
    if (owned) series::notify(series, words::w::inserted, value, static_cast<int32_t>(h), part < 0 ? 1 : part);
    uint64_t next = h + n * static_cast<uint64_t>(dup);
    uint32_t total = chars_of(series::buffer(series));
    series->w1 = next > total ? total : static_cast<uint32_t>(next);
    return series;
}

cell_t* change(cell_t* series, cell_t* value, const insert_opts_t& opts) {
    int part = opts.part;
    const int dup = opts.dup;
    clip_head(series);
    uint32_t h = series->w1;
    uint32_t avail = chars_of(series::buffer(series)) - h;
    if (part > static_cast<int32_t>(avail)) part = static_cast<int32_t>(avail);
    uint32_t vt = cell::type_of(value);
    int64_t reported = part;
    if (part < 0) {
        int64_t each = series::block_like_q(vt) ? block::length(value) : 1;
        reported = each * dup;
        if (reported > avail) reported = avail;
    }
    bool owned = series::notify(series, words::w::change, value, static_cast<int32_t>(h),
                                static_cast<int32_t>(reported));
    if (owned) {
        clip_head(series);
        h = series->w1;
        avail = chars_of(series::buffer(series)) - h;
        if (part > static_cast<int32_t>(avail)) part = static_cast<int32_t>(avail);
    }
    uint32_t t = chars_of(series::buffer(series));
    uint64_t total;
    if (text_q(vt)) {
        text_t x;
        take_text(x, value, -1, series->w2);
        total = static_cast<uint64_t>(x.n) * static_cast<uint64_t>(dup);
        uint32_t replaced = part >= 0 ? static_cast<uint32_t>(part) : static_cast<uint32_t>(total < avail ? total : avail);
        place_text(series, h, replaced, x, dup);
    } else {
        uint32_t n = form_at_tail(series, value, -1, false);
        total = static_cast<uint64_t>(n) * static_cast<uint64_t>(dup);
        uint32_t replaced = part >= 0 ? static_cast<uint32_t>(part) : static_cast<uint32_t>(total < avail ? total : avail);
        check_size(series, t, static_cast<uint64_t>(t) - replaced + n + (total - n));
        if (replaced > 0) {
            // The replaced characters go; the rest and the formed text move down over them.
            series_buffer_t* b = series::buffer(series);
            uint32_t u = b->unit();
            uint8_t* p = b->head_ptr() + static_cast<size_t>(h) * u;
            std::memmove(p, p + static_cast<size_t>(replaced) * u, static_cast<size_t>(t + n - h - replaced) * u);
            b->tail -= replaced * u;
        }
        place_formed(series, h, t - replaced, n, dup);
    }
    if (owned) series::notify(series, words::w::changed, value, static_cast<int32_t>(h), static_cast<int32_t>(total));
    uint64_t next = h + total;
    uint32_t now = chars_of(series::buffer(series));
    series->w1 = next > now ? now : static_cast<uint32_t>(next);
    return series;
}

}  // namespace string
