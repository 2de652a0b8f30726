// integer!: 32-bit arithmetic that never wraps, rounding, conversions and text.
#include "datatypes/integer.h"

#include <cmath>
#include <cstring>

#include "datatypes/date.h"
#include "datatypes/float.h"
#include "datatypes/money.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/char.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "runtime/number-text.h"
#include "runtime/random.h"
#include "runtime/actions.h"
#include "runtime/hashtab.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace integer {

namespace {


// Binary arithmetic works on the first two cells of the current frame and leaves its answer in the
// first. The operator actions pass a code to do_math, which branches on the right operand's type:
// integers and characters go to do_math_op, float-like values to the float module, other types to
// their own row, in some cases after the operands change places. An overflowing sum, difference,
// product or power becomes a float, while negate, absolute and round raise the overflow error.
// Conversions meet in to, which make extends with logic values. init must have run before the
// evaluator can dispatch on this type.
[[noreturn]] void overflow() { fire(err::math_overflow); }

// The action of a type's row, called on the current frame.
void call_frame_action(uint32_t type, uint32_t action) {
    auto fn = datatype::slot_of<slot::frame>(type, action);
    if (!fn) {
        cell_t dt = cell::datatype(type);
        fire(err::script_invalid_type, &dt);
    }
    fn();
}

// Power without the thrown code: false on overflow.
bool power_of(int32_t base, int32_t exponent, int32_t* out) {
    int32_t result = 1;
    while (exponent != 0) {
        if (exponent & 1) {
            if (__builtin_mul_overflow(result, base, &result)) return false;
        }
        exponent >>= 1;
        int32_t square;
        if (__builtin_mul_overflow(base, base, &square)) {
            // An overflowing square matters only if exponent bits remain to use it. (-2) to the 31
            // ends with -32768 * 65536, which is exactly min; the square of 65536 computed after
            // that overflows but is never used.
            if (exponent > 0) return false;
        }
        base = square;
    }
    *out = result;
    return true;
}

}  // namespace

// Only the type and w2 are written, so w3 keeps whatever the cell held before.
cell_t* make_at(cell_t* c, int32_t value) {
    cell::set_type(c, type::integer);
    c->w2 = static_cast<uint32_t>(value);
    return c;
}

cell_t* push(int32_t value) {
    cell_t v = cell::integer(value);
    return stack::push(&v);
}

int32_t absolute_checked(int32_t value) {
    // min has no positive counterpart in 32 bits, and negating it would be undefined behaviour.
    if (value == min) overflow();
    return value < 0 ? -value : value;
}

// Tested before a double is cast to int32_t, since casting a value out of range is undefined. NaN
// needs its own test because both comparisons are false for it.
bool float_out_of_range_q(const cell_t* f) {
    double d = cell::get_float(f);
    return std::isnan(d) || d > 2147483647.0 || d < -2147483648.0;
}

const char* to_decimal_text(int32_t value) {
    // The longest text built here, "-2147483647", takes 11 characters and the terminator. Digits
    // are written backwards from the end, so the returned pointer usually lies inside the buffer,
    // not at its start.
    static char buffer[12];
    if (value == 0) return "0";
    // Handled apart because the digit loop works on a positive value and min cannot be negated.
    if (value == min) return "-2147483648";
    char* p = buffer + sizeof buffer - 1;
    *p = 0;
    bool negative = value < 0;
    if (negative) value = -value;
    while (value) {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    if (negative) *--p = '-';
    return p;
}

// Reads at most four bytes from the series position, most significant first: the bytes 01 00 give
// 256 and four FF bytes give -1. Bytes after the fourth are ignored, and a position at or past the
// tail gives 0.
int32_t from_binary(const cell_t* bin) {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(bin));
    uint32_t head = series::index_of(bin);
    uint32_t n = b->tail > head ? b->tail - head : 0;
    if (n > 4) n = 4;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) v = (v << 8) | b->data()[head + i];
    return static_cast<int32_t>(v);
}

// Reads one to eight digits as an unsigned number and then reinterprets its bits: FF gives 255,
// while FFFFFFFF gives -1. The limit of eight keeps v from losing high digits.
int32_t from_issue(const cell_t* iss) {
    uint32_t n = 0;
    const char* text = symbol::utf8_of(static_cast<uint32_t>(word::symbol_of(iss)), &n);
    // Every byte must be an ASCII hexadecimal digit: a character above 127 is none, whatever
    // its low bits.
    if (n == 0 || n > 8) fire(err::script_invalid_data, iss);
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else fire(err::script_invalid_data, iss);
        v = v * 16 + d;
    }
    return static_cast<int32_t>(v);
}

int32_t do_math_op(int32_t left, int32_t right, int code, cell_t* result) {
    int32_t r = 0;
    bool over = false;
    switch (code) {
        case op_add: over = __builtin_add_overflow(left, right, &r); break;
        case op_subtract: over = __builtin_sub_overflow(left, right, &r); break;
        case op_multiply: over = __builtin_mul_overflow(left, right, &r); break;
        case op_and: r = left & right; break;
        case op_or: r = left | right; break;
        case op_xor: r = left ^ right; break;
        case op_remainder:
            if (right == 0) fire(err::math_zero_divide);
            // The quotient 2147483648 does not fit, and in C++ both / and % are undefined for this
            // pair. This case raises an error even when a result cell could have taken a float.
            if (left == min && right == -1) overflow();
            r = left % right;
            break;
        case op_divide:
            if (right == 0) fire(err::math_zero_divide);
            if (left == min && right == -1) overflow();
            // With a result cell 7 / 2 becomes the float 3.5, while 6 / 2 stays the integer 3. The
            // test must follow the two checks above, because it uses % itself.
            if (result && left % right != 0) {
                float_::make_at(result, static_cast<double>(left) / static_cast<double>(right));
                // The header is rebuilt from the type and the new-line flag alone, so other flags
                // of the old value do not pass to the float.
                result->header = type::float_ | (result->header & cell::new_line_flag);
                return 0;
            }
            r = left / right;
            break;
        default: rt::unreachable();
    }
    if (over) {
        if (!result) overflow();
        // The operation is repeated in doubles because r holds only the wrapped low 32 bits. Both
        // operands convert exactly, so 2147483647 + 1 gives 2147483648.0.
        double l = left, rr = right, d;
        switch (code) {
            case op_add: d = l + rr; break;
            case op_subtract: d = l - rr; break;
            default: d = l * rr; break;
        }
        float_::make_at(result, d);
        result->header = type::float_ | (result->header & cell::new_line_flag);
        return 0;
    }
    if (result) result->w2 = static_cast<uint32_t>(r);
    return r;
}

uint32_t math_action(int code) {
    // The code is used as an unchecked index, so this table and the one in math_word must follow
    // the order of the op enum.
    static const uint32_t actions[] = {act::add, act::subtract, act::multiply, act::divide,
                                       act::remainder, act::or_, act::and_, act::xor_};
    return actions[code];
}

cell_t math_word(int code) {
    static const char* const words[] = {"add",       "subtract", "multiply", "divide",
                                        "remainder", "or~",      "and~",     "xor~"};
    return cell::word(symbol::make(words[code]));
}

// The left cell is also the result cell, so a caller must read the answer there and not assume
// that it is still an integer.
cell_t* do_math(int code) {
    cell_t* left = stack::arguments;
    cell_t* right = stack::arguments + 1;
    uint32_t t = cell::type_of(right);
    switch (t) {
        case type::integer: case type::char_:
            do_math_op(get(left), get(right), code, left);
            return left;
        case type::money:
            call_frame_action(type::money, math_action(code));
            return left;
        case type::float_: case type::percent: case type::time:
            return float_::do_math(code);
        case type::pair: case type::point2D: case type::point3D: case type::tuple: {
            cell_t dt = cell::datatype(type::integer);
            // The operands are about to be swapped, which would change the meaning of a division,
            // so it is refused before the frame is touched.
            if (code == op_divide || (t == type::tuple && code == op_subtract)) {
                cell_t w = math_word(code);
                fire(err::script_not_related, &w, &dt);
            }
            // The integer is saved first because the next assignment overwrites its cell. The swap
            // puts the other type in cell 0, where its own action looks for it.
            int32_t n = get(left);
            *left = *right;
            *right = cell::integer(n);
            // After the swap n - p can no longer be computed by subtracting, so p is negated and
            // the code becomes an addition: n - p = -p + n.
            if (code == op_subtract) {
                auto neg = datatype::slot_of<slot::unary>(t, act::negate);
                if (neg) neg(left);
                code = op_add;
            }
            call_frame_action(t, math_action(code));
            return left;
        }
        case type::vector: case type::date: {
            if (t == type::date && code != op_add) {
                cell_t w = math_word(code);
                cell_t dt = cell::datatype(type::integer);
                fire(err::script_not_related, &w, &dt);
            }
            int32_t n = get(left);
            *left = *right;
            *right = cell::integer(n);
            call_frame_action(t, math_action(code));
            return left;
        }
        default: {
            cell_t dt = cell::datatype(cell::type_of(right));
            fire(err::script_invalid_type, &dt);
        }
    }
}

// Actions.

cell_t* to(cell_t* proto, cell_t* spec, int type) {
    uint32_t t = cell::type_of(spec);
    // An integer is returned as it is, and proto stays unwritten, so callers must use the returned
    // pointer.
    if (t == type::integer) return spec;
    int32_t v = 0;
    cell_t dt = cell::datatype(type::integer);
    switch (t) {
        case type::char_: v = static_cast<int32_t>(char_::get(spec)); break;
        case type::float_: case type::percent:
            if (float_out_of_range_q(spec)) fire(err::script_type_limit, &dt);
            // The fraction is dropped toward zero, so -1.9 gives -1. The range check comes first
            // to keep the cast defined.
            v = static_cast<int32_t>(std::trunc(cell::get_float(spec)));
            break;
        case type::binary: v = from_binary(spec); break;
        case type::issue: v = from_issue(spec); break;
        case type::time: {
            // Seconds rounded to nearest, halves away from zero: -1.6 s gives -2.
            double s = std::round(cell::get_float(spec));
            // The check follows the rounding, because 2147483647.6 is below 2147483648 but rounds
            // up to it.
            if (std::isnan(s) || s > 2147483647.0 || s < -2147483648.0) fire(err::script_type_limit, &dt);
            v = static_cast<int32_t>(s);
            break;
        }
        case type::date: {
            // Seconds since 1970 in 64 bits; beyond integer! they overflow rather than wrap.
            int64_t e = date::to_epoch(spec);
            if (e < INT32_MIN || e > INT32_MAX) fire(err::math_overflow);
            v = static_cast<int32_t>(e);
            break;
        }
        case type::money: v = money::to_integer(spec); break;
        case type::string: case type::file: case type::url: case type::tag: case type::email:
        case type::ref: {
            series::span_t text = series::span_of(spec);
            int error = lexer::number_ok;
            // Empty text never reaches the lexer and is refused like malformed text, not read as
            // 0.
            v = text.count ? lexer::string_to_integer(text.data, text.count, text.unit, &error) : 0;
            if (text.count == 0 || error != lexer::number_ok) fire(err::script_bad_to_arg, &dt, spec);
            break;
        }
        default: fire(err::script_bad_to_arg, &dt, spec);
    }
    *proto = cell::integer(v);
    return proto;
}

// Logic is accepted here but not by to, which refuses it with the bad-to-arg error.
cell_t* make(cell_t* proto, cell_t* spec, int type) {
    if (cell::is(spec, type::logic)) {
        *proto = cell::integer(logic::get(spec) ? 1 : 0);
        return proto;
    }
    return to(proto, spec, type);
}

// Seeding consumes the value and turns it into unset. Otherwise the cell is replaced by a draw
// bounded by n, and 0 stays 0 without using up a draw.
cell_t* random(cell_t* value, bool seed, bool secure, bool) {
    if (seed) {
        random_::seed(value->w2);
        *value = cell::unset();
        return value;
    }
    int32_t n = get(value);
    if (n != 0) value->w2 = static_cast<uint32_t>(random_::uniform_int(secure, n));
    return value;
}

int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    const char* text = to_decimal_text(get(value));
    string::append_text(buffer, text);
    // The text is appended whole even when it exceeds the room left, so the remaining count may go
    // negative: part 2 with "12345" returns -3.
    return part - static_cast<int>(std::strlen(text));
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return form(value, buffer, opts.part_arg, opts.part);
}

int compare(cell_t* v1, cell_t* v2, int mode) {
    uint32_t t = cell::type_of(v2);
    // These modes require the same type, so 65 and the character with code 65 differ here although
    // the numeric comparison below finds them equal.
    if ((mode == cmp::strict_equal || mode == cmp::find) && t != type::integer) return 1;
    switch (t) {
        case type::integer: case type::char_: {
            int32_t a = get(v1), b = get(v2);
            return a < b ? -1 : a > b ? 1 : 0;
        }
        case type::money: {
            cell_t m = money::from_integer(get(v1));
            return money::compare(&m, v2, mode);
        }
        case type::float_: case type::percent: case type::time: {
            // A copy is converted so that comparing does not change the operand. Every 32-bit
            // integer is exact as a double, so no precision is lost.
            cell_t f = *v1;
            float_::make_at(&f, static_cast<double>(get(v1)));
            f.header = type::float_;
            return float_::compare(&f, v2, mode);
        }
        default: return cmp::incomparable;
    }
}

void add() { do_math(op_add); }
void subtract() { do_math(op_subtract); }
void multiply() { do_math(op_multiply); }
void divide() { do_math(op_divide); }
void remainder() { do_math(op_remainder); }
void and_() { do_math(op_and); }
void or_() { do_math(op_or); }
void xor_() { do_math(op_xor); }

void absolute() {
    cell_t* v = stack::arguments;
    v->w2 = static_cast<uint32_t>(absolute_checked(get(v)));
}

// Negating min raises an error instead of giving a float, so the cell keeps its type whenever this
// returns.
cell_t* negate(cell_t* value) {
    int32_t r;
    if (__builtin_sub_overflow(0, get(value), &r)) overflow();
    value->w2 = static_cast<uint32_t>(r);
    return value;
}

cell_t* complement(cell_t* value) {
    value->w2 = ~value->w2;
    return value;
}

// A whole, non-negative exponent stays an integer while the result fits. Negative or float
// exponents and overflowing powers go through std::pow: 2 to the -1 gives 0.5.
void power() {
    cell_t* base = stack::arguments;
    cell_t* exponent = stack::arguments + 1;
    uint32_t t = cell::type_of(exponent);
    if (t != type::integer && t != type::float_) {
        cell_t dt = cell::datatype(cell::type_of(exponent));
        cell_t name = cell::word(symbol::make("exponent"));
        fire(err::script_expect_arg, stack::caller_word(), &dt, &name);
    }
    if (t == type::integer && get(exponent) >= 0) {
        int32_t r;
        if (power_of(get(base), get(exponent), &r)) {
            base->w2 = static_cast<uint32_t>(r);
            return;
        }
    }
    // Both operands are read before make_at overwrites the base cell.
    double b = get(base);
    double e = t == type::integer ? static_cast<double>(get(exponent)) : cell::get_float(exponent);
    float_::make_at(base, std::pow(b, e));
    base->header = type::float_;
}

cell_t* round(cell_t* value, const round_opts_t& opts) {
    const auto& [scale, even, down, half_down, floor, ceiling, half_ceiling] = opts;
    if (scale && cell::is(scale, type::money)) {
        cell_t dt = cell::datatype(type::money);
        fire(err::script_not_related, stack::caller_word(), &dt);
    }
    int32_t n = get(value);
    if (n == min) return value;
    int64_t s = 1;
    if (scale) {
        if (!cell::is(scale, type::integer)) {
            // A float or other scale: the float module rounds the value as a float.
            float_::make_at(value, static_cast<double>(n));
            value->header = type::float_ | (value->header & cell::new_line_flag);
            auto fn = datatype::slot_of<slot::round>(type::float_, act::round);
            if (!fn) fire(err::internal_not_done);
            return fn(value, opts);
        }
        s = absolute_checked(get(scale));
    }
    // Rounding works on the magnitude in 64 bits, so a + d cannot wrap. For n = -7 and scale 5: a
    // = 7, r = 2, d = 3, toward = -5 and away = -10; floor picks -10, ceiling picks -5 and the
    // default -5.
    int64_t a = n < 0 ? -static_cast<int64_t>(n) : n;
    // Scale 0 leaves the value alone, and testing it first avoids a division by zero. Without a
    // scale s is 1, so every integer returns here.
    if (s == 0 || a % s == 0) return value;
    int64_t r = a % s;
    int64_t d = s - r;
    int64_t up = a + d;
    int sgn = n < 0 ? -1 : 1;
    int64_t toward = (a - r) * sgn;
    int64_t away = up * sgn;
    // Guards the narrowing at the end: rounding 2147483647 to scale 10 gives 2147483650, which
    // raises overflow.
    auto check_up = [&] {
        if (up > 2147483647) overflow();
    };
    int64_t result;
    if (down) {
        result = toward;
    } else if (floor) {
        check_up();
        result = n > 0 ? toward : away;
    } else if (ceiling) {
        check_up();
        result = n < 0 ? toward : away;
    } else if (r < d) {
        result = toward;
    } else if (r > d) {
        check_up();
        result = away;
    } else if (even) {
        // a / s is the lower multiple's count. With scale 10, 5 has count 0 and goes to 0, while
        // 15 has count 1 and goes to 20.
        if ((a / s) % 2 == 0) {
            result = toward;
        } else {
            check_up();
            result = away;
        }
    } else if (half_down) {
        result = toward;
    } else if (half_ceiling) {
        check_up();
        result = n >= 0 ? away : toward;
    } else {
        check_up();
        result = away;
    }
    value->w2 = static_cast<uint32_t>(static_cast<int32_t>(result));
    return value;
}

// The low bit also decides for negative numbers in two's complement, so no remainder with a sign
// is involved.
bool even_q(cell_t* value) { return (value->w2 & 1) == 0; }
bool odd_q(cell_t* value) { return (value->w2 & 1) != 0; }

namespace {
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_integer(c); }
}  // namespace

// Binary actions take no arguments and read the frame, while negate and complement receive their
// cell. Code that calls through a row must pick the matching slot kind, as do_math does.
void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.random = random;
    row.to = to;
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.absolute = absolute;
    row.add = add;
    row.divide = divide;
    row.multiply = multiply;
    row.negate = negate;
    row.power = power;
    row.remainder = remainder;
    row.round = round;
    row.subtract = subtract;
    row.even_q = even_q;
    row.odd_q = odd_q;
    row.and_ = and_;
    row.complement = complement;
    row.or_ = or_;
    row.xor_ = xor_;
    row.hash = hash_payload;
    datatype::register_(type::integer, 0, "integer!", row);
}

}  // namespace integer
