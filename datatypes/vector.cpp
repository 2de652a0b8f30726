// vector!: construction from specs, element access, insertion and change, element-wise math,
// comparison, search, sort and text.
#include "datatypes/vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/integer.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace vector {

namespace {

using alloc::series_buffer_t;

// The element size in bytes. Element addresses and byte counts below are scaled by it, so the same
// code serves 1, 2, 4 and 8 byte elements.
uint32_t unit_of(const cell_t* v) { return series::buffer(v)->unit(); }
// Counts from the head of the series, ignoring the position. Head and tail are byte offsets, so 12
// bytes between them with a unit of 4 give 3 elements.
int64_t total_of(const cell_t* v) { return (series::buffer(v)->tail - series::buffer(v)->head) / unit_of(v); }
int64_t length_of(const cell_t* v) {
    // The position can lie past the tail when the series was shortened through another cell, which
    // would give a negative count. That case reads as an empty vector.
    int64_t n = total_of(v) - v->w1;
    return n < 0 ? 0 : n;
}
// The index counts from the series head, so callers working from the position add w1 themselves.
// Nothing is checked against the tail, and the pointer is stale once the buffer moves.
uint8_t* at(const cell_t* v, int64_t i) { return series::buffer(v)->head_ptr() + i * unit_of(v); }
bool float_kind_q(uint32_t et) { return et == type::float_ || et == type::percent; }
// The element size taken when a block gives bare values. mold relies on it too, to decide whether
// the size has to be written out.
uint32_t default_unit(uint32_t et) { return float_kind_q(et) ? 8 : 4; }

// A number as a double / an integer, by element group.
double number_of(const cell_t* v) {
    // The type must already be known to be a number or a character: whatever is neither integer!
    // nor char! is read as a float.
    switch (cell::type_of(v)) {
        case type::integer: return integer::get(v);
        case type::char_: return v->w2;
        default: return cell::get_float(v);
    }
}

// Elements are signed, so the narrow sizes are sign-extended: a byte of 200 reads as -56. The
// copies through memcpy make no demand on the alignment of p.
int64_t int_element(const uint8_t* p, uint32_t unit) {
    switch (unit) {
        case 1: return static_cast<int8_t>(*p);
        case 2: {
            int16_t x;
            std::memcpy(&x, p, 2);
            return x;
        }
        default: {
            int32_t x;
            std::memcpy(&x, p, 4);
            return x;
        }
    }
}

double float_element(const uint8_t* p, uint32_t unit) {
    if (unit == 4) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// The element as a double (any element type), for comparisons by value.
double value_of(const uint8_t* p, uint32_t unit, uint32_t et) {
    if (float_kind_q(et)) return float_element(p, unit);
    // Characters do not go through int_element, which would make large codes negative.
    if (et == type::char_) return static_cast<double>(string::get_char(p, unit));
    return static_cast<double>(int_element(p, unit));
}

// Keeps just the low bytes, with no range check: 300 put into a 1-byte element is stored as 44.
void put_int(uint8_t* p, uint32_t unit, int64_t v) {
    uint32_t x = static_cast<uint32_t>(v);
    std::memcpy(p, &x, unit);  // little-endian: the low bytes
}

void put_float(uint8_t* p, uint32_t unit, double d) {
    if (unit == 4) {
        // Narrowing rounds to the nearest 4-byte float, so a value such as 0.1 reads back slightly
        // different from the double that was stored.
        float f = static_cast<float>(d);
        std::memcpy(p, &f, 4);
    } else {
        std::memcpy(p, &d, 8);
    }
}

}  // namespace

// Makes an empty vector with room for count elements. A caller that fills the buffer directly must
// also move the tail, as make and do_math do.
cell_t* make_at(cell_t* c, int64_t count, uint32_t et, uint32_t unit) {
    // A count of zero or less still reserves one element, so the series has some capacity to grow
    // from.
    if (count < 1) count = 1;
    // The product is formed in 64 bits, so 1000000000 elements of 4 bytes are compared as
    // 4000000000 and refused instead of wrapping to a small size.
    if (count * unit > 0x7FFFFFF0LL) fire(err::internal_no_memory);
    cell::set_type(c, type::unset);  // the collector may mark the target while the series is made
    alloc::node_t n = alloc::alloc_series(static_cast<uint32_t>(count), unit, 0);
    alloc::buffer_of(n)->tail = alloc::buffer_of(n)->head;
    *c = cell::series(type::vector, n);
    // Set after the assignment above, which overwrites the whole cell.
    c->w3 = et;
    return c;
}

cell_t get_value(const uint8_t* p, uint32_t unit, uint32_t et) {
    switch (et) {
        case type::char_: return cell::char_(string::get_char(p, unit));
        case type::integer: return cell::integer(static_cast<int32_t>(int_element(p, unit)));
        default: {
            // float! and percent! hold the same double, so a percent! is built as a float and then
            // given its own type.
            cell_t c = cell::float_(float_element(p, unit));
            cell::set_type(&c, et);
            return c;
        }
    }
}

cell_t* push_value(const uint8_t* p, uint32_t unit, uint32_t et) {
    cell_t c = get_value(p, unit, et);
    return stack::push(&c);
}

// Integers and characters form one group, floats and percents the other, and a value is accepted
// within its group. A character of code 65 goes into an integer! element as 65, while 65.0 is
// refused.
void set_value(uint8_t* p, const cell_t* v, uint32_t unit, uint32_t et) {
    uint32_t t = cell::type_of(v);
    bool int_value = t == type::integer || t == type::char_;
    bool float_value = t == type::float_ || t == type::percent;
    if (float_kind_q(et) ? !float_value : !int_value) {
        cell_t dt = cell::datatype(t);
        fire(err::script_invalid_type, &dt);
    }
    if (float_value) put_float(p, unit, cell::get_float(v));
    else put_int(p, unit, t == type::integer ? integer::get(v) : static_cast<int64_t>(char_::get(v)));
}

void store(uint8_t* p, const cell_t* v, uint32_t unit, uint32_t et) {
    // Tested before set_value, which would accept a close relative: a percent! offered to a float!
    // vector raises here.
    if (cell::type_of(v) != et) fire(err::script_invalid_arg, v);
    set_value(p, v, unit, et);
}

cell_t* to_block(const cell_t* v, cell_t* b) {
    // The source is copied first, because b may be the very cell v points to and is overwritten by
    // the new block. The copy is held since the block allocations may run the collector.
    cell_t src = *v;
    collector::held_cell hold(src);
    int64_t n = length_of(&src);
    block::make_at(b, static_cast<int32_t>(n < 1 ? 1 : n));
    for (int64_t i = 0; i < n; i++) {
        // The address is worked out from src on each turn and the element copied into e, so no
        // pointer into the buffer is kept across the append.
        cell_t e = get_value(at(&src, src.w1 + i), unit_of(&src), src.w3);
        block::append_cell(b, &e);
    }
    return b;
}

namespace {

// Grows the series for `extra` more elements; the buffer may move.
void ensure_room(const cell_t* v, int64_t extra) {
    series_buffer_t* b = series::buffer(v);
    // Computed in 64 bits so that a large count meets the limit below rather than wrapping.
    // Callers must take element addresses after this call, not before.
    uint64_t need = static_cast<uint64_t>(b->tail) + static_cast<uint64_t>(extra) * unit_of(v);
    if (need > 0x7FFFFFF0ULL) fire(err::internal_no_memory);
    if (need <= static_cast<uint64_t>(b->size)) return;
    // At least doubling keeps a run of single appends from copying the buffer each time: 16 bytes
    // with 20 needed become 32, with 100 needed become 100. Near the limit, where doubling would
    // exceed it, the exact need is used.
    uint64_t size = std::max<uint64_t>(need, 2ULL * b->size);
    if (size > 0x7FFFFFF0ULL) size = need;
    alloc::expand_series_copy(b, static_cast<uint32_t>(size));
}

// The values a value supplies: a block's from its head (at most `part`), else the value alone.
std::vector<cell_t> values_of(const cell_t* value, int part, bool paths) {
    uint32_t t = cell::type_of(value);
    std::vector<cell_t> out;
    // Paths count as lists for change, which passes true; insert passes false and so treats a path
    // as one value, which then fails its type check.
    bool many = t == type::block || t == type::paren || t == type::hash || (paths && series::path_type_q(t));
    if (!many) {
        out.push_back(*value);
        return out;
    }
    int32_t n = block::length(value);
    // A negative part means all the values. A part of 0 leaves the list empty, and insert then
    // returns without touching the vector.
    if (part >= 0 && part < n) n = part;
    for (int32_t i = 0; i < n; i++) out.push_back(*block::ts_abs_at(value, value->w1 + static_cast<uint32_t>(i)));
    return out;
}

// Pulls a position left beyond the tail back to it. Unlike length_of this alters the cell, so the
// position can then be used as an index for moving and writing.
void clip(cell_t* v) {
    if (v->w1 > total_of(v)) v->w1 = static_cast<uint32_t>(total_of(v));
}

// Writes the values (each of the element type) dup times at element index `from`.
void write_values(const cell_t* v, int64_t from, const std::vector<cell_t>& values, int dup) {
    uint32_t u = unit_of(v);
    // Values 1 2 with dup 2 from index 3 fill indexes 3 to 6 with 1 2 1 2. The room must exist
    // already, as the index is not checked here.
    int64_t i = from;
    for (int d = 0; d < dup; d++)
        for (const cell_t& x : values) store(at(v, i++), &x, u, v->w3);
}

// Serves both insert and append. Everything is validated first, then the owner is told, and after
// that the room is made, the elements moved and written, and the owner told again.
cell_t* insert(cell_t* v, cell_t* value, const insert_opts_t& opts) {
    clip(v);
    std::vector<cell_t> values = values_of(value, opts.part, false);
    // A dup below 1 inserts nothing, whereas change treats the same count as 1.
    int dup = opts.dup < 1 ? 0 : opts.dup;
    int64_t count = static_cast<int64_t>(values.size()) * dup;
    if (count == 0) return v;
    // All types are checked before the owner is notified or an element moves, so a bad value in
    // the middle of a block leaves the vector as it was.
    for (const cell_t& x : values)
        if (cell::type_of(&x) != v->w3) fire(err::script_invalid_arg, &x);
    // Both notifications receive this held copy. The collected values need no such hold: past the
    // check above they are plain numbers or characters and refer to no series.
    cell_t held = *value;
    collector::held_cell hold(held);
    const bool append_q = opts.append_q;
    int64_t index = append_q ? total_of(v) : v->w1;
    series::notify(v, append_q ? words::w::append : words::w::insert, &held, static_cast<int32_t>(index),
                   static_cast<int32_t>(count));
    // The handler may have changed the vector: the position is taken again from what it left.
    clip(v);
    ensure_room(v, count);
    int64_t total = total_of(v);
    int64_t pos = append_q ? total : v->w1;
    uint32_t u = unit_of(v);
    // Opens a gap of count elements; memmove is needed because the ranges can overlap. Inserting 2
    // values at position 1 of three elements moves indexes 1 and 2 to 3 and 4. For an append
    // nothing lies behind pos and zero bytes move.
    std::memmove(at(v, pos + count), at(v, pos), static_cast<size_t>((total - pos) * u));
    series::buffer(v)->tail += static_cast<uint32_t>(count * u);
    write_values(v, pos, values, dup);
    series::notify(v, append_q ? words::w::appended : words::w::inserted, &held, static_cast<int32_t>(pos),
                   static_cast<int32_t>(count));
    // An insert leaves the position just after the new elements, an append leaves it alone. The
    // handler for the second notification may have shortened the vector, hence the limit at the
    // tail.
    if (!append_q) {
        int64_t h = pos + count, t = total_of(v);
        v->w1 = static_cast<uint32_t>(h > t ? t : h);
    }
    return v;
}

// Replaces a run of elements by another that may be longer or shorter, then returns the position
// behind what was written. Values are gathered before any move, so a vector can be changed with
// its own elements.
cell_t* change(cell_t* v, cell_t* value, const insert_opts_t& opts) {
    clip(v);
    std::vector<cell_t> values;
    if (cell::is(value, type::vector)) {
        // Another vector's elements are converted one by one: its element size may differ.
        if (value->w3 != v->w3) fire(err::script_invalid_arg, value);
        for (int64_t i = 0, n = length_of(value); i < n; i++)
            values.push_back(get_value(at(value, value->w1 + i), unit_of(value), value->w3));
    } else {
        // The whole block is taken: in this method part limits the elements replaced in the
        // target, not the values supplied.
        values = values_of(value, -1, true);
    }
    for (const cell_t& x : values)
        if (cell::type_of(&x) != v->w3) fire(err::script_invalid_arg, &x);
    int dup = opts.dup < 1 ? 1 : opts.dup;
    int64_t written = static_cast<int64_t>(values.size()) * dup;
    int64_t left = length_of(v);
    // Without a part, as many elements are replaced as are written. With elements 1 2 3 4,
    // position 1, part 2 and the single value 9, the result is 1 9 4.
    int64_t replaced = opts.part >= 0 ? opts.part : written;
    if (replaced > left) replaced = left;
    // The owner hears of the change first; its handler may change the vector, so the position
    // and the count replaced are taken again from what it left.
    series::notify(v, words::w::change, nullptr, static_cast<int32_t>(v->w1), static_cast<int32_t>(replaced));
    clip(v);
    left = length_of(v);
    if (replaced > left) replaced = left;
    uint32_t u = unit_of(v);
    int64_t pos = v->w1, total = total_of(v);
    // Comes before the addresses below are taken, since growing may move the buffer.
    if (written > replaced) ensure_room(v, written - replaced);
    if (written != replaced) {
        // Shifts what follows the replaced run, to the right when more is written than replaced
        // and to the left when less. This must precede write_values, which would otherwise
        // overwrite elements still to be kept.
        std::memmove(at(v, pos + written), at(v, pos + replaced), static_cast<size_t>((total - pos - replaced) * u));
        // The difference is negative when the vector shrinks, so the sum is made in signed 64 bits
        // before it is narrowed.
        series::buffer(v)->tail = static_cast<uint32_t>(static_cast<int64_t>(series::buffer(v)->tail) + (written - replaced) * u);
    }
    write_values(v, pos, values, dup);
    series::notify(v, words::w::changed, nullptr, static_cast<int32_t>(pos), static_cast<int32_t>(written));
    int64_t h = pos + written, t = total_of(v);
    v->w1 = static_cast<uint32_t>(h > t ? t : h);
    return v;
}

// Accepts a number, giving that many integer zeros; a block opening with a type word, giving type,
// width, size and values; or a block of plain values whose first one sets the type.
cell_t* make(cell_t* proto, cell_t* spec, int) {
    uint32_t st = cell::type_of(spec);
    if (st == type::integer || st == type::float_) {
        double d = number_of(spec);
        // NaN and negative counts give an empty vector. Anything above 1e9 is cut to 1000000000
        // before the cast, which could not represent a huge double; make_at then refuses that
        // size.
        int64_t n = std::isnan(d) || d < 0 ? 0 : d > 1e9 ? 1000000000 : static_cast<int64_t>(d);
        make_at(proto, n, type::integer, 4);
        // The elements are cleared before the tail takes them in. With n at 0 the tail stays at
        // the head, although room for one element was reserved.
        std::memset(series::buffer(proto)->head_ptr(), 0, static_cast<size_t>(n * 4));
        series::buffer(proto)->tail = series::buffer(proto)->head + static_cast<uint32_t>(n * 4);
        return proto;
    }
    if (st != type::block) fire(err::internal_not_done);
    cell_t s = *spec;
    collector::held_cell hold(s);
    int32_t len = block::length(&s);
    uint32_t et = type::integer, unit = 4;
    int64_t size = 0;
    cell_t data = cell::none();
    auto item = [&](int32_t i) { return *block::ts_abs_at(&s, s.w1 + static_cast<uint32_t>(i)); };
    cell_t kind = cell::datatype(type::vector);
    if (len > 0 && cell::is(block::ts_abs_at(&s, s.w1), type::word)) {
        if (len < 2) fire(err::script_bad_make_arg, &kind, spec);
        cell_t w = item(0);
        // Both sides of the comparison are resolved, so different symbols that resolve to the same
        // one are accepted alike.
        uint32_t canon = symbol::resolve(static_cast<uint32_t>(word::symbol_of(&w)));
        auto named = [&](const char* n) { return canon == symbol::resolve(symbol::make(n)); };
        if (named("integer!")) et = type::integer;
        else if (named("char!")) et = type::char_;
        else if (named("float!")) et = type::float_;
        else if (named("percent!")) et = type::percent;
        else fire(err::script_bad_make_arg, &kind, spec);
        // Index of the item after the type and width. For [integer! 16 [1 2]] it moves on to 2;
        // for [percent! [1% 2%]], where no width is given, it stays at 1.
        int32_t i = 1;
        cell_t bits = item(1);
        if (cell::is(&bits, type::integer)) {
            int32_t b = integer::get(&bits);
            // A percent! element is 8 bytes whatever width the spec names.
            if (et == type::percent) b = 64;
            bool ok = float_kind_q(et) ? (b == 32 || b == 64) : (b == 8 || b == 16 || b == 32);
            if (!ok) fire(err::script_bad_make_arg, &kind, spec);
            unit = static_cast<uint32_t>(b / 8);
            i = 2;
        } else if (et == type::percent) {
            unit = 8;
        } else {
            // The other three types must state their width: [integer! [1 2]] raises here.
            fire(err::script_invalid_spec_field, spec);
        }
        // A type and width alone are not enough; a size or a block of values must follow.
        if (i >= len) fire(err::script_invalid_spec_field, spec);
        cell_t next = item(i);
        if (cell::is(&next, type::block)) {
            data = next;
            size = block::length(&next);
        } else if (cell::is(&next, type::integer)) {
            size = integer::get(&next);
            // A block behind the size supplies the leading values and may be left out, in which
            // case the elements stay zero.
            if (i + 1 < len && cell::is(block::ts_abs_at(&s, s.w1 + static_cast<uint32_t>(i + 1)), type::block))
                data = item(i + 1);
        } else {
            fire(err::script_invalid_spec_field, spec);
        }
    } else {
        data = s;
        // An empty block skips this and yields an empty vector of 4-byte integers.
        if (len > 0) {
            cell_t first = item(0);
            uint32_t ft = cell::type_of(&first);
            if (ft != type::integer && ft != type::char_ && ft != type::float_ && ft != type::percent) {
                cell_t dt = cell::datatype(ft);
                fire(err::script_invalid_type, &dt);
            }
            // Later values are not examined here. They meet the type check in store, so [1 2.0]
            // raises at its second value.
            et = ft;
            unit = default_unit(et);
        }
        size = len;
    }
    int32_t n = cell::is(&data, type::block) ? block::length(&data) : 0;
    // The larger count wins: [integer! 32 5 [1 2]] holds 1 2 0 0 0, and a size of 1 would still
    // keep both values. As n is at least 0, a negative size cannot make the count negative.
    int64_t count = std::max<int64_t>(size, n);
    collector::held_cell hold_d(data);
    make_at(proto, count, et, unit);
    cell_t v = *proto;
    if (count > 0) {
        // Clears the elements that the values do not reach; the loop below then overwrites the
        // first n.
        std::memset(series::buffer(&v)->head_ptr(), 0, static_cast<size_t>(count * unit));
        series::buffer(&v)->tail = series::buffer(&v)->head + static_cast<uint32_t>(count * unit);
    }
    for (int32_t i = 0; i < n; i++) store(at(&v, i), block::ts_abs_at(&data, data.w1 + static_cast<uint32_t>(i)), unit, et);
    return proto;
}

// A character is molded into scratch, which is reset for each one so that a whole vector needs a
// single temporary string. The other types are formatted in the local array.
std::string element_text(const uint8_t* p, uint32_t unit, uint32_t et, bool mold, cell_t* scratch) {
    char text[64];
    switch (et) {
        case type::integer:
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(int_element(p, unit)));
            return text;
        case type::char_: {
            cell_t c = cell::char_(string::get_char(p, unit));
            string::reset(scratch);
            cell_t* held = stack::push(&c);
            actions::mold_value(held, scratch, mold_opts_t{});
            stack::pop(1);
            std::string s = string::to_utf8(scratch);
            // Forming drops the two opening marks and the closing quote: #"a" has 4 bytes, so one
            // byte from index 2 remains.
            return mold ? s : s.substr(2, s.size() - 3);
        }
        case type::float_: {
            int n = float_::to_text(float_element(p, unit), text);
            return std::string(text, static_cast<size_t>(n));
        }
        default: {
            // Percents are stored as fractions, so 0.5 is scaled to 50 for display. A trailing .0
            // is then cut, turning 50.0 into 50%.
            int n = float_::to_text(float_element(p, unit) * 100, text);
            std::string s(text, static_cast<size_t>(n));
            if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
            return s + "%";
        }
    }
}

// The elements from the position; returns the budget left.
int write_elements(cell_t* v, cell_t* buffer, cell_t* part_arg, int part, bool mold) {
    cell_t src = *v;
    collector::held_cell hold(src);
    // One scratch string lives on the stack for the whole loop and is popped at the end, which
    // also keeps it reachable while the text is built.
    cell_t* scratch = string::push_utf8("");
    for (int64_t i = 0, n = length_of(&src); i < n; i++) {
        // The budget counts just when a part was asked for, and is tested between elements. The
        // last element is written in full, so the value returned can be below zero.
        if (part_arg && part <= 0) break;
        if (i > 0) {
            string::append_char(buffer, ' ');
            part--;
        }
        std::string s = element_text(at(&src, src.w1 + i), unit_of(&src), src.w3, mold, scratch);
        string::append_text_part(buffer, s.data(), static_cast<uint32_t>(s.size()));
        // Characters are charged a fixed amount, 4 for the molded form such as #"a" or 1 when
        // formed, since their UTF-8 text can take more bytes than characters.
        part -= src.w3 == type::char_ ? (mold ? 4 : 1) : static_cast<int>(s.size());
    }
    stack::pop(1);
    return part;
}

int form(cell_t* v, cell_t* buffer, cell_t* part_arg, int part) { return write_elements(v, buffer, part_arg, part, false); }

const char* type_name(uint32_t et) {
    switch (et) {
        case type::char_: return "char!";
        case type::integer: return "integer!";
        case type::float_: return "float!";
        default: return "percent!";
    }
}

int mold(cell_t* v, cell_t* buffer, mold_opts_t opts) {
    if (!opts.only) {
        string::append_text(buffer, "make vector! [");
        // The length of the text just written.
        opts.part -= 14;
    }
    // Bare values are enough when make would derive the same type and width from the first of
    // them. An empty vector or another width needs the full form, such as integer! 16 [1 2], to be
    // rebuilt alike.
    bool short_form = total_of(v) > 0 && unit_of(v) == default_unit(v->w3);
    if (short_form) {
        opts.part = write_elements(v, buffer, opts.part_arg, opts.part, true);
    } else {
        char head[32];
        int n = std::snprintf(head, sizeof head, "%s %u [", type_name(v->w3), unit_of(v) * 8);
        string::append_text(buffer, head);
        opts.part = write_elements(v, buffer, opts.part_arg, opts.part - n, true);
        string::append_char(buffer, ']');
        opts.part--;
    }
    if (!opts.only) {
        string::append_char(buffer, ']');
        opts.part--;
    }
    return opts.part;
}

[[noreturn]] void not_same_type() { fire(err::script_not_same_type); }

// Compares from the two positions, element by element, and the first difference decides. Vectors
// of different element types raise an error in every mode, even for plain equality.
int compare(cell_t* a, cell_t* b, int mode) {
    if (!cell::is(b, type::vector)) return cmp::incomparable;
    if (a->w3 != b->w3) not_same_type();
    // The same series at the same position. Equality modes can then answer without reading the
    // elements.
    bool same = a->w2 == b->w2 && a->w1 == b->w1;
    if (mode == cmp::same) return same ? 0 : -1;
    bool equality = mode == cmp::equal || mode == cmp::not_equal || mode == cmp::strict_equal || mode == cmp::find;
    if (same && equality) return 0;
    int64_t la = length_of(a), lb = length_of(b);
    if (la == 0 && lb == 0) return 0;
    // For equality a differing length settles it at once; ordering modes go on, because an earlier
    // element may decide.
    if (equality && la != lb) return 1;
    for (int64_t i = 0, n = std::min(la, lb); i < n; i++) {
        // Each side is read with its own element size, so an 8-bit 5 equals a 32-bit 5.
        double x = value_of(at(a, a->w1 + i), unit_of(a), a->w3), y = value_of(at(b, b->w1 + i), unit_of(b), b->w3);
        if (std::isnan(x) || std::isnan(y)) return 0;
        if (x != y) return x < y ? -1 : 1;
    }
    // When the common elements are equal the shorter vector comes first, so 1 2 is less than 1 2
    // 3.
    return la < lb ? -1 : la > lb ? 1 : 0;
}

enum code : int { add_ = 0, sub_ = 1, mul_ = 2, div_ = 3, rem_ = 4, or_ = 5, and_ = 6, xor_ = 7 };

// Division and remainder by zero raise an error instead of giving infinity or NaN. The bitwise
// codes have no meaning for floats and end in the default case.
double float_op(double a, double b, int code) {
    switch (code) {
        case add_: return a + b;
        case sub_: return a - b;
        case mul_: return a * b;
        case div_:
            if (b == 0) fire(err::math_zero_divide);
            return a / b;
        case rem_:
            if (b == 0) fire(err::math_zero_divide);
            // The result has the sign of the left operand: -7.0 with 3.0 gives -1.0.
            return std::fmod(a, b);
        default: {
            cell_t dt = cell::datatype(type::float_);
            fire(err::script_cannot_use, stack::caller_word(), &dt);
        }
    }
}

int64_t int_op(int64_t a, int64_t b, int code) {
    // Working on unsigned copies makes the wrap well defined, where signed overflow would not be:
    // 2147483647 plus 1 gives -2147483648.
    uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
    switch (code) {
        case add_: return static_cast<int32_t>(x + y);  // wraps in 32 bits
        case sub_: return static_cast<int32_t>(x - y);
        case mul_: return static_cast<int32_t>(x * y);
        case div_: case rem_:
            if (b == 0) fire(err::math_zero_divide);
            // The quotient, 2147483648, does not fit in 32 bits. The remainder is refused for the
            // same operands.
            if (a == INT32_MIN && b == -1) fire(err::math_overflow);
            // Division truncates toward zero: -7 and 2 give -3 with a remainder of -1.
            return code == div_ ? a / b : a % b;
        case or_: return static_cast<int32_t>(x | y);
        case and_: return static_cast<int32_t>(x & y);
        default: return static_cast<int32_t>(x ^ y);
    }
}

int64_t element_int(const uint8_t* p, uint32_t unit, uint32_t et) {
    return et == type::char_ ? static_cast<int64_t>(string::get_char(p, unit)) : int_element(p, unit);
}

// The vector in cell 0 changed in place by the number in cell 1 (the element on the left).
void math_scalar(int code, cell_t* v, const cell_t* n) {
    uint32_t nt = cell::type_of(n);
    bool number = nt == type::integer || nt == type::float_ || nt == type::percent || nt == type::char_;
    if (!number) fire(err::internal_not_done);
    double d = number_of(n);
    // These operations change no element, so the loop is skipped.
    if (((code == add_ || code == sub_) && d == 0) || ((code == mul_ || code == div_) && d == 1)) return;
    uint32_t u = unit_of(v);
    // Starts at the position: elements before it keep their values.
    for (int64_t i = v->w1, t = total_of(v); i < t; i++) {
        uint8_t* p = at(v, i);
        if (float_kind_q(v->w3)) {
            put_float(p, u, float_op(float_element(p, u), d, code));
        } else {
            double c = std::trunc(d);
            // Integer and character elements take the number cut toward zero and limited to 32
            // bits: 2.9 acts as 2, 1e10 as 2147483647. Dividing by 0.5 therefore divides by 0 and
            // raises. The limits are tested before the cast, which is undefined for a double out
            // of range.
            int64_t k = std::isnan(c) ? 0 : c > 2147483647.0 ? 2147483647 : c < -2147483648.0 ? INT32_MIN : static_cast<int64_t>(c);
            // The 32-bit result is then cut to the element size, so adding 1 to a 1-byte 127
            // stores -128.
            put_int(p, u, int_op(element_int(p, u, v->w3), k, code));
        }
    }
}

// With a number, the vector's own series is modified and stays in cell 0. With two vectors both
// series are left alone and a new one takes cell 0.
void do_math(int code) {
    cell_t* a = stack::arguments;
    cell_t* b = stack::arguments + 1;
    // For a subtraction this means that 10 minus a vector computes each element minus 10.
    if (!cell::is(a, type::vector)) std::swap(*a, *b);  // a number on the left: the element stays left
    if (!cell::is(b, type::vector)) {
        math_scalar(code, a, b);
        return;
    }
    if (a->w3 != b->w3) not_same_type();
    // The surplus of the longer vector is left out of the result.
    int64_t n = std::min(length_of(a), length_of(b));
    // The wider element size is used, so 8-bit and 16-bit integers combine into 16-bit ones.
    uint32_t unit = std::max(unit_of(a), unit_of(b));
    cell_t r;
    make_at(&r, n, static_cast<uint32_t>(a->w3), unit);
    // make_at returns an empty series, so the tail is moved over the n elements that the loop is
    // about to write.
    series::buffer(&r)->tail = series::buffer(&r)->head + static_cast<uint32_t>(n * unit);
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* x = at(a, a->w1 + i);
        const uint8_t* y = at(b, b->w1 + i);
        uint8_t* out = at(&r, i);
        if (float_kind_q(a->w3))
            put_float(out, unit, float_op(float_element(x, unit_of(a)), float_element(y, unit_of(b)), code));
        else
            put_int(out, unit, int_op(element_int(x, unit_of(a), a->w3), element_int(y, unit_of(b), b->w3), code));
    }
    *a = r;
}

// These wrappers take no arguments: do_math finds the operands in the first two cells of
// stack::arguments and leaves the result in the first.
void add() { do_math(add_); }
void subtract() { do_math(sub_); }
void multiply() { do_math(mul_); }
void divide() { do_math(div_); }
void remainder() { do_math(rem_); }
void or_op() { do_math(or_); }
void and_op() { do_math(and_); }
void xor_op() { do_math(xor_); }

// Elements are found by numeric value, whatever the number's type.
cell_t* find(cell_t* v, cell_t* value, const find_opts_t& opts) {
    // The pushed copy becomes the result, either moved to the match or turned into none, so the
    // caller's position is untouched.
    cell_t* result = stack::push(v);
    uint32_t t = cell::type_of(value);
    bool number = t == type::integer || t == type::float_ || t == type::percent || t == type::char_;
    int64_t total = total_of(v), head = v->w1;
    int64_t step = 1;
    // A skip that is zero or negative is ignored, since the loop could otherwise stand still or
    // run the wrong way.
    if (opts.skip && cell::is(opts.skip, type::integer) && static_cast<int32_t>(opts.skip->w2) > 0)
        step = static_cast<int32_t>(opts.skip->w2);
    int64_t found = -1;
    if (number) {
        double d = number_of(value);
        bool backward = opts.last || opts.reverse;
        // A search for the last match starts at the final element, a reverse one just before the
        // position, and the rest at the position itself.
        int64_t i = opts.last ? total - 1 : opts.reverse ? head - 1 : head;
        for (; i >= 0 && i < total; i += backward ? -step : step) {
            // Both sides are doubles, so the character with code 65 matches an integer element 65.
            if (value_of(at(v, i), unit_of(v), v->w3) == d) {
                found = i;
                break;
            }
            // A match looks at the starting element alone.
            if (opts.match) break;
        }
    }
    if (found < 0) {
        result->header = type::none;
        return result;
    }
    result->w1 = static_cast<uint32_t>(opts.tail ? found + 1 : found);
    return result;
}

cell_t* select(cell_t* v, cell_t* value, const find_opts_t& opts) {
    find_opts_t o = opts;
    // The index of the found element itself is needed to step to the one behind it, so tail is
    // cleared, and match is cleared to let the search go past the first element. Selecting 2 in 1
    // 2 3 finds index 1 and returns 3.
    o.tail = o.match = false;
    cell_t* r = find(v, value, o);
    if (cell::is(r, type::none)) return r;
    int64_t i = r->w1 + 1;
    // The found element was the last, so nothing follows it.
    if (i >= total_of(r)) {
        r->header = type::none;
        return r;
    }
    *r = get_value(at(r, i), unit_of(r), r->w3);
    return r;
}

// Sorted by value as signed numbers of their width, characters by code point, floats as doubles
// (a NaN keeps its place against anything).
// With a comparator function or records (/skip), the elements are sorted as a block by the
// block sort, which stays in bounds whatever the function answers and lets its exits through,
// then written back (as many as the vector still holds: the function may have changed it).
cell_t* sort_as_block(cell_t* v, int64_t n, const sort_opts_t& opts) {
    collector::held_cell hold(*v);
    cell_t* b = block::push_only(static_cast<int32_t>(n));
    for (int64_t i = 0; i < n; i++) {
        cell_t e = get_value(at(v, v->w1 + i), unit_of(v), v->w3);
        block::append_cell(b, &e);
    }
    sort_opts_t o = opts;
    // The block already holds just the elements to sort, so the part must not be applied a second
    // time.
    o.part = nullptr;
    actions::get_action<slot::sort>(type::block, act::sort)(b, o);
    // Guards the write-back against a comparator that shortened the vector meanwhile.
    n = std::min<int64_t>(n, length_of(v));
    for (int64_t i = 0; i < n; i++) set_value(at(v, v->w1 + i), block::ts_abs_at(b, b->w1 + static_cast<uint32_t>(i)), unit_of(v), v->w3);
    stack::pop(1);
    return v;
}

cell_t* sort(cell_t* v, const sort_opts_t& opts) {
    clip(v);
    // /part as strings and blocks take it: a count, or a position of this same vector; a
    // negative one sorts that many elements before the head and moves the head back to them.
    int64_t limit = -1;
    if (opts.part) {
        limit = series::sort_part_count(v, opts.part, static_cast<int32_t>(length_of(v)));
        if (limit == 0) return v;
    }
    series::notify(v, words::w::sort, nullptr, static_cast<int32_t>(v->w1), 0);
    // What the owner's handler left is sorted (no more than the limit).
    clip(v);
    int64_t n = length_of(v);
    if (limit >= 0) n = std::min(n, limit);
    // A comparator or record size needs real cells, so these cases go through a block; the plain
    // case sorts raw bytes by value.
    if ((opts.compare && !cell::is(opts.compare, type::none)) || (opts.skip && !cell::is(opts.skip, type::none))) {
        sort_as_block(v, n, opts);
        series::notify(v, words::w::sorted, nullptr, static_cast<int32_t>(v->w1), 0);
        return v;
    }
    uint32_t u = unit_of(v), et = static_cast<uint32_t>(v->w3);
    std::vector<std::vector<uint8_t>> items;
    // Each element becomes its own small byte array, so one sort handles all element sizes and the
    // bits are written back unchanged.
    for (int64_t i = 0; i < n; i++) items.emplace_back(at(v, v->w1 + i), at(v, v->w1 + i) + u);
    bool reverse = opts.reverse;
    std::stable_sort(items.begin(), items.end(), [&](const auto& x, const auto& y) {
        double a = value_of(x.data(), u, et), b = value_of(y.data(), u, et);
        // Reversing swaps the comparison rather than the sorted list, so equal elements keep their
        // original order in both directions.
        return reverse ? a > b : a < b;
    });
    for (int64_t i = 0; i < n; i++) std::memcpy(at(v, v->w1 + i), items[static_cast<size_t>(i)].data(), u);
    series::notify(v, words::w::sorted, nullptr, static_cast<int32_t>(v->w1), 0);
    return v;
}

// take without /part gives the element itself.
cell_t* take(cell_t* v, cell_t* part, bool deep, bool last) {
    auto f = actions::get_action<slot::take>(type::string, act::take);
    cell_t* r = f(v, part, deep, last);
    // string!'s take does the removal and hands back a vector, which is unpacked here when it
    // holds one element. With a part the vector is kept, even if it has a single element.
    if (!part && cell::is(r, type::vector) && length_of(r) == 1) *r = get_value(at(r, r->w1), unit_of(r), r->w3);
    return r;
}

}  // namespace

namespace {
// The series node is the cell's one reference; the position and element type are plain numbers, as
// are the packed elements.
void mark_payload(const cell_t* c) { collector::mark_node(c->w2); }
}  // namespace

void init() {
    action_row_t row;  // string!'s entries by default
    row.make = make;
    row.to = nullptr;
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.add = add;
    row.divide = divide;
    row.multiply = multiply;
    row.remainder = remainder;
    row.subtract = subtract;
    row.and_ = and_op;
    row.or_ = or_op;
    row.xor_ = xor_op;
    // Append and insert share one function, which tells them apart by opts.append_q.
    row.append = insert;
    row.insert = insert;
    row.change = change;
    row.find = find;
    row.select = select;
    row.sort = sort;
    row.take = take;
    row.swap = nullptr;
    row.trim = nullptr;
    row.put = nullptr;
    row.mark = mark_payload;
    row.hash = nullptr;
    datatype::register_(type::vector, type::string, "vector!", row);
}

}  // namespace vector
