// char!: constructors, conversions, text forms, comparison and arithmetic within the code points.
#include "datatypes/char.h"

#include <cmath>

#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace char_ {

// Each case reduces the spec to a code point in cp, with -1 standing for an unusable number; the
// range check at the end then raises the error. The result overwrites proto.
cell_t* make(cell_t* proto, cell_t* spec, int) {
    cell_t dt = cell::datatype(type::char_);
    int64_t cp = 0;
    switch (cell::type_of(spec)) {
        case type::char_: case type::integer: cp = integer::get(spec); break;
        case type::float_: case type::percent: {
            // The fraction is dropped, so 65.9 gives 65 and -0.5 gives 0. The range is tested on
            // the double, because converting NaN or a value too large for the integer type is
            // undefined.
            double d = std::trunc(cell::get_float(spec));
            cp = std::isnan(d) || d < -1 || d > 0x10FFFF ? -1 : static_cast<int64_t>(d);
            break;
        }
        case type::binary: {
            alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(spec));
            uint32_t head = series::index_of(spec);
            if (head >= b->tail) fire(err::script_bad_to_arg, &dt, spec);
            uint32_t available = b->tail - head;
            const uint8_t* p = b->data() + head;
            // Only the first character is decoded and later bytes are ignored. The length
            // announced by the lead byte is checked against the bytes left: a lone C3 announces
            // two bytes and is refused here. A byte that is no valid lead is left to the checked
            // decoder.
            int need = unicode::utf8_length_of_lead(p[0]);
            if (need > 0 && static_cast<uint32_t>(need) > available) fire(err::access_invalid_utf8, spec);
            uint32_t n = available;
            cp = unicode::decode_utf8_checked(p, &n);
            break;
        }
        case type::string: case type::file: case type::url: case type::tag: case type::email:
        case type::ref: {
            alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(spec));
            uint32_t unit = b->unit();
            // The index counts characters and the tail counts bytes, hence the multiplication by
            // the unit. A string at its tail has no character to take and is an error.
            if (series::index_of(spec) * unit >= b->tail) fire(err::script_bad_to_arg, &dt, spec);
            cp = string::char_at(spec, static_cast<int32_t>(series::index_of(spec)));
            break;
        }
        default: fire(err::script_bad_to_arg, &dt, spec);
    }
    // Surrogates (D800 to DFFF) are refused too: they lie within the range but are not characters.
    if (cp < 0 || cp > max_code_point || (cp >= 0xD800 && cp <= 0xDFFF))
        fire(err::script_out_of_range, spec);
    *proto = cell::char_(static_cast<uint32_t>(cp));
    return proto;
}

int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    string::append_char(buffer, value->w2);
    return part - 1;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    string::append_char(buffer, '#');
    string::append_char(buffer, '"');
    string::append_escaped_char(buffer, value->w2, opts.all);
    string::append_char(buffer, '"');
    // Four characters for the plain case: the number sign, two quotes and the character.
    return opts.part - 4;
}

int compare(cell_t* v1, cell_t* v2, int mode) {
    uint32_t t = cell::type_of(v2);
    // Strict equality and find never match a char with an integer; the other modes compare the two
    // by number.
    if ((mode == cmp::strict_equal || mode == cmp::find) && t != type::char_) return 1;
    if (t != type::char_ && t != type::integer) return cmp::incomparable;
    // An integer is widened with its sign, so -1 sorts below every char instead of turning into a
    // large positive number. Code points are read unsigned.
    int64_t a = v1->w2, b = static_cast<int32_t>(v2->w2);
    if (t == type::char_) b = v2->w2;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Works on the first two cells of the current frame and leaves the result in the first.
cell_t* do_math(int code) {
    cell_t* left = stack::arguments;
    cell_t* right = stack::arguments + 1;
    int32_t r;
    switch (cell::type_of(right)) {
        case type::char_: case type::integer: r = integer::get(right); break;
        case type::float_: {
            double d = std::trunc(cell::get_float(right));
            // Tested before the cast, which is undefined outside the 32-bit range. A float operand
            // is truncated: adding 1.9 adds 1.
            if (std::isnan(d) || d > 2147483647.0 || d < -2147483648.0) fire(err::math_overflow);
            r = static_cast<int32_t>(d);
            break;
        }
        case type::vector: {
            // The vector's own scalar math, the vector first.
            cell_t c = *left;
            *left = *right;
            *right = c;
            // The action is looked up in the vector's row by its number; an empty slot means
            // vectors do not support it, and the error names the vector type.
            auto fn = datatype::slot_of<slot::frame>(type::vector, integer::math_action(code));
            if (!fn) {
                cell_t dt = cell::datatype(type::vector);
                fire(err::script_invalid_type, &dt);
            }
            fn();
            return left;
        }
        default: {
            cell_t dt = cell::datatype(cell::type_of(right));
            fire(err::script_invalid_type, &dt);
        }
    }
    // Division truncates: no scratch cell, so the kernel never gives a float.
    cell_t scratch = cell::integer(0);
    int32_t result = integer::do_math_op(static_cast<int32_t>(left->w2), r, code,
                                         code == integer::op_divide ? nullptr : &scratch);
    // The kernel reports a result that is no longer an integer by changing the type of scratch.
    // Results below 0 or above 10FFFF also overflow: 97 minus 98 fails.
    if (!cell::is(&scratch, type::integer) || result < 0 || result > static_cast<int32_t>(max_code_point))
        fire(err::math_overflow);
    // Only the payload changes, so a char combined with an integer stays a char.
    left->w2 = static_cast<uint32_t>(result);
    return left;
}

// Row slots take no arguments: this and the wrappers below only add the operation code, and the
// result stays in the frame's first cell.
void add() { char_::do_math(integer::op_add); }
void subtract() { char_::do_math(integer::op_subtract); }
void multiply() { char_::do_math(integer::op_multiply); }
void divide() { char_::do_math(integer::op_divide); }
void remainder() { char_::do_math(integer::op_remainder); }
void and_() { char_::do_math(integer::op_and); }
void or_() { char_::do_math(integer::op_or); }
void xor_() { char_::do_math(integer::op_xor); }

namespace {
// Hashes the same word that compare reads, so equal chars hash alike. The flag is ignored.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_int(c->w2); }
}  // namespace

void init() {
    // Slots not assigned below keep what empty_row put there. The random, absolute and parity
    // actions are integer's own.
    action_row_t row = empty_row();
    row.make = make;
    row.to = make;
    row.random = integer::random;
    row.absolute = integer::absolute;
    row.even_q = integer::even_q;
    row.odd_q = integer::odd_q;
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.add = add;
    row.subtract = subtract;
    row.multiply = multiply;
    row.divide = divide;
    row.remainder = remainder;
    row.and_ = and_;
    row.or_ = or_;
    row.xor_ = xor_;
    row.hash = hash_payload;
    datatype::register_(type::char_, type::integer, "char!", row, false);
}

}  // namespace char_
