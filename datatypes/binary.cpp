// binary! byte primitives, constructors, and the bytes each value contributes to a binary.
#include <bit>
#include <cstring>

#include "datatypes/binary.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/integer.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

using alloc::series_buffer_t;

namespace binary {

namespace {

// Room for `count` more bytes after the tail: doubles the buffer, or grows it to what is needed
// when that is more. Sizes beyond 32 bits raise internal no-memory.
series_buffer_t* reserve(alloc::node_t n, uint64_t count) {
    series_buffer_t* b = alloc::buffer_of(n);
    // Compared in 64 bits, so that a large count can't wrap and pass as small.
    uint64_t need = static_cast<uint64_t>(b->tail) + count;
    if (need <= static_cast<uint64_t>(b->size)) return b;
    uint64_t size = 2 * static_cast<uint64_t>(b->size);
    // A full buffer of 8 bytes asked for 1 more doubles to 16; asked for 20 more, it grows to 28.
    uint64_t used = static_cast<uint64_t>(b->tail - b->head) + count;
    if (size < used) size = used;
    if (size > 0x7FFFFFF0u) fire(err::internal_no_memory);
    return alloc::expand_series_copy(b, static_cast<uint32_t>(size));
}

void put_utf8(std::string& out, uint32_t cp) {
    uint8_t tmp[4];
    int n = unicode::encode_utf8(static_cast<int32_t>(cp), tmp);
    out.append(reinterpret_cast<const char*>(tmp), static_cast<size_t>(n));
}

// The UTF-8 bytes of the characters of a string-family value from its head; with a limit
// (>= 1), a character whose bytes would pass it is left out whole.
uint32_t text_bytes(const cell_t* value, int32_t limit, std::string& out) {
    // out may already hold other bytes, so the limit and the returned count are measured from
    // here.
    size_t start = out.size();
    if (limit < 1) {
        string::to_utf8(value, out);
        return static_cast<uint32_t>(out.size() - start);
    }
    cell_t v = *value;
    int32_t n = string::ts_length_q(&v);
    series_buffer_t* b = alloc::buffer_of(v.w2);
    uint32_t u = b->unit();
    // The position counts characters, so it is multiplied by the unit to reach the byte.
    const uint8_t* p = b->head_ptr() + v.w1 * u;
    for (int32_t i = 0; i < n; i++, p += u) {
        uint32_t cp = string::get_char(p, u);
        uint8_t tmp[4];
        int k = unicode::encode_utf8(static_cast<int32_t>(cp), tmp);
        // With limit 4, characters of 1, 2 and 3 bytes give 3 bytes: the third would make 6, and
        // the walk stops there rather than cut it.
        if (limit >= 1 && out.size() - start + static_cast<size_t>(k) > static_cast<size_t>(limit)) break;
        out.append(reinterpret_cast<const char*>(tmp), static_cast<size_t>(k));
    }
    return static_cast<uint32_t>(out.size() - start);
}

[[noreturn]] void bad_to(const cell_t* value) {
    cell_t dt = cell::datatype(type::binary);
    cell_t v = *value;
    fire(err::script_bad_to_arg, stack::push(&dt), stack::push(&v));
}

// A value's bytes without any limit (blocks recurse through bytes_of).
void value_bytes(const cell_t* value, bool only, bool any, std::string& out) {
    switch (cell::type_of(value)) {
        case type::char_: put_utf8(out, value->w2); return;
        case type::integer: {
            int32_t i = integer::get(value);
            // Signed and unsigned bytes are both accepted: -1 and 255 each give FF, and -128 gives
            // 80. Anything outside raises an error.
            if (i < -128 || i > 255) fire(err::script_invalid_arg, value);
            out += static_cast<char>(static_cast<uint8_t>(i));
            return;
        }
        case type::binary: {
            cell_t v = *value;
            int32_t n = rs_length_q(&v);
            if (n > 0) out.append(reinterpret_cast<const char*>(rs_head(&v)), static_cast<size_t>(n));
            return;
        }
        case type::tuple: {
            // The length is a bit field in the header, shifted down by the number of zero bits
            // below its mask. The bytes lie in the cell itself from w1 on, 12 at most.
            uint32_t n = (value->header & cell::tuple_length_mask) >> std::countr_zero(cell::tuple_length_mask);
            uint8_t bytes[12];
            std::memcpy(bytes, &value->w1, 12);
            out.append(reinterpret_cast<const char*>(bytes), n > 12 ? 12 : n);
            return;
        }
        case type::block: case type::paren: case type::hash:
            // Nested blocks are read without a limit; the outer bytes_of call cuts the result if
            // it has to.
            bytes_of(value, -1, only, any, out);
            return;
        case type::string: case type::file: case type::url: case type::tag: case type::email:
        case type::ref:
            text_bytes(value, -1, out);
            return;
        default:
            // With `any`, other types contribute their formed text. The copy and the scratch
            // string stay on the stack while form_value runs, and both slots are dropped once the
            // text has been taken.
            if (!any) bad_to(value);
            cell_t v = *value;
            cell_t* held = stack::push(&v);
            cell_t* s = stack::push_slot();
            string::make_at(s, 16, 1);
            actions::form_value(held, s, nullptr, 0x7FFFFFFF);
            text_bytes(s, -1, out);
            stack::pop(2);
    }
}
}  // namespace

// Primitives.

int32_t rs_length_q(const cell_t* b) {
    series_buffer_t* s = series::buffer(b);
    // Signed 64-bit arithmetic lets a position past the tail show as negative: tail 3 and position
    // 5 give -2, returned as 0.
    int64_t n = static_cast<int64_t>(s->tail - s->head) - b->w1;
    return n < 0 ? 0 : static_cast<int32_t>(n);
}
// The position isn't checked here; read no more than rs_length_q bytes from this pointer, and
// fetch it again after an allocation.
uint8_t* rs_head(const cell_t* b) { return series::buffer(b)->head_ptr() + b->w1; }

// Writes at the buffer's tail, whatever the cell's position. src must not point into b's own
// buffer, which reserve may replace before the copy.
void append_bytes(cell_t* b, const void* src, uint32_t count) {
    if (count == 0) return;
    series_buffer_t* s = reserve(b->w2, count);
    std::memcpy(s->tail_ptr(), src, count);
    s->tail += count;
}

void reserve_bytes(cell_t* b, uint32_t count) { reserve(b->w2, count); }

void get_byte_value(uint8_t* dst, const cell_t* value) {
    // 64 bits hold both a negative integer and a character's full unsigned value, so one range
    // test serves both. Unlike in value_bytes, negative integers are refused.
    int64_t byte;
    if (cell::is(value, type::integer)) byte = integer::get(value);
    else if (cell::is(value, type::char_)) byte = value->w2;
    else fire(err::script_invalid_arg, value);
    if (byte < 0 || byte > 255) fire(err::script_out_of_range, value);
    *dst = static_cast<uint8_t>(byte);
}

// Has two uses: with `match` it asks whether a begins with b, otherwise it compares the whole rest
// of both. Zero means equal or matched.
int compare_data(cell_t* a, const cell_t* b, int mode, bool match) {
    uint32_t bt = cell::type_of(b);
    if (bt != type::binary && !series::string_like_q(bt)) return cmp::incomparable;
    bool same = a->w2 == b->w2 && a->w1 == b->w1;
    // Sameness means the same buffer and the same position; equal bytes elsewhere don't count.
    if (mode == cmp::same) return same ? 0 : -1;
    bool equality = mode == cmp::equal || mode == cmp::not_equal || mode == cmp::strict_equal ||
                    mode == cmp::find;
    if (!match && same && equality) return 0;
    // A string-like second value is read through its stored units, as bytes.
    series_buffer_t* sb = alloc::buffer_of(b->w2);
    uint32_t unit = bt == type::binary ? 1 : sb->unit();
    // The string's position is in characters while its buffer is measured in bytes, so it is
    // scaled by the unit. Two characters of unit 2 count as four bytes.
    int64_t lb = static_cast<int64_t>(sb->tail - sb->head) - static_cast<int64_t>(b->w1) * unit;
    uint32_t len_b = lb < 0 ? 0 : static_cast<uint32_t>(lb);
    uint32_t len_a = static_cast<uint32_t>(rs_length_q(a));
    const uint8_t* p = rs_head(a);
    const uint8_t* q = sb->head_ptr() + b->w1 * unit;
    if (match) {
        // An empty b matches in the equality and find modes only.
        if (len_b == 0) return (mode == cmp::equal || mode == cmp::strict_equal || mode == cmp::find) ? 0 : 1;
        if (len_a < len_b) return 1;
        int r = std::memcmp(p, q, len_b);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    // For equality different lengths settle the matter without reading the bytes.
    if (len_a != len_b && equality) return 1;
    if (len_a == 0 && len_b == 0) return 0;
    uint32_t n = len_a < len_b ? len_a : len_b;
    int r = n ? std::memcmp(p, q, n) : 0;
    if (r != 0) return r < 0 ? -1 : 1;
    // When one is the start of the other, the shorter sorts first: 01 02 comes before 01 02 00.
    return len_a < len_b ? -1 : len_a > len_b ? 1 : 0;
}

// Constructors.

cell_t* make_at(cell_t* c, uint32_t capacity) {
    // The cell stays unset while alloc_bytes runs and becomes binary! only once w2 holds the new
    // node, so it is never a binary! with a stale one.
    cell::set_type(c, type::unset);
    c->w1 = 0;
    c->w2 = alloc::alloc_bytes(capacity);
    c->w3 = 0;
    cell::set_type(c, type::binary);
    return c;
}

cell_t* load_in(const void* src, uint32_t count, cell_t* parent) {
    cell_t* c = stack::push_slot();
    *c = cell::unset();
    make_at(c, count);
    series_buffer_t* b = series::buffer(c);
    if (count) std::memcpy(b->data(), src, count);
    b->tail = b->head + count;
    if (!parent) return c;
    // The new cell stays on the stack until its copy is in the parent's tail slot, and only then
    // is popped. The result points into the parent block, so it lasts only until that block's
    // buffer moves.
    cell_t v = *c;
    cell_t* slot = alloc::block_tail_cell(parent);
    *slot = v;
    stack::pop(1);
    return slot;
}

cell_t* load(const void* src, uint32_t count) { return load_in(src, count, nullptr); }

// The bytes of a value.

uint32_t bytes_of(const cell_t* value, int32_t limit, bool only, bool any, std::string& out) {
    // The limit's meaning depends on the value. For a block it counts elements, or bytes with
    // `only`; for text it is bytes, in whole characters; for the rest, bytes. Below 1 it means
    // none.
    size_t start = out.size();
    uint32_t t = cell::type_of(value);
    if (t == type::block || t == type::paren || t == type::hash) {
        // Elements are read through (node, index): forming one may move the buffer.
        alloc::node_t node = value->w2;
        collector::held_node hold(node);
        // A block holding itself has no end of bytes; the walk's depth is bounded too.
        if (series_internal::cycle_find(node)) {
            // The record of the walk is cleared before the error leaves this function, so that it
            // can't affect a later walk.
            series_internal::cycle_reset();
            fire(err::internal_no_cycle);
        }
        series_internal::cycle_guard walk(node);
        uint32_t count = 0;
        for (uint32_t i = value->w1;; i++) {
            series_buffer_t* b = alloc::buffer_of(node);
            // The end is worked out anew at each step, since forming an element may have changed
            // the block.
            if (i >= (b->tail - b->head) / sizeof(cell_t)) break;
            if (limit >= 1 && !only && count >= static_cast<uint32_t>(limit)) break;
            // The element is copied out of the block, so it stays valid if the buffer moves.
            cell_t item = b->head_cell()[i];
            if (limit >= 1 && only) {
                // The limit counts bytes: each element's bytes are cut to what remains.
                std::string part;
                value_bytes(&item, only, any, part);
                // For the block ["abc" "def"] with limit 4, the first element gives 3 bytes and
                // leaves room for 1, so the result is "abcd". Without `only`, both elements would
                // go in whole.
                size_t room = static_cast<size_t>(limit) - (out.size() - start);
                out.append(part, 0, part.size() < room ? part.size() : room);
                if (out.size() - start >= static_cast<size_t>(limit)) break;
            } else {
                value_bytes(&item, only, any, out);
            }
            count++;
        }
        return static_cast<uint32_t>(out.size() - start);
    }
    if (series::string_like_q(t)) return text_bytes(value, limit, out);
    value_bytes(value, only, any, out);
    // The value was added whole, and the surplus is now cut off: the tuple 1.2.3 with limit 2
    // leaves 01 02. Bytes already in out before the call are kept.
    if (limit >= 1 && out.size() - start > static_cast<size_t>(limit)) out.resize(start + static_cast<size_t>(limit));
    return static_cast<uint32_t>(out.size() - start);
}

}  // namespace binary
