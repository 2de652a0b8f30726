// The native cores of rejoin, split and replace for their common cases: texts of the string
// family joined, split by or searched for a string or a character. Each core takes the case it
// knows and declines the others, which keep their Tul paths; what it does is exactly what the
// Tul path does, in one pass over the characters instead of one evaluation per piece.
//
// The routines exist only while the library is built: the functions keep their values and the
// words are unset (library/math.tul, library/core-functions.tul).
#include "library/text-routines.h"

#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string-search.h"
#include "datatypes/string.h"
#include "evaluator/routines.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"

using alloc::node_t;
using alloc::series_buffer_t;

namespace text_routines {

namespace {

constexpr uint64_t most_bytes = 0x7FFFFFF0u;

// The string family without tag!, whose appended text brings its angle brackets.
bool plain_text_q(uint32_t t) { return series::string_like_q(t) && t != type::tag; }
bool true_q(const cell_t* c) { return !cell::is(c, type::none) && !(cell::is(c, type::logic) && !logic::get(c)); }
using string::put_unit;
using string::unit_for_append;

// Two values of one series type at the same series and head.
bool same_place_q(const cell_t* a, const cell_t* b) {
    return series::node_of(a) == series::node_of(b) && series::index_of(a) == series::index_of(b);
}

// A string's characters from its head (a head past the tail counts none), or one character.
struct piece_t {
    node_t node = 0;  // 0: the character cp
    uint32_t head = 0, length = 0, unit = 1, cp = 0;
};
piece_t piece_of(const cell_t* v) {
    piece_t p;
    if (cell::is(v, type::char_)) {
        p.cp = char_::get(v);
        p.length = 1;
        p.unit = unit_for_append(p.cp);
        return p;
    }
    series_buffer_t* b = series::buffer(v);
    p.unit = b->unit();
    uint32_t total = (b->tail - b->head) >> (p.unit >> 1);  // units 1, 2, 4: shifts 0, 1, 2
    p.node = series::node_of(v);
    p.head = series::index_of(v) < total ? series::index_of(v) : total;
    p.length = total - p.head;
    return p;
}
// memmove, with the short runs between matches moved without a call: every byte is read
// before any is written, so the two ranges may overlap.
inline void move_bytes(uint8_t* d, const uint8_t* s, size_t n) {
    if (n > 16) {
        std::memmove(d, s, n);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n > 0) {
        uint8_t a = s[0], b = s[n / 2], c = s[n - 1];
        d[0] = a;
        d[n / 2] = b;
        d[n - 1] = c;
    }
}

// Writes the piece's characters at w in unit u; answers the position after them. The piece's
// buffer is re-read from its node, so a piece taken before an allocation is still good.
uint8_t* write_piece(uint8_t* w, uint32_t u, const piece_t& p) {
    if (!p.node) {
        put_unit(w, u, p.cp);
        return w + u;
    }
    series_buffer_t* b = alloc::buffer_of(p.node);
    const uint8_t* from = b->head_ptr() + static_cast<size_t>(p.head) * p.unit;
    if (p.unit == u) {
        move_bytes(w, from, static_cast<size_t>(p.length) * u);
    } else {
        for (uint32_t i = 0; i < p.length; i++) put_unit(w + static_cast<size_t>(i) * u, u, string::get_char(from + i * p.unit, p.unit));
    }
    return w + static_cast<size_t>(p.length) * u;
}

// The replacement of replace-text in the unit it is written in, made once: a short one (the
// usual case) is then copied from here at each match instead of being read from its series.
struct replacement_t {
    replacement_t(const piece_t& with, uint32_t u) : with(with), unit(u), bytes(static_cast<size_t>(with.length) * u) {
        if (bytes <= sizeof(local)) write_piece(local, u, with);
    }
    uint8_t* write(uint8_t* w) const {
        if (bytes > sizeof(local)) return write_piece(w, unit, with);
        move_bytes(w, local, bytes);
        return w + bytes;
    }
    const piece_t& with;
    const uint32_t unit;
    const size_t bytes;
    uint8_t local[64];
};

// A new series of type t holding `chars` characters of unit u, tail set; data written by the caller.
node_t new_text(uint64_t chars, uint32_t u) {
    if (chars * u > most_bytes) fire(err::internal_no_memory);
    node_t n = alloc::alloc_codepoints(static_cast<uint32_t>(chars), u);
    alloc::buffer_of(n)->tail = static_cast<uint32_t>(chars * u);
    return n;
}

// The pattern's characters from its head, folded when fold.
std::vector<uint32_t> pattern_chars(const cell_t* v, bool fold) {
    std::vector<uint32_t> out;
    piece_t p = piece_of(v);
    if (!p.node) {
        out.push_back(fold ? string::fold_upper(p.cp) : p.cp);
        return out;
    }
    series_buffer_t* b = alloc::buffer_of(p.node);
    const uint8_t* from = b->head_ptr() + static_cast<size_t>(p.head) * p.unit;
    out.resize(p.length);
    for (uint32_t i = 0; i < p.length; i++) {
        uint32_t c = string::get_char(from + i * p.unit, p.unit);
        out[i] = fold ? string::fold_upper(c) : c;
    }
    return out;
}

// join-texts block: rejoin of a block whose values are all strings and characters (a tag only
// first), which reduce to themselves: the first copied (a character formed into a string!),
// the others appended. Any other block is answered unchanged.
void join_texts(cell_t* args) {
    const cell_t block = args[0];
    series_buffer_t* b = series::buffer(&block);
    const uint32_t n = (b->tail - b->head) / sizeof(cell_t);
    if (series::index_of(&block) >= n) return;
    // A string standing in the block again (the same series at the same head) is measured and
    // read once: the cells are compared with the last one.
    uint64_t chars = 0;
    uint32_t unit = 1;
    cell_t last = cell::none();
    piece_t p;
    for (uint32_t i = series::index_of(&block); i < n; i++) {
        const cell_t* v = b->head_cell() + i;
        uint32_t t = cell::type_of(v);
        if (t != type::char_ && !plain_text_q(t) && !(t == type::tag && i == series::index_of(&block))) return;
        if (t == type::char_ || t != cell::type_of(&last) || !same_place_q(v, &last)) {
            last = *v;
            p = piece_of(v);
            if (p.unit > unit) unit = p.unit;
        }
        chars += p.length;
    }
    const cell_t* first = b->head_cell() + series::index_of(&block);
    uint32_t type = cell::is(first, type::char_) ? static_cast<uint32_t>(type::string) : cell::type_of(first);
    node_t out = new_text(chars, unit);  // the block is an argument: it and its strings stay
    // Nothing allocates from here on: buffer addresses stay good.
    b = series::buffer(&block);
    uint8_t* w = alloc::buffer_of(out)->data();
    last = cell::none();
    const uint8_t* from = nullptr;
    size_t bytes = 0;
    for (uint32_t i = series::index_of(&block); i < n; i++) {
        const cell_t* v = b->head_cell() + i;
        if (cell::is(v, type::char_) || !cell::is(v, cell::type_of(&last)) || !same_place_q(v, &last)) {
            last = *v;
            p = piece_of(v);
            if (!p.node || p.unit != unit) {
                w = write_piece(w, unit, p);
                last = cell::none();
                continue;
            }
            from = alloc::buffer_of(p.node)->head_ptr() + static_cast<size_t>(p.head) * unit;
            bytes = static_cast<size_t>(p.length) * unit;
        }
        move_bytes(w, from, bytes);
        w += bytes;
    }
    args[0] = cell::series(type, out);
}

// The characters of text (unit u) in [from, end) that are members of bitset dlm, appended to
// hits: each is a match of length 1, as parse's `to dlm dlm` takes them (no case folding).
void bitset_hits(const cell_t* dlm, const uint8_t* data, uint32_t u, uint32_t from, uint32_t end,
                 std::vector<uint32_t>& hits) {
    // The members below 256 as a byte table; wider characters asked of the bitset itself.
    bool member[256];
    uint8_t few[4];
    uint32_t members = 0;
    for (uint32_t c = 0; c < 256; c++) {
        member[c] = bitset::member_q(dlm, c);
        if (member[c] && members++ < 4) few[members - 1] = static_cast<uint8_t>(c);
    }
    if (u == 1) {
        uint32_t i = from;
#ifdef __SSE2__
        if (members >= 1 && members <= 4) {
            // The usual delimiters (a space and a line feed): sixteen bytes compared at a time
            // with each member, the hits taken from the mask.
            __m128i m[4];
            for (uint32_t k = 0; k < 4; k++) m[k] = _mm_set1_epi8(static_cast<char>(few[k < members ? k : 0]));
            for (; i + 16 <= end; i += 16) {
                __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
                __m128i eq = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, m[0]), _mm_cmpeq_epi8(chunk, m[1])),
                                          _mm_or_si128(_mm_cmpeq_epi8(chunk, m[2]), _mm_cmpeq_epi8(chunk, m[3])));
                for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(eq)); mask; mask &= mask - 1)
                    hits.push_back(i + static_cast<uint32_t>(__builtin_ctz(mask)));
            }
        }
#endif
        for (; i < end; i++)
            if (member[data[i]]) hits.push_back(i);
        return;
    }
    for (uint32_t i = from; i < end; i++) {
        uint32_t c = string::get_char(data + static_cast<size_t>(i) * u, u);
        if (c < 256 ? member[c] : bitset::member_q(dlm, c)) hits.push_back(i);
    }
}

// The indexes in [from, end) of one-byte text holding byte c, appended to hits.
void byte_hits(const uint8_t* data, uint32_t from, uint32_t end, uint8_t c, std::vector<uint32_t>& hits) {
    uint32_t i = from;
#ifdef __SSE2__
    const __m128i m = _mm_set1_epi8(static_cast<char>(c));
    for (; i + 16 <= end; i += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, m))); mask; mask &= mask - 1)
            hits.push_back(i + static_cast<uint32_t>(__builtin_ctz(mask)));
    }
#endif
    for (; i < end; i++)
        if (data[i] == c) hits.push_back(i);
}

// A delimiter that is one ASCII character other than a letter: case folding leaves it and no
// other character folds to it, so the folded search is a search for its byte. -1 for any other.
int plain_byte_of(const cell_t* dlm) {
    piece_t p = piece_of(dlm);
    uint32_t c;
    if (!p.node) c = p.cp;
    else if (p.length == 1) c = string::get_char(alloc::buffer_of(p.node)->head_ptr() + static_cast<size_t>(p.head) * p.unit, p.unit);
    else return -1;
    if (c >= 0x80 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return -1;
    return static_cast<int>(c);
}

// The match list of the last split or replace/all, kept for the next: a program splitting each
// of many lines would otherwise allocate it (and grow it a few times) at every call, and one
// replacing in a large text again and again would have the C heap fault in megabytes of fresh
// pages for it each time (it gives them back when the list is freed). Taken out while in use;
// a list that no call used for four collections goes (drop_unused_hits).
std::vector<uint32_t> spare_hits;
int spare_hits_idle = 0;  // collections since a call used it
struct hits_t {
    std::vector<uint32_t> list = std::move(spare_hits);
    hits_t() {
        list.clear();
        spare_hits_idle = 0;
    }
    ~hits_t() { spare_hits = std::move(list); }
    hits_t(const hits_t&) = delete;
    hits_t& operator=(const hits_t&) = delete;
};
void drop_unused_hits() {
    if (++spare_hits_idle >= 4) std::vector<uint32_t>().swap(spare_hits);
}

// split-text series dlm: split of any string by a string, a character or a bitset, matched as
// parse matches them (a string or character case folded): the pieces between the matches, each
// of the series' type, and an empty string! when the text ends with a match (or is empty).
void split_text(cell_t* args) {
    const cell_t series = args[0];
    const uint32_t st = cell::type_of(&series);
    const bool by_bitset = cell::is(args + 1, type::bitset);
    if (!series::string_like_q(st) ||
        !(by_bitset || cell::is(args + 1, type::char_) || plain_text_q(cell::type_of(args + 1)))) {
        args[0] = cell::none();
        return;
    }
    piece_t text = piece_of(&series);
    series_buffer_t* b = series::buffer(&series);
    const int64_t end = text.head + text.length;
    hits_t taken;
    std::vector<uint32_t>& hits = taken.list;
    int64_t len = 1;
    int byte = -1;
    if (by_bitset) {
        bitset_hits(args + 1, b->head_ptr(), text.unit, text.head, static_cast<uint32_t>(end), hits);
    } else if (text.unit == 1 && (byte = plain_byte_of(args + 1)) >= 0) {
        byte_hits(b->head_ptr(), text.head, static_cast<uint32_t>(end), static_cast<uint8_t>(byte), hits);
    } else {
        string::text_finder_t finder(pattern_chars(args + 1, true), b->unit(), true);
        len = finder.length();
        finder.all(b->head_ptr(), text.head, end, hits);
    }
    const bool ends_empty = hits.empty() ? text.length == 0 : hits.back() + len == end;
    cell_t* pieces = block::push_only(static_cast<int32_t>(hits.size() + 1));
    const node_t block_node = series::node_of(pieces);
    // A new series of the piece's characters, stored in the block, which has room for every
    // piece (it never grows). Allocating may move both buffers, which the stack keeps alive.
    auto keep = [&](uint32_t type, uint32_t from, uint32_t count) {
        node_t n = alloc::alloc_codepoints(count, text.unit);
        series_buffer_t* piece = alloc::buffer_of(n);
        const uint8_t* source = series::buffer(&series)->head_ptr();
        move_bytes(piece->data(), source + static_cast<size_t>(from) * text.unit, static_cast<size_t>(count) * text.unit);
        piece->tail = count * text.unit;
        series_buffer_t* bb = alloc::buffer_of(block_node);
        *bb->tail_cell() = cell::series(type, n);
        bb->tail += sizeof(cell_t);
    };
    // Every piece at once: about the text itself plus a buffer's overhead and rounding each.
    alloc::reserve_room(static_cast<uint64_t>(text.length) * text.unit + (hits.size() + 1) * (alloc::buffer_overhead + 16));
    uint32_t from = text.head;
    for (uint32_t hit : hits) {
        keep(st, from, hit - from);
        from = hit + static_cast<uint32_t>(len);
    }
    if (ends_empty) keep(type::string, from, 0);
    else keep(st, from, static_cast<uint32_t>(end) - from);
    args[0] = *pieces;
}

// The matches of `hits` (len characters each) replaced by `with` in the series' own buffer, as
// the change action would replace them all: at most one expansion, and no copy of the whole
// text in between. Declined (false, nothing done) for a series whose owner is told of changes,
// a replacement in a wider unit, or one read from the series itself.
bool replace_in_place(cell_t* series, const std::vector<uint32_t>& hits, uint32_t len, const piece_t& with) {
    const node_t node = series::node_of(series);
    series_buffer_t* b = alloc::buffer_of(node);
    const uint32_t u = b->unit();
    if ((b->flags & alloc::flag_owned) || with.unit > u || with.node == node) return false;
    const uint64_t total = (b->tail - b->head) / u;
    const uint64_t count = hits.size();
    const uint64_t chars = total - count * len + count * with.length;
    if (b->head + chars * u > most_bytes) fire(err::internal_no_memory);
    hooks::changing(b);
    const replacement_t put(with, u);
    if (with.length <= len) {
        // Shrinking or the same length: front to back, writes never overtake reads.
        uint8_t* d = b->head_ptr();
        uint64_t w = hits.front(), r = hits.front();
        for (uint32_t hit : hits) {
            move_bytes(d + w * u, d + r * u, (hit - r) * u);
            w += hit - r;
            put.write(d + w * u);
            w += with.length;
            r = hit + len;
        }
        move_bytes(d + w * u, d + r * u, (total - r) * u);
    } else if (b->head + chars * u > static_cast<uint64_t>(b->size)) {
        // Grown as the change action grows a string: to twice its size when that is enough. The
        // new buffer is written front to back from the old one, each byte moved once.
        uint64_t size = 2 * static_cast<uint64_t>(b->size);
        if (size < chars * u || size + b->head > most_bytes) size = chars * u;
        series_buffer_t* old;
        b = alloc::expand_series_leaving(b, static_cast<uint32_t>(size), &old);  // series and value are arguments
        const uint8_t* s = old->head_ptr();
        uint8_t* d = b->data();
        uint64_t r = 0;
        for (uint32_t hit : hits) {
            move_bytes(d, s + r * u, (hit - r) * u);
            d = put.write(d + (hit - r) * u);
            r = hit + len;
        }
        move_bytes(d, s + r * u, (total - r) * u);
    } else {
        // Growing in its room: back to front, writes never overtake reads.
        uint8_t* d = b->head_ptr();
        uint64_t w = chars, r = total;
        for (size_t i = hits.size(); i-- > 0;) {
            const uint64_t after = hits[i] + len;
            w -= r - after;
            move_bytes(d + w * u, d + after * u, (r - after) * u);
            w -= with.length;
            put.write(d + w * u);
            r = hits[i];
        }
    }
    b = alloc::buffer_of(node);
    b->tail = b->head + static_cast<uint32_t>(chars * u);
    return true;
}

// replace-text series pattern value all case: replace of a string or a character by a string or
// a character in a text of the string family other than tag!, searched as find searches (case
// folded unless case). The series is changed through the change action, as the Tul path does:
// once at the first match, or (all) once with the new contents from the first match on.
// Answers true when done, none when declined.
void replace_text(cell_t* args) {
    cell_t* series = args;
    const cell_t* pattern = args + 1;
    cell_t* value = args + 2;
    const bool all = true_q(args + 3), fold = !true_q(args + 4);
    const uint32_t st = cell::type_of(series);
    auto text_or_char = [](const cell_t* v) { return cell::is(v, type::char_) || plain_text_q(cell::type_of(v)); };
    if (!plain_text_q(st) || !text_or_char(pattern) || !text_or_char(value)) {
        args[0] = cell::none();
        return;
    }
    auto change = actions::get_action<slot::change>(st, act::change);
    string::text_finder_t finder(pattern_chars(pattern, fold), series::unit_of(series), fold);
    const int64_t len = finder.length();
    piece_t text = piece_of(series);
    const int64_t end = text.head + text.length;
    const uint8_t* data = series::buffer(series)->head_ptr();
    if (!all) {
        int64_t hit = finder.next(data, text.head, end);
        if (hit >= 0) {
            cell_t* at = stack::push(series);
            series::set_index(at, static_cast<uint32_t>(hit));
            change(at, value, {.part = static_cast<int>(len)});
        }
        args[0] = cell::logic(true);
        return;
    }
    if (series::buffer(series)->flags & alloc::flag_owned) {
        // An owner is told of each replacement (a change/part of the match), and its handler may
        // change the series between two: each match is searched for again in what the last
        // change left, in the buffer's unit of the moment.
        const std::vector<uint32_t> chars = pattern_chars(pattern, fold);
        cell_t* at = stack::push(series);
        cell_t* base = stack::top;
        for (;;) {
            const piece_t now = piece_of(at);
            const string::text_finder_t again(chars, now.unit, fold);
            const int64_t hit = again.next(series::buffer(at)->head_ptr(), now.head, now.head + now.length);
            if (hit < 0) break;
            series::set_index(at, static_cast<uint32_t>(hit));
            *at = *change(at, value, {.part = static_cast<int>(len)});
            stack::top = base;  // what the change left on the stack, once per match
        }
        args[0] = cell::logic(true);
        return;
    }
    hits_t taken;
    std::vector<uint32_t>& hits = taken.list;
    finder.all(data, text.head, end, hits);
    if (hits.empty()) {
        args[0] = cell::logic(true);
        return;
    }
    const piece_t with = piece_of(value);
    if (replace_in_place(series, hits, static_cast<uint32_t>(len), with)) {
        args[0] = cell::logic(true);
        return;
    }
    const uint32_t start = hits.front();
    const uint64_t chars = static_cast<uint64_t>(end - start) - hits.size() * static_cast<uint64_t>(len) +
                           hits.size() * static_cast<uint64_t>(with.length);
    const uint32_t unit = text.unit > with.unit ? text.unit : with.unit;
    node_t out = new_text(chars, unit);  // series and value are arguments: they stay
    uint8_t* w = alloc::buffer_of(out)->data();
    const replacement_t put(with, unit);
    piece_t segment = text;  // the text between two matches
    segment.head = start;
    for (uint32_t hit : hits) {
        segment.length = hit - segment.head;
        w = write_piece(w, unit, segment);
        w = put.write(w);
        segment.head = hit + static_cast<uint32_t>(len);
    }
    segment.length = static_cast<uint32_t>(end) - segment.head;
    write_piece(w, unit, segment);
    cell_t* contents = stack::push_slot();
    *contents = cell::series(st, out);
    cell_t* at = stack::push(series);
    series::set_index(at, start);
    change(at, contents, {.part = static_cast<int>(end - start)});
    args[0] = cell::logic(true);
}

}  // namespace

void init() {
    routines::add({"join-texts", "block [block!]", join_texts});
    routines::add({"split-text", "series dlm", split_text});
    routines::add({"replace-text", "series pattern value all case", replace_text});
    collector::add_after_callback(drop_unused_hits);
}

}  // namespace text_routines
