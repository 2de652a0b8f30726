// series! shared actions: positions, element access, clear, copy, remove, reverse, random,
// take, reflect and modify, on buffers of any unit.
#include "datatypes/series.h"
#include "datatypes/hash.h"
#include "datatypes/vector.h"
#include "datatypes/char.h"
#include "datatypes/pair.h"

#include <cstring>
#include <vector>

#include "datatypes/none.h"
#include "datatypes/series-internal.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/random.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/ownership.h"
#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "runtime/throw.h"
#include "datatypes/words.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"

using alloc::series_buffer_t;
using series_internal::given;
using series_internal::int_of;

namespace series {

namespace {
// A unit of 0 is read as 1, which keeps count_of from dividing by zero.
inline uint32_t unit_or_1(const series_buffer_t* b) { return b->unit() ? b->unit() : 1; }
// Head and tail are byte offsets into the buffer, so the element count needs the unit: head 0,
// tail 12 and unit 4 give 3.
inline int32_t count_of(const series_buffer_t* b) {
    return static_cast<int32_t>((b->tail - b->head) / unit_or_1(b));
}
// No range check is made here; callers clip the index first. The address is good until the buffer
// moves, so it is worked out again after anything that may allocate or run a handler.
inline uint8_t* at_index(series_buffer_t* b, int32_t i) {
    return b->head_ptr() + static_cast<uint32_t>(i) * unit_or_1(b);
}
using series_internal::bad_refine;
}  // namespace

// Counts from the buffer's head and ignores the cell's own position; get_length gives the count
// from the position on.
int32_t total_length(const cell_t* s) { return count_of(buffer(s)); }

// A position beyond the tail also counts as the tail. Other cells may still point there after the
// buffer was shortened through one of them.
bool ts_tail_q(const cell_t* s) { return static_cast<int32_t>(s->w1) >= count_of(buffer(s)); }

// Moves the position by n if the target lies within 0 to total, otherwise leaves it alone, and
// tells whether the target reached the tail. With 5 elements and position 3, n = 1 moves to 4 and
// gives false, n = 2 moves to 5 and gives true, and n = 4 stays at 3 but still gives true. The sum
// is taken in 64 bits so that it cannot overflow.
bool ts_skip(cell_t* s, int32_t n) {
    int64_t want = static_cast<int64_t>(s->w1) + n;
    int32_t total = count_of(buffer(s));
    if (want >= 0 && want <= total) s->w1 = static_cast<uint32_t>(want);
    return want >= total;
}

// Also repairs the cell: a position beyond the tail is written back as the tail, so the result is
// not negative. Several methods below count on this when they measure again after a notification.
int32_t get_length(cell_t* s, bool from_start) {
    int32_t total = count_of(buffer(s));
    if (static_cast<int32_t>(s->w1) > total) {
        s->w1 = static_cast<uint32_t>(total);
        return from_start ? total : 0;
    }
    return from_start ? total : total - static_cast<int32_t>(s->w1);
}

// Turns the integer argument into a new absolute position, held within 0 to the tail. Base 1
// counts the present element as 1, base 0 counts steps.
uint32_t clamp_offset(int base) {
    cell_t* s = stack::arguments;
    cell_t* arg = stack::arguments + 1;
    if (!cell::is(arg, type::integer)) fire(err::script_invalid_arg, arg);
    int64_t n = int_of(arg);
    // With base 1, zero and negative numbers are plain steps back. From position 2, an argument of
    // 3 gives 4, 1 gives 2, 0 gives 2 as well and -1 gives 1.
    if (base == 1 && n < 1) base = 0;
    int64_t h = static_cast<int64_t>(s->w1) + n - base;
    int64_t total = total_length(s);
    if (h < 0) h = 0;
    if (h > total) h = total;
    return static_cast<uint32_t>(h);
}

// Callers bracket a change with two of these calls, one word before and one after. The first may
// run an owner's handler that alters the series, so positions, counts and buffer addresses taken
// before it have to be taken again.
bool notify(cell_t* s, const cell_t* word, const cell_t* value, int32_t index, int32_t part) {
    // Comes before the ownership test, so the hook hears of changes to buffers without an owner
    // too.
    hooks::changing(buffer(s));
    if (!(buffer(s)->flags & alloc::flag_owned)) return false;  // the common case, at once
    cell_t v = *s;
    return ownership::check(&v, word, value ? value : &none::value, index, part);
}

// The lower bound is -2147483647 and not the smallest int32_t, so a caller may negate any result
// without overflow.
int32_t clamp_count(int64_t n) {
    constexpr int64_t most = 0x7FFFFFFF;
    return static_cast<int32_t>(n > most ? most : n < -most ? -most : n);
}

// An integer is the count itself; a position must be of the same type and in the same buffer
// (equal w2) and gives its distance from s, negative when it lies before s. Anything else raises
// an error.
int32_t part_count(const cell_t* s, const cell_t* part) {
    if (cell::is(part, type::integer)) return count_of(part);
    if (cell::type_of(part) == cell::type_of(s) && part->w2 == s->w2) return distance(s->w1, part->w1);
    bad_refine("part", part);
}

// Gives the number of elements to sort, at most n, and for a negative part moves s back to where
// they begin. From position 5 a part of -3 sets the position to 2 and returns 3. If fewer elements
// than that lie before s, the position becomes 0 and the count is 0.
int32_t sort_part_count(cell_t* s, const cell_t* part, int32_t n) {
    int32_t p = part_count(s, part);
    if (p >= 0) return p < n ? p : n;
    uint32_t back = static_cast<uint32_t>(-p);  // clamped: -p does not overflow
    if (back > s->w1) {
        s->w1 = 0;
        return 0;
    }
    s->w1 -= back;
    return static_cast<int32_t>(back);
}

// Positions.

void at() { stack::arguments->w1 = clamp_offset(1); }
void skip() { stack::arguments->w1 = clamp_offset(0); }
void back() {
    if (stack::arguments->w1 > 0) stack::arguments->w1--;
}
// At the tail the cell stays put, since ts_skip refuses a target beyond it.
void next() { ts_skip(stack::arguments, 1); }
void head() { stack::arguments->w1 = 0; }
void tail() { stack::arguments->w1 = static_cast<uint32_t>(total_length(stack::arguments)); }
void head_q() { logic::box(stack::arguments->w1 == 0); }
void tail_q() { logic::box(ts_tail_q(stack::arguments)); }
void index_q() {
    // The position is zero-based and the answer one-based. It is read out first because the result
    // overwrites the same cell.
    int32_t i = static_cast<int32_t>(stack::arguments->w1) + 1;
    *stack::arguments = cell::integer(i);
}
// Counts from the cell's position, and through get_length may also pull that position back to the
// tail.
int length_q(cell_t* s) { return get_length(s, false); }

// Element access.

namespace {
// The absolute position of a pick/poke index, or -1 outside the series.
int32_t position_of(const cell_t* s, int index) {
    // There is no element 0: index 1 is the one at the position and -1 the one just before it.
    if (index == 0) return -1;
    // From position 2, index 1 gives 2, index 3 gives 4, index -2 gives 0 and index -3 gives -1,
    // which is outside.
    int64_t p = static_cast<int64_t>(s->w1) + (index > 0 ? index - 1 : index);
    if (p < 0 || p >= total_length(s)) return -1;
    return static_cast<int32_t>(p);
}
[[noreturn]] void out_of_range(int index) {
    cell_t i = cell::integer(index);
    fire(err::script_out_of_range, stack::push(&i));
}
}  // namespace

// An index outside the series gives none here, whereas poke raises an error for it.
cell_t* pick(cell_t* s, int index, cell_t*) {
    int32_t p = position_of(s, index);
    if (p < 0) return &none::value;
    uint32_t t = cell::type_of(s);
    series_buffer_t* b = buffer(s);
    // This is the address of the cell inside the buffer, not a pushed one as for the other types,
    // so it must be used before the buffer can move or change.
    if (block_like_q(t) || t == type::map) return reinterpret_cast<cell_t*>(at_index(b, p));
    if (t == type::binary) return series_internal::push_integer(*at_index(b, p));
    if (string_like_q(t)) {
        cell_t c = cell::char_(string::get_char(at_index(b, p), b->unit()));
        return stack::push(&c);
    }
    if (t == type::vector) return vector::push_value(at_index(b, p), b->unit(), vector::element_type_of(s));
    rt::not_built("pick of this series type");
}

cell_t* poke(cell_t* s, int index, cell_t* value, cell_t*) {
    // Tested before the notification, so an owner does not hear of a poke that could not take
    // place.
    if (position_of(s, index) < 0) out_of_range(index);
    // The value is stored from this local copy, which the collector is told to keep while the
    // handler runs.
    cell_t v = *value;
    collector::held_cell hold(v);
    uint32_t t = cell::type_of(s);
    notify(s, words::w::poke, &v, position_of(s, index), 1);
    // The handler may have moved the position or shortened the series, so the index is resolved
    // and tested a second time before writing.
    int32_t p = position_of(s, index);
    if (p < 0) out_of_range(index);
    if (block_like_q(t)) {
        *reinterpret_cast<cell_t*>(at_index(buffer(s), p)) = v;
        // The index of a hash! has to follow the replaced value, or lookups would still find the
        // old one.
        if (t == type::hash) hash::replaced(s, p);
    } else if (string_like_q(t)) {
        if (!cell::is(&v, type::char_)) fire(err::script_invalid_arg, value);
        string::poke_char(s, static_cast<uint32_t>(p), char_::get(&v));
    } else if (t == type::binary) {
        binary::get_byte_value(at_index(buffer(s), p), &v);
    } else if (t == type::vector) {
        vector::store(at_index(buffer(s), p), &v, buffer(s)->unit(), vector::element_type_of(s));
    } else {
        rt::not_built("poke of this series type");
    }
    notify(s, words::w::poked, &v, p, 1);
    return value;
}

cell_t* clear(cell_t* s) {
    // With nothing after the position no notification is sent.
    if (get_length(s, false) <= 0) return s;
    int32_t n = get_length(s, false);
    notify(s, words::w::clear, nullptr, static_cast<int32_t>(s->w1), n);
    series_buffer_t* b = buffer(s);
    // The test guards against a handler that has already shortened the series: setting the tail
    // from the position would then lengthen it again. With head 0, position 2 and unit 4 the tail
    // becomes 8; the bytes beyond it are left in place.
    if (static_cast<int32_t>(s->w1) < count_of(b)) b->tail = b->head + s->w1 * unit_or_1(b);
    if (cell::is(s, type::hash)) hash::reindex(s);
    notify(s, words::w::cleared, nullptr, static_cast<int32_t>(s->w1), 0);
    return s;
}

// The copy is shallow: the two unnamed parameters are not read, and cells are copied as bytes, so
// nested series stay shared with the source.
cell_t* copy(cell_t* s, cell_t* result, cell_t* part, bool, cell_t*) {
    // The source is saved because result may be the same cell as s and is overwritten at the end.
    cell_t src = *s;
    collector::held_node hold(src.w2);
    int64_t total = total_length(&src);
    int64_t start = src.w1;
    int64_t count = total - start;
    if (count < 0) count = 0;
    if (given(part)) {
        // A pair gives a first index, relative to the position, and a count of y - x. At position
        // 0, 2x5 starts at 1 and takes 3 elements. An x of 0 or less steps back from the position,
        // and a y below x gives an empty copy.
        if (cell::is(part, type::pair)) {
            int32_t x = pair::x_of(part), y = pair::y_of(part);
            start = x > 0 ? start + x - 1 : start + x;
            if (start < 0) start = 0;
            count = y < x ? 0 : static_cast<int64_t>(y) - x;
        } else {
            count = part_count(&src, part);
        }
        // A negative part takes the elements before the position. From 5, -3 becomes start 2 and
        // count 3; from 2 only two are there, so it becomes start 0 and count 2.
        if (count < 0) {
            count = -count;
            int64_t old = start;
            start -= count;
            if (start < 0) {
                start = 0;
                count = old;
            }
        }
    }
    if (start > total) {
        start = total;
        count = 0;
    }
    if (count > total - start) count = total - start;
    if (result != s) result->header = type::unset;
    series_buffer_t* b = buffer(&src);
    uint32_t unit = unit_or_1(b);
    alloc::node_t n = alloc::alloc_series(static_cast<uint32_t>(count), unit, 0);
    series_buffer_t* nb = alloc::buffer_of(n);
    // The allocation may have moved the source buffer, so its address is taken again.
    b = buffer(&src);
    // The big flag describes the new buffer's own allocation and is kept from it. The others come
    // from the source, less those tied to that one buffer, such as ownership: the copy starts
    // without an owner.
    nb->flags = (nb->flags & alloc::flag_big) | (b->flags & ~(alloc::flag_owned | alloc::flag_big | alloc::flag_mark | alloc::flag_fixed |
                                                             alloc::flag_method_copy | alloc::copy_evaluations));
    std::memcpy(nb->data(), b->head_ptr() + start * unit, static_cast<size_t>(count) * unit);
    nb->tail = static_cast<uint32_t>(count) * unit;
    result->header = src.header & (cell::type_mask | cell::new_line_flag);
    result->w1 = 0;
    result->w2 = n;
    // A vector! keeps its element type in w3; without it the bytes copied could not be read back.
    result->w3 = cell::is(&src, type::vector) ? src.w3 : 0;
    return result;
}

namespace {
// Moves count elements from index `from` to just before index `to` of one buffer (to outside
// [from, from + count]).
void shift_within(series_buffer_t* b, int32_t from, int32_t count, int32_t to) {
    uint32_t u = unit_or_1(b);
    std::vector<uint8_t> held(at_index(b, from), at_index(b, from + count));
    // Forward: the elements between close up over the gap, then the held ones go in just before
    // `to`. In a b c d e, moving 2 from index 1 to 5 gives a d e b c.
    if (to > from) {
        std::memmove(at_index(b, from), at_index(b, from + count), static_cast<size_t>(to - from - count) * u);
        std::memcpy(at_index(b, to - count), held.data(), held.size());
    } else {
        // Backward: the elements between shift up by count, then the held ones go in at `to`.
        // Moving 1 from index 3 to 1 in a b c d e gives a d b c e.
        std::memmove(at_index(b, to + count), at_index(b, to), static_cast<size_t>(from - to) * u);
        std::memcpy(at_index(b, to), held.data(), held.size());
    }
}
}  // namespace

// Moves elements from origin to target by one of two ways: inside one buffer they are shifted in
// place, between two they are inserted into the target and then cut from the origin. An origin at
// its tail or a part below 1 moves nothing and returns target.
cell_t* move(cell_t* origin, cell_t* target, cell_t* part) {
    uint32_t ot = cell::type_of(origin), tt = cell::type_of(target);
    // An image's cell names its pixel record, not a buffer of elements to move into.
    if (!series_type_q(tt) || tt == type::image) {
        cell_t dt = cell::datatype(tt);
        cell_t* w = series_internal::push_word("move");
        cell_t* d = stack::push(&dt);
        fire(err::script_expect_arg, w, d, series_internal::push_word("target"));
    }
    if (ts_tail_q(origin)) return target;
    int32_t count = 1;
    if (given(part)) {
        count = part_count(origin, part);
        if (count < 1) return target;
    }
    // Used before the notification and again after it, as a handler may leave fewer elements than
    // were asked for.
    auto clip = [&] {
        int32_t left = get_length(origin, false);
        if (count > left) count = left;
    };
    clip();
    if (origin->w2 == target->w2) {
        // Positions as the elements stand once the moved ones are lifted out.
        auto no_op = [&](cell_t** result) {
            // Nothing moves when the target is one of the moved elements, or when fewer than count
            // elements remain from the target on. With 5 elements, origin 0 and count 3, a target
            // at 3 has only 2 after it, so the series stays as it is and origin is returned.
            int32_t o = static_cast<int32_t>(origin->w1), t = static_cast<int32_t>(target->w1);
            int32_t total = total_length(origin);
            if (t >= o && t < o + count) { *result = target; return true; }
            if (t > o && t < total && total - t < count) { *result = origin; return true; }
            return false;
        };
        cell_t* r = target;
        if (no_op(&r)) return r;
        notify(origin, words::w::move, nullptr, static_cast<int32_t>(origin->w1), count);
        clip();
        // The handler may have changed both positions and the length, so the same tests are made
        // again before shifting.
        if (count <= 0 || no_op(&r)) return r;
        int32_t o = static_cast<int32_t>(origin->w1), t = static_cast<int32_t>(target->w1);
        int32_t total = total_length(origin);
        // Forward: behind the element at the target (at the end for the tail); backward: before it.
        int32_t to = t > o ? (t >= total ? total : t + 1) : t;
        shift_within(buffer(origin), o, count, to);
        if (cell::is(origin, type::hash)) hash::reindex(origin);
        notify(target, words::w::moved, nullptr, t, count);
        return target;
    }
    bool ob = block_like_q(ot), tb = block_like_q(tt);
    // Cells and raw characters or bytes cannot share a buffer, so a move between a block-like
    // series and another kind is refused.
    if (ob != tb) {
        cell_t d1 = cell::datatype(ot), d2 = cell::datatype(tt);
        cell_t* a = stack::push(&d1);
        fire(err::script_move_bad, a, stack::push(&d2));
    }
    notify(origin, words::w::move, nullptr, static_cast<int32_t>(origin->w1), count);
    clip();
    if (count <= 0) return target;
    // Read after the notification, since a handler may have changed a string's unit.
    uint32_t ou = unit_or_1(buffer(origin)), tu = unit_or_1(buffer(target));
    // Strings of different widths can be converted character by character. For binary! and vector!
    // the unit is part of what the bytes mean, so they are refused instead.
    if (ou != tu) {
        bool raw = ot == type::binary || ot == type::vector || tt == type::binary || tt == type::vector;
        if (raw) {
            cell_t d1 = cell::datatype(ot), d2 = cell::datatype(tt);
            cell_t* a = stack::push(&d1);
            fire(err::script_move_bad, a, stack::push(&d2));
        }
        string::move_chars(origin, target, static_cast<uint32_t>(count) * ou);
    } else {
        uint32_t bytes = static_cast<uint32_t>(count) * ou;
        get_length(target, false);  // clips a head beyond the tail
        series_buffer_t* t = buffer(target);
        // The sum is made in 64 bits so that it cannot wrap and pass the test. When room is short
        // the new size is twice the final content: 12 bytes plus 4 more asks for 32.
        if (static_cast<uint64_t>(t->tail) + bytes > static_cast<uint64_t>(t->size)) {
            collector::held_node hold(origin->w2);
            t = alloc::expand_series_copy(t, 2 * ((t->tail - t->head) + bytes));
        }
        // Expanding may have moved either buffer, so both are looked up after it, the target here
        // and the origin below.
        t = buffer(target);
        uint8_t* at = t->head_ptr() + target->w1 * tu;
        // First a gap is opened in the target, then the elements are copied into it, and last the
        // origin closes over them; closing earlier would overwrite them before they are copied.
        std::memmove(at + bytes, at, t->tail_ptr() - at);
        t->tail += bytes;
        series_buffer_t* o = buffer(origin);
        uint8_t* from = o->head_ptr() + origin->w1 * ou;
        std::memcpy(at, from, bytes);
        std::memmove(from, from + bytes, o->tail_ptr() - (from + bytes));
        o->tail -= bytes;
    }
    if (cell::is(origin, type::hash)) hash::reindex(origin);
    if (cell::is(target, type::hash)) hash::reindex(target);
    notify(target, words::w::moved, nullptr, static_cast<int32_t>(target->w1), count);
    notify(origin, words::w::moved, nullptr, static_cast<int32_t>(origin->w1), count);
    return target;
}

// Removes elements from the position on, or with a key the key and what follows it, and returns
// the position where they were.
cell_t* remove(cell_t* s, cell_t* part, cell_t* key) {
    int32_t count = 1;
    if (given(part)) {
        count = part_count(s, part);
        if (count < 1) return s;
    }
    cell_t* result = s;
    if (given(key)) {
        auto find = actions::get_action<slot::find>(cell::type_of(s), act::find);
        cell_t* at = find(s, key, {.case_ = true});
        if (cell::is(at, type::none)) return &none::value;
        result = at;
        // The key itself goes too: with no part the key and one element are removed, with a part
        // of 2 three elements in all.
        count += 1;
    }
    cell_t* r = result;
    if (ts_tail_q(r)) return r;
    int32_t left = get_length(r, false);
    if (count > left) count = left;
    notify(r, words::w::remove_, nullptr, static_cast<int32_t>(r->w1), count);
    // Measured again because the handler may have shortened the series; a stale count would make
    // the length of the memmove below wrong.
    left = get_length(r, false);
    if (count > left) count = left;
    if (count <= 0) return r;
    series_buffer_t* b = buffer(r);
    uint32_t u = unit_or_1(b);
    // The index follows by positions alone, so it is updated while the block still has them all.
    bool kept = !cell::is(r, type::hash) || hash::removing(r, static_cast<int32_t>(r->w1), count, count_of(buffer(r)));
    // Taken again after the index was updated, in case that moved the buffer.
    b = buffer(r);
    uint8_t* p = at_index(b, static_cast<int32_t>(r->w1));
    std::memmove(p, p + count * u, b->tail_ptr() - (p + count * u));
    b->tail -= static_cast<uint32_t>(count) * u;
    // hash::removing answered that it could not carry the index over, so it is built anew, now
    // that the elements are gone.
    if (!kept) hash::reindex(r);
    notify(r, words::w::removed, nullptr, static_cast<int32_t>(r->w1), count);
    return r;
}

cell_t* reverse(cell_t* s, cell_t* part, cell_t* skip) {
    if (ts_tail_q(s)) return s;
    int32_t len = get_length(s, false);
    int32_t count = len;
    if (given(part)) {
        if (!cell::is(part, type::integer) &&
            !(cell::type_of(part) == cell::type_of(s) && part->w2 == s->w2))
            bad_refine("part", part);
        count = part_count(s, part);
        if (count < 1) return s;
    }
    int32_t rec = 1;
    if (given(skip)) {
        if (!cell::is(skip, type::integer)) bad_refine("skip", skip);
        rec = int_of(skip);
        // A single record covering the whole part is already its own reverse, so this returns
        // before any notification.
        if (rec == count) return s;
        if (rec < 1) fire(err::script_out_of_range, skip);
        // Tested against the part as asked for, before it is cut to the length, so the records
        // must divide that number evenly.
        if (count < rec || count % rec != 0) bad_refine("skip", skip);
    }
    if (count > len) count = len;
    notify(s, words::w::reverse, nullptr, static_cast<int32_t>(s->w1), count);
    // The handler may have shortened the series: only the whole records left are exchanged, and
    // none when fewer than two are.
    count = count > get_length(s, false) ? get_length(s, false) : count;
    // Whole records change places and keep their inner order: 1 2 3 4 5 6 in records of 2 becomes
    // 5 6 3 4 1 2. The two pointers meet in the middle, so with an odd number of records the
    // middle one stays.
    if (count / rec > 1) {
        series_buffer_t* b = buffer(s);
        uint32_t w = unit_or_1(b) * static_cast<uint32_t>(rec);
        uint8_t* lo = at_index(b, static_cast<int32_t>(s->w1));
        uint8_t* hi = lo + (static_cast<uint32_t>(count / rec) - 1) * w;
        std::vector<uint8_t> tmp(w);
        for (; lo < hi; lo += w, hi -= w) {
            std::memcpy(tmp.data(), lo, w);
            std::memcpy(lo, hi, w);
            std::memcpy(hi, tmp.data(), w);
        }
        if (cell::is(s, type::hash)) hash::reindex(s);
    }
    notify(s, words::w::reversed, nullptr, static_cast<int32_t>(s->w1), count);
    return s;
}

namespace {
// Unlike pick it pushes the cells of blocks as well, so the result does not point into the buffer.
// The position must already be in range.
cell_t* element_value(cell_t* s, int32_t p) {
    uint32_t t = cell::type_of(s);
    series_buffer_t* b = buffer(s);
    if (block_like_q(t)) return stack::push(reinterpret_cast<cell_t*>(at_index(b, p)));
    if (t == type::binary) return series_internal::push_integer(*at_index(b, p));
    if (string_like_q(t)) {
        cell_t c = cell::char_(string::get_char(at_index(b, p), b->unit()));
        return stack::push(&c);
    }
    if (t == type::vector) return vector::push_value(at_index(b, p), b->unit(), vector::element_type_of(s));
    rt::not_built("element of this series type");
}
}  // namespace

// Three separate uses: seed the generator from the bytes after the position, give one element at
// random, or shuffle in place. Only the shuffle changes the series, so only it notifies.
cell_t* random(cell_t* s, bool seed, bool secure, bool only) {
    if (seed) {
        int32_t n = get_length(s, false);
        series_buffer_t* b = buffer(s);
        random_::seed(hashtab::hash_bytes(at_index(b, static_cast<int32_t>(s->w1)), static_cast<uint32_t>(n) * unit_or_1(b)));
        return unset::push();
    }
    int32_t n = get_length(s, false);
    if (only) {
        if (n < 1) return &none::value;
        int32_t k = random_::uniform_int(secure, n);
        // uniform_int answers from 1 to n, hence the - 1.
        return element_value(s, static_cast<int32_t>(s->w1) + k - 1);
    }
    notify(s, words::w::random_, nullptr, static_cast<int32_t>(s->w1), n);
    n = get_length(s, false);
    uint32_t u = unit_or_1(buffer(s));
    // Holds one element during a swap, so a unit may not exceed 16 bytes, the size of a cell's
    // four words.
    uint8_t tmp[16];
    // A Fisher-Yates shuffle: each round picks one of the m elements not yet placed, from p on,
    // and swaps it into p. A k of 1 leaves the element where it is.
    for (int32_t p = static_cast<int32_t>(s->w1), m = n; m > 1; p++, m--) {
        int32_t k = random_::uniform_int(secure, m);
        series_buffer_t* b = buffer(s);
        uint8_t* a = at_index(b, p);
        uint8_t* c = at_index(b, p + k - 1);
        std::memcpy(tmp, a, u);
        std::memcpy(a, c, u);
        std::memcpy(c, tmp, u);
    }
    if (cell::is(s, type::hash)) hash::reindex(s);
    notify(s, words::w::randomized, nullptr, static_cast<int32_t>(s->w1), n);
    return s;
}

// Cuts elements out and returns them in a series of the same type, even when it is one element.
// The unnamed parameter is not read, so nested values stay shared.
cell_t* take(cell_t* s, cell_t* part, bool, bool last) {
    int32_t len = get_length(s, false);
    if (len < 1) return &none::value;
    int32_t n = 1, count = 1;
    if (given(part)) {
        if (cell::is(part, type::integer)) {
            n = count_of(part);
        } else if (cell::type_of(part) == cell::type_of(s) && part->w2 == s->w2) {
            // With last, a position marks where the taken tail begins: with 5 elements left and a
            // part 2 further on, the last 3 are taken. A position before s gives 0.
            int32_t d = distance(s->w1, part->w1);
            n = d < 0 ? 0 : last ? len - d : d;
        } else {
            bad_refine("part", part);
        }
        count = n;
        // A negative part takes from before the position, so the limit is the number of elements
        // there: -3 at position 2 is cut to 2. With last the count is 1 whatever the number.
        if (n < 0) {
            len = static_cast<int32_t>(s->w1);
            count = last ? 1 : -n;
        }
        if (count > len) count = len;
        if (count < 1) count = 1;
    }
    notify(s, words::w::take, nullptr, static_cast<int32_t>(s->w1), count);
    // The handler may have shortened the series: the head and the count are taken again from
    // what it left (a head beyond the tail is at the tail, and the elements before it are all
    // a negative part may take).
    int32_t now = get_length(s, false);
    if ((n >= 0 || last) && count > now) count = now;
    if (now < 1) count = 0;  // nothing from the head on: none, as before the notification
    if (count <= 0) {
        // The first notification has already gone out, so the owner is still told of the end, with
        // a part of 0.
        notify(s, words::w::taken, nullptr, static_cast<int32_t>(s->w1), 0);
        return &none::value;
    }
    // A part of 0 takes nothing; the floor of one element serves negative parts only.
    bool empty = given(part) && n == 0;
    int32_t from = static_cast<int32_t>(s->w1);
    if (!empty) {
        if (last) {
            from = total_length(s) - count;
        } else if (n < 0) {
            // The floor of one element can ask for more than lies before the position: at position
            // 0, -3 ends as a count of 1, and nothing is taken.
            if (count > static_cast<int32_t>(s->w1)) empty = true;
            else from = static_cast<int32_t>(s->w1) - count;
        }
    }
    // Always a buffer of its own: the caller may keep the result.
    series_buffer_t* b = buffer(s);
    uint32_t u = unit_or_1(b);
    uint32_t take_n = empty ? 0 : static_cast<uint32_t>(count);
    alloc::node_t node;
    {
        collector::held_node hold(s->w2);
        // At least one element of room is requested even for an empty result, whose tail is left
        // as the allocator set it.
        node = alloc::alloc_series(take_n ? take_n : 1, u, 0);
    }
    cell_t* r = stack::push_slot();
    *r = cell::series(cell::type_of(s), node);
    if (cell::is(s, type::vector)) r->w3 = vector::element_type_of(s);
    b = buffer(s);
    series_buffer_t* nb = alloc::buffer_of(node);
    nb->flags = (nb->flags & alloc::flag_big) | (b->flags & ~(alloc::flag_owned | alloc::flag_big | alloc::flag_mark | alloc::flag_fixed |
                                                             alloc::flag_method_copy | alloc::copy_evaluations));
    if (take_n) {
        uint8_t* p = at_index(b, from);
        // Copied before the gap is closed, as the memmove below overwrites these bytes.
        std::memcpy(nb->data(), p, take_n * u);
        nb->tail = take_n * u;
        // A hash! index follows by positions, while the block still has them all.
        bool kept = !cell::is(s, type::hash) ||
                    hash::removing(s, from, static_cast<int32_t>(take_n), count_of(buffer(s)));
        b = buffer(s);
        p = at_index(b, from);
        std::memmove(p, p + take_n * u, b->tail_ptr() - (p + take_n * u));
        b->tail -= take_n * u;
        // Before the owner hears of it: its handler may leave by an error.
        if (!kept) hash::reindex(s);
    }
    notify(s, words::w::taken, nullptr, static_cast<int32_t>(s->w1), static_cast<int32_t>(take_n));
    return r;
}

// The owner is the one field answered here, none if there is none; any other field raises an
// error.
cell_t* reflect(cell_t* s, int field_symbol) {
    if (field_symbol != words::owned) fire(err::internal_not_done);
    cell_t* owner = ownership::owner_of(s->w2);
    return owner ? owner : &none::value;
}

cell_t* modify(cell_t* target, cell_t* field, cell_t* value, bool) {
    // The field word is resolved to its base symbol before the comparison, so an alias of it is
    // accepted too. Other fields change nothing and just return the value.
    if (static_cast<int32_t>(symbol::resolve(static_cast<uint32_t>(word::symbol_of(field)))) != words::owned) return value;
    // None releases the target from its owner, a block of at least two values binds it to the
    // first with the second as its word, and any other value is ignored without an error.
    if (cell::is(value, type::none)) {
        ownership::unbind(target);
    } else if (cell::is(value, type::block) && block::length(value) >= 2) {
        // Copies: the block's buffer may move once binding allocates (bind holds its own).
        const cell_t* head = block::ts_head(value);
        cell_t owner = head[0], word = head[1];
        ownership::bind_owner(target, &owner, &word);
    }
    return value;
}

// Starts from an empty row, so actions not named here, such as find or insert, get no entry from
// series! itself.
void init() {
    action_row_t row = empty_row();
    row.random = random;
    row.reflect = reflect;
    row.at = at;
    row.back = back;
    row.clear = clear;
    row.copy = copy;
    row.head = head;
    row.head_q = head_q;
    row.index_q = index_q;
    row.length_q = length_q;
    row.move = move;
    row.next = next;
    row.pick = pick;
    row.poke = poke;
    row.remove = remove;
    row.reverse = reverse;
    row.skip = skip;
    row.tail = tail;
    row.tail_q = tail_q;
    row.take = take;
    row.modify = modify;
    datatype::register_(type::series, 0, "series!", row);
}

}  // namespace series
