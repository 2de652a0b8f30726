// binary! actions: to, form and mold, compare, the bitwise actions, append/insert, change, trim,
// and the registration of the type.
#include <bit>
#include <cstring>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/image.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/words.h"
#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

using alloc::series_buffer_t;

namespace binary {

namespace {

cell_t* push_new(uint32_t capacity) {
    cell_t* c = stack::push_slot();
    *c = cell::unset();
    return make_at(c, capacity);
}

cell_t* push_bytes(const std::string& bytes) {
    return load(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Moves a position that lies past the tail back to the tail, in the caller's own cell. The actions
// that change the buffer call it first: `size - head` in change would wrap, and trim would start
// beyond its end pointer.
void clip_head(cell_t* s) {
    series_buffer_t* b = series::buffer(s);
    if (s->w1 > b->tail - b->head) s->w1 = b->tail - b->head;
}

// count x dup with the buffer's used bytes must stay within 32 bits.
uint32_t total_of(uint32_t count, int dup, uint32_t used) {
    // Both factors are widened before the product. In 32 bits, 0x10000 bytes repeated 0x10000
    // times would come out as 0 and pass the test.
    uint64_t total = static_cast<uint64_t>(count) * static_cast<uint64_t>(dup);
    if (total > 0x7FFFFFF0u || total + used > 0x7FFFFFF0u) fire(err::internal_no_memory);
    return static_cast<uint32_t>(total);
}

// Room for the buffer to hold `size` bytes in all: doubled, or grown to the size when that is
// more.
series_buffer_t* room_for(alloc::node_t n, uint32_t size) {
    series_buffer_t* b = alloc::buffer_of(n);
    // The space in front of the head counts as taken, and the sum is done in 64 bits so that it
    // can't wrap. The callers must go on with the pointer returned here, since growing may give
    // another buffer.
    if (b->head + static_cast<uint64_t>(size) <= static_cast<uint64_t>(b->size)) return b;
    // A buffer of 16 bytes asked to hold 20 grows to 32; asked to hold 100, it grows to 100.
    uint64_t grown = 2 * static_cast<uint64_t>(b->size);
    if (grown < size) grown = size;
    // When doubling would pass the bound, only the size asked for is taken. total_of has already
    // kept that size within the bound.
    if (grown > 0x7FFFFFF0u) grown = size;
    return alloc::expand_series_copy(b, static_cast<uint32_t>(grown));
}

[[noreturn]] void bad_to(const cell_t* spec) {
    cell_t dt = cell::datatype(type::binary);
    // The value is copied to a local first, so that the pushes can't disturb what spec points to.
    cell_t v = *spec;
    fire(err::script_bad_to_arg, stack::push(&dt), stack::push(&v));
}

// a op b over the longer length; the rest copied from the longer operand (or~, xor~) or zero.
void bitwise(int code) {
    // The operands are the first two stack arguments. The result replaces the first, and the stack
    // is cut back to end just after it, which also drops the slot of push_new.
    cell_t* a = stack::arguments;
    cell_t* b = stack::arguments + 1;
    if (!cell::is(b, type::binary)) fire(err::script_invalid_arg, b);
    uint32_t la = static_cast<uint32_t>(rs_length_q(a)), lb = static_cast<uint32_t>(rs_length_q(b));
    uint32_t n = la > lb ? la : lb;
    // The result is allocated before the data pointers p and q are taken, because an allocation
    // may move buffers.
    cell_t* r = push_new(n);
    series_buffer_t* rb = series::buffer(r);
    const uint8_t* p = rs_head(a);
    const uint8_t* q = rs_head(b);
    uint8_t* d = rb->head_ptr();
    uint32_t m = la < lb ? la : lb;
    for (uint32_t i = 0; i < m; i++)
        d[i] = code == 6 ? (p[i] & q[i]) : code == 5 ? (p[i] | q[i]) : (p[i] ^ q[i]);
    // From m on only the longer operand has bytes. With lengths 3 and 1, the last two bytes are
    // zero for `and` and copies of the longer operand's for `or` and `xor`. With equal lengths the
    // loop doesn't run.
    const uint8_t* longer = la > lb ? p : q;
    for (uint32_t i = m; i < n; i++) d[i] = code == 6 ? 0 : longer[i];
    rb->tail = rb->head + n;
    *a = *r;
    stack::top = a + 1;
}
}  // namespace

cell_t* to(cell_t*, cell_t* spec, int) {
    std::string bytes;
    switch (cell::type_of(spec)) {
        case type::block: case type::paren: case type::hash:
            // Limit -1 means no limit. As the `any` flag is false, an element that has no bytes of
            // its own raises the bad-to error. An integer in a block gives one byte, while a bare
            // integer below gives four.
            bytes_of(spec, -1, false, false, bytes);
            break;
        case type::string: case type::file: case type::url: case type::tag: case type::email:
        case type::ref:
            bytes_of(spec, -1, false, false, bytes);
            break;
        case type::char_:
            // Tested before the character is encoded as UTF-8, whose code points end at 0x10FFFF.
            if (char_::get(spec) > 0x10FFFF) fire(err::math_overflow);
            bytes_of(spec, -1, false, false, bytes);
            break;
        case type::integer: {
            // The highest byte comes first, whatever the machine's byte order: 258 gives 00 00 01
            // 02. Going through uint32_t makes -1 four FF bytes.
            uint32_t v = static_cast<uint32_t>(integer::get(spec));
            for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(v >> shift);
            break;
        }
        case type::float_: case type::percent: {
            // The raw bits of the 64-bit float, highest byte first: 1.0 gives 3F F0 and six zero
            // bytes.
            uint64_t v = std::bit_cast<uint64_t>(cell::get_float(spec));
            for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(v >> shift);
            break;
        }
        case type::issue: {
            uint32_t length = 0;
            const char* text = symbol::utf8_of(static_cast<uint32_t>(word::symbol_of(spec)), &length);
            // The issue's text is read as hexadecimal digits: #0AFF gives 0A FF. An odd last digit
            // is dropped by the decoder, and a character that is no digit raises an error here.
            if (!decode_base16(reinterpret_cast<const uint8_t*>(text), length, 1, bytes))
                fire(err::script_invalid_data, spec);
            break;
        }
        case type::bitset: {
            // The whole buffer is taken from its head, without regard to a position in the cell.
            series_buffer_t* b = series::buffer(spec);
            bytes.assign(reinterpret_cast<const char*>(b->head_ptr()), b->tail - b->head);
            break;
        }
        case type::tuple:
            bytes_of(spec, -1, false, false, bytes);
            break;
        case type::binary: {
            cell_t* r = stack::push_slot();
            *r = cell::unset();
            return series::copy(spec, r, nullptr, false, nullptr);
        }
        case type::image: return image::extract_data(spec, image::mode_argb);
        default: bad_to(spec);
    }
    return push_bytes(bytes);
}

// Form and mold: "#{", two digits a byte, "}". Unless flat, 31 bytes or more start on a line of
// their own, 32 bytes to a line, indented one level deeper than the value.
namespace {
int serialize(cell_t* value, cell_t* buffer, bool only, bool flat, bool limited, int part, int level) {
    // A copy of the cell is used from here on, so the value pointer isn't needed again.
    cell_t v = *value;
    int32_t n = rs_length_q(&v);
    std::string text;
    // Starts a new line and charges it to part: one for the line feed and four for each level of
    // indent.
    auto line = [&](int lvl) {
        text += '\n';
        part -= 1;
        for (int i = 0; i < lvl; i++) text += "    ";
        if (lvl > 0) part -= 4 * lvl;
    };
    if (!only) {
        text += "#{";
        part -= 2;
    }
    bool lines = n >= 31 && !flat;
    if (lines) line(level + 1);
    const uint8_t* p = rs_head(&v);  // nothing allocates while the text is built
    int32_t i = 0;
    for (; i < n; i++) {
        text += conv::byte_to_hex(p[i]);
        part -= 2;
        // Only a value of 32 bytes or more gets here with a full row, so `lines` is already true
        // for it.
        if (!flat && (i + 1) % 32 == 0) line(level + 1);
        // The limit is tested after a whole byte, so the text can pass it slightly. With part 5,
        // "#{" leaves 3, the first byte 1 and the second -1: six characters are written and -1 is
        // returned.
        if (limited && part < 1) break;
    }
    // Closed only when the loop ran to its end; a walk stopped by the limit, even at the last
    // byte, gets no brace.
    if (i == n) {
        // When the length is a multiple of 32, the loop has already broken the line after the last
        // row, so a second break would leave an empty line.
        if (lines && n % 32 != 0) line(level);
        if (!only) {
            text += '}';
            part -= 1;
        }
    }
    string::append_text_part(buffer, text.data(), static_cast<uint32_t>(text.size()));
    return part;
}
}  // namespace

int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    return serialize(value, buffer, false, false, series_internal::limit_q(part_arg), part, 0);
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return serialize(value, buffer, opts.only, opts.flat, series_internal::limit_q(opts.part_arg), opts.part,
                     opts.indent);
}

int compare(cell_t* value, cell_t* other, int mode) {
    // compare_data could also read a string-like second value, but comparison as an action takes
    // binary! only.
    if (!cell::is(other, type::binary)) return cmp::incomparable;
    return compare_data(value, other, mode, false);
}

// bitwise takes 6 as and, 5 as or, and everything else as xor.
void and_() { bitwise(6); }
void or_() { bitwise(5); }
void xor_() { bitwise(7); }

// Inverts the bytes in place, from the position to the tail: 0F becomes F0. Bytes before the
// position stay as they are, and the same cell is returned.
cell_t* complement(cell_t* value) {
    int32_t n = rs_length_q(value);
    uint8_t* p = rs_head(value);
    for (int32_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(~p[i]);
    return value;
}

// Serves both append and insert, told apart by opts.append_q. The order matters: fix the place,
// notify the owner, collect the bytes, then look at the buffer again, since the notice may have
// changed it.
cell_t* append(cell_t* series, cell_t* value, const insert_opts_t& opts) {
    const int part = opts.part, dup = opts.dup;
    const bool only = opts.only, append_q = opts.append_q;
    clip_head(series);
    series_buffer_t* b = series::buffer(series);
    uint32_t used = b->tail - b->head;
    uint32_t at = append_q || series->w1 >= used ? used : series->w1;
    series::notify(series, words::w::append, value, static_cast<int32_t>(at), part);
    std::string bytes;  // taken before the buffer changes: the value may be the series itself
    uint32_t count = bytes_of(value, part, only, false, bytes);
    // A value without bytes, such as an empty block, leaves the series and its position alone, and
    // no `appended` notice follows.
    if (count == 0) return series;
    b = series::buffer(series);
    used = b->tail - b->head;
    // The buffer may have become shorter during the notice; without this, `used - at` would wrap
    // in the memmove.
    if (at > used) at = used;
    uint32_t total = total_of(count, dup, used);
    b = room_for(series->w2, used + total);
    uint8_t* p = b->head_ptr() + at;
    // Opens the gap by moving the rest up; the areas may overlap, hence memmove. One copy of the
    // value is then written and repeat_fill makes the others.
    std::memmove(p + total, p, used - at);
    std::memcpy(p, bytes.data(), count);
    if (dup > 1) util::repeat_fill(p, count, static_cast<uint32_t>(dup));
    b->tail += total;
    series::notify(series, words::w::appended, value, static_cast<int32_t>(at), part < 0 ? 1 : part);
    if (append_q) series->w1 = 0;
    else series->w1 = at + total;
    return series;
}

// Replaces `span` bytes at the position by the value's bytes repeated dup times, then leaves the
// position after them. With 6 bytes, position 1, part 1 and a 2-byte value repeated twice, 1 byte
// gives way to 4, the size becomes 9 and the position 5.
cell_t* change(cell_t* series, cell_t* value, const insert_opts_t& opts) {
    const int part = opts.part, dup = opts.dup;
    const bool only = opts.only;
    clip_head(series);
    uint32_t head = series->w1;
    std::string bytes;
    // The limit is 0, meaning none: in change, part counts the bytes to replace, not those taken
    // from the value.
    uint32_t n = bytes_of(value, 0, only, true, bytes);
    series_buffer_t* b = series::buffer(series);
    uint32_t size = b->tail - b->head;
    uint32_t avail = size - head;
    // Without a part, as many bytes are replaced as are written. Either way the span ends at the
    // tail, so a longer value lengthens the series.
    uint64_t span = part >= 0 ? static_cast<uint64_t>(part) : static_cast<uint64_t>(n) * static_cast<uint64_t>(dup);
    if (span > avail) span = avail;
    series::notify(series, words::w::change, value, static_cast<int32_t>(head), static_cast<int32_t>(span));
    b = series::buffer(series);
    size = b->tail - b->head;
    // Head and span are cut again to what the notice left in the buffer. The subtraction in
    // new_size relies on span being no more than size - head.
    if (head > size) head = size;
    if (span > size - head) span = size - head;
    uint32_t total = total_of(n, dup, size);
    uint32_t new_size = size + total - static_cast<uint32_t>(span);
    b = room_for(series->w2, new_size > size ? new_size : size);
    uint8_t* p = b->head_ptr() + head;
    // The bytes after the replaced span move up or down to meet the new ones. An empty value with
    // a part thus simply removes bytes.
    if (total != span) std::memmove(p + total, p + span, size - head - span);
    if (n > 0) {
        std::memcpy(p, bytes.data(), n);
        if (dup > 1) util::repeat_fill(p, n, static_cast<uint32_t>(dup));
    }
    b->tail = b->head + new_size;
    series::notify(series, words::w::changed, value, static_cast<int32_t>(head), static_cast<int32_t>(total));
    series->w1 = head + total > new_size ? new_size : head + total;
    return series;
}

cell_t* trim(cell_t* series, const trim_opts_t& opts) {
    const bool head = opts.head, tail = opts.tail, all = opts.all;
    cell_t* const with = opts.with;
    clip_head(series);
    // Auto and lines are refused unless `all` or `with` is also given; those two then decide
    // alone, and head and tail are not looked at.
    if ((opts.auto_ || opts.lines) && !all && !with) fire(err::internal_not_done);
    if (with) {
        string::remove_chars(series, with);
    } else if (all) {
        cell_t zero = cell::integer(0);
        string::remove_chars(series, &zero);
    } else {
        series_buffer_t* b = series::buffer(series);
        uint8_t* p = b->head_ptr() + series->w1;
        uint8_t* end = b->tail_ptr();
        // With neither flag, or with both, both ends are trimmed. 00 00 07 00 becomes 07; head
        // alone gives 07 00, tail alone 00 00 07. All zeros leave nothing after the position.
        uint8_t* from = p;
        if (head || !tail)
            while (from < end && *from == 0) from++;
        if (tail || !head)
            while (end > from && end[-1] == 0) end--;
        // The kept bytes slide down to the position, so what lies before it is untouched. The tail
        // is then stored as an offset from the start of the data.
        std::memmove(p, from, static_cast<size_t>(end - from));
        b->tail = static_cast<uint32_t>(p + (end - from) - b->data());
    }
    // The owner hears of a binary's trim once, after it: nothing it does can meet a trim half
    // done.
    series::notify(series, words::w::trim, nullptr, static_cast<int32_t>(series->w1), 0);
    return series;
}

namespace {
void mark_payload(const cell_t* c) { collector::mark_node(c->w2); }
// The bytes from the head to the tail.
uint32_t hash_payload(const cell_t* c, bool) {
    alloc::series_buffer_t* b = alloc::buffer_of(c->w2);
    // A position past the tail is taken as the tail, so the length is 0 and doesn't wrap.
    uint32_t head = c->w1 < b->tail ? c->w1 : b->tail;
    return hashtab::hash_bytes(b->data() + head, b->tail - head);
}
}  // namespace

void init() {
    // An entry not assigned here stays string!'s. The null assignments are therefore needed:
    // without them binary! would take over string!'s entries for arithmetic, files and the like.
    action_row_t row;  // string!'s entries by default
    row.to = to;
    row.form = form;
    row.mold = mold;
    row.set_path = nullptr;
    row.compare = compare;
    row.absolute = nullptr;
    row.add = nullptr;
    row.divide = nullptr;
    row.multiply = nullptr;
    row.negate = nullptr;
    row.power = nullptr;
    row.remainder = nullptr;
    row.round = nullptr;
    row.subtract = nullptr;
    row.even_q = nullptr;
    row.odd_q = nullptr;
    row.and_ = and_;
    row.complement = complement;
    row.or_ = or_;
    row.xor_ = xor_;
    row.append = append;
    // The same routine as append; the options tell it which one is meant.
    row.insert = append;
    row.change = change;
    row.trim = trim;
    row.put = nullptr;
    row.create = nullptr;
    row.close = nullptr;
    row.delete_ = nullptr;
    row.open = nullptr;
    row.open_q = nullptr;
    row.query = nullptr;
    row.read = nullptr;
    row.rename = nullptr;
    row.update = nullptr;
    row.write = nullptr;
    row.mark = mark_payload;
    row.hash = hash_payload;
    datatype::register_(type::binary, type::string, "binary!", row);
}

}  // namespace binary
