// float!: the actions of doubles and the promotion of mixed numeric operands.
#include "datatypes/float.h"

#include <cmath>
#include <cstring>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/money.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/series.h"
#include "datatypes/integer.h"
#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/float-text.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/number-text.h"
#include "runtime/random.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace float_ {

// Retypes the cell in place. The double lives in w2 and w3, so w1 is cleared to leave nothing of
// the previous value behind.
cell_t* make_at(cell_t* c, double value) {
    cell::set_type(c, type::float_);
    c->w1 = 0;
    cell::put_float(c, value);
    return c;
}

cell_t* push(double value) {
    cell_t v = cell::float_(value);
    return stack::push(&v);
}

// The default branch reads the payload as a double without checking the type, so callers must
// first rule out cells that hold no double. A char! counts as its code point.
double to_double(const cell_t* c) {
    switch (cell::type_of(c)) {
        case type::integer: return integer::get(c);
        case type::char_: return c->w2;
        default: return cell::get_float(c);
    }
}

// `out` must hold 32 bytes: the text is cut at 31 characters and a NUL follows. The result is the
// length without the NUL.
int to_text(double value, char* out) {
    const char* text = float_text::form_float(value, 0, true);
    size_t n = std::strlen(text);
    if (n > 31) n = 31;
    std::memcpy(out, text, n);
    out[n] = 0;
    return static_cast<int>(n);
}

namespace {

// A key that grows with the value, so neighbouring doubles have neighbouring keys.
uint64_t order_key(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // Negative doubles have bit patterns that grow with magnitude, so theirs are negated; positive
    // ones get the top bit set to lie above them. 0.0 and -0.0 both map to 0x8000000000000000, and
    // the smallest negative double lands one below.
    return (bits >> 63) ? ~bits + 1 : bits | 0x8000000000000000ull;
}

// Does not return, which is why number_of and make can end a branch with it and leave no value
// set. `type` is the type being made, not the type of `spec`.
[[noreturn]] void bad_to_arg(int type, const cell_t* spec) {
    cell_t dt = cell::datatype(static_cast<uint32_t>(type));
    cell_t s = *spec;
    fire(err::script_bad_to_arg, &dt, &s);
}

// Takes only integer! and float!, so a percent! inside a [mantissa exponent] block is refused.
// `type` serves only the error.
double number_of(const cell_t* c, int type, const cell_t* spec) {
    uint32_t t = cell::type_of(c);
    if (t == type::integer) return integer::get(c);
    if (t == type::float_) return cell::get_float(c);
    bad_to_arg(type, spec);
}

}  // namespace

// The tolerant equality behind `equal` in compare. It is not transitive: a chain of near-equal
// neighbours can join values that are not equal to each other.
bool near_equal(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    if (a == b) return true;
    // Near zero the doubles lie so close together that a step count alone would separate tiny
    // rounding leftovers, so an absolute difference below 2^-52 is also equal.
    if (std::fabs(a - b) < 2.220446049250313e-16) return true;
    uint64_t ka = order_key(a), kb = order_key(b);
    uint64_t d = ka > kb ? ka - kb : kb - ka;
    // Up to 10 representable steps apart is equal. Near 1e16 a step is 2, so 1e16 equals 1e16 + 20
    // but not 1e16 + 22.
    return d <= 10;
}

bool near_equal32(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    if (a == b) return true;
    uint32_t pa, pb;
    std::memcpy(&pa, &a, 4);
    std::memcpy(&pb, &b, 4);
    uint32_t ma = pa & 0x7FFFFFFF, mb = pb & 0x7FFFFFFF;
    // At the largest finite float or infinity the tolerance is far wider: the signs must match and
    // the bit patterns may differ by less than 0x100000. Infinity and the largest finite float,
    // one step apart, are thus equal.
    if (ma >= 0x7F7FFFFF || mb >= 0x7F7FFFFF) {
        if ((pa ^ pb) >> 31) return false;
        return (ma > mb ? ma - mb : mb - ma) < 0x100000;
    }
    if (ma == 0 && mb == 0) return true;
    auto key = [](uint32_t p) {
        int64_t s = static_cast<int32_t>(p);
        return s < 0 ? 0x80000000LL - s : s;
    };
    // For two floats of one sign this counts representable steps: 0x3F800000 (1.0) equals
    // everything up to 0x3F80000A.
    int64_t d = key(pa) - key(pb);
    return d >= -10 && d <= 10;
}

// Appends the whole text even when it exceeds `part`; the result is the budget left and may be
// negative.
int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    const char* text = format(cell::get_float(value), 1);
    string::append_text(buffer, text);
    return part - static_cast<int>(std::strlen(text));
}

// Uses to_text rather than format, so molded text does not get format's rounding to 16 digits or
// its retry.
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    char text[32];
    int n = to_text(cell::get_float(value), text);
    string::append_text(buffer, text);
    return opts.part - n;
}

int compare(cell_t* v1, cell_t* v2, int mode) {
    uint32_t t = cell::type_of(v2);
    // Strict modes and find fail on differing types before any conversion, so 1.0 never strictly
    // equals the integer 1.
    if ((mode == cmp::strict_equal || mode == cmp::same || mode == cmp::find) &&
        t != cell::type_of(v1))
        return 1;
    if (t == type::money) return money::compare_float(v1, v2, mode);
    bool number = t == type::integer || t == type::float_ || t == type::percent ||
                  t == type::time;
    if (!number) return cmp::incomparable;
    double a = to_double(v1), b = to_double(v2);
    switch (mode) {
        case cmp::equal: case cmp::not_equal: return near_equal(a, b) ? 0 : 1;
        case cmp::strict_equal: return a == b ? 0 : 1;
        case cmp::same: {
            // Compares the bit patterns: 0.0 and -0.0 are not the same, while a NaN is the same as
            // a NaN with identical bits.
            cell_t x = cell::float_(a), y = cell::float_(b);
            return x.w2 == y.w2 && x.w3 == y.w3 ? 0 : 1;
        }
        default:
            // Each ordering test gets the answer that contradicts it, so no ordering with a NaN
            // holds. Other modes get 0, since a NaN has no place in the order.
            if (std::isnan(a) || std::isnan(b)) {
                if (mode == cmp::lesser || mode == cmp::lesser_or_equal) return 1;
                if (mode == cmp::greater || mode == cmp::greater_or_equal) return -1;
                return 0;
            }
            // Ordering has no tolerance: 0.3 and 0.1 + 0.2 compare as equal in the `equal` mode,
            // yet 0.3 is still the lesser here.
            return a < b ? -1 : a > b ? 1 : 0;
    }
}

// Division follows IEEE rules and raises nothing: 1.0 / 0 is infinity and 0.0 / 0 is NaN.
double do_math_op(double a, double b, int code) {
    switch (code) {
        case 0: return a + b;
        case 1: return a - b;
        case 2: return a * b;
        case 3: return a / b;
        case 4:
            // b * 0 is 0 only for a finite b; infinity and NaN both give NaN. An infinite divisor
            // leaves a finite dividend unchanged, and a zero divisor makes fmod return NaN.
            if (b * 0 == 0) return std::fmod(a, b);
            if (std::isnan(b)) return b;
            return std::isfinite(a) ? a : std::nan("");
        default: {
            cell_t dt = cell::datatype(type::float_);
            fire(err::script_cannot_use, stack::caller_word(), &dt);
        }
    }
}

// Works on the two argument slots of the stack and leaves the result in the left one. Money and
// composite right operands go to their own types' math before anything is converted to a double.
cell_t* do_math(int code) {
    cell_t* left = stack::arguments;
    cell_t* right = stack::arguments + 1;
    uint32_t lt = cell::type_of(left), rt_ = cell::type_of(right);
    if (rt_ == type::money) return money::do_math(code);
    bool scalar = rt_ == type::integer || rt_ == type::char_ || rt_ == type::float_ ||
                  rt_ == type::percent || rt_ == type::time;
    if (!scalar || (rt_ == type::char_ && (lt == type::time || lt == type::percent))) {
        if (rt_ == type::tuple) {
            // Unswapped: the tuple's math refuses a number minuend or dividend itself, naming
            // the number's type (a time! too).
            datatype::slot_of<slot::frame>(rt_, integer::math_action(code))();
            return left;
        }
        bool point = rt_ == type::pair || rt_ == type::point2D || rt_ == type::point3D;
        // These two operations do not commute, so the swap below would turn 10 - 3x4 into 3x4 -
        // 10; they are refused instead.
        if (point && lt != type::time && (code == 1 || code == 3)) {
            cell_t w = integer::math_word(code);
            cell_t dt = cell::datatype(rt_);
            fire(err::script_not_related, &w, &dt);
        }
        if ((point || rt_ == type::vector) && lt != type::time) {
            // The composite types' math takes the number as its right operand; a vector's
            // elements stay the left operands whichever side the number stood on.
            auto fn = datatype::slot_of<slot::frame>(rt_, integer::math_action(code));
            if (fn) {
                // The operands are swapped in the argument slots themselves because the slot
                // function takes no parameters and finds them there.
                cell_t l = *left;
                *left = *right;
                *right = l;
                fn();
                return left;
            }
        }
        cell_t dt = cell::datatype(rt_);
        fire(err::script_invalid_type, &dt);
    }
    double r = do_math_op(to_double(left), to_double(right), code);
    uint32_t result;
    // One time! operand on either side makes the result a time!. Otherwise the left operand
    // decides: 50% * 3.0 is 150%, but 3.0 * 50% is the float 1.5.
    if ((lt == type::time) != (rt_ == type::time)) result = type::time;
    else if (lt == type::percent && rt_ != type::percent) result = type::percent;
    else if (lt == type::integer || lt == type::char_) result = type::float_;
    else result = lt;
    *left = cell::float_(r);
    cell::set_type(left, result);  // percent! and time! keep the float payload
    return left;
}

// Rounds to a multiple of a step s in three stages: divide by s, round the quotient to a whole
// number, multiply back. The binding below follows the field order of round_opts_t, so the two
// must change together.
cell_t* round(cell_t* value, const round_opts_t& opts) {
    const auto& [scale, even, down, half_down, floor, ceiling, half_ceiling] = opts;
    if (scale && cell::is(scale, type::money)) {
        cell_t dt = cell::datatype(type::money);
        fire(err::script_not_related, stack::caller_word(), &dt);
    }
    bool percent = cell::is(value, type::percent);
    double x = to_double(value);
    double s = percent ? 0.01 : 1.0;
    if (scale) {
        s = std::fabs(to_double(scale));
        if (percent) s /= 100;
    }
    // The cell is overwritten as a whole further down, so its new-line flag is saved here and put
    // back at the end.
    uint32_t keep = value->header & cell::new_line_flag;
    uint32_t result_type = cell::type_of(value);
    if (scale) result_type = cell::type_of(scale);
    // A step below |x| * 2^-53 is too fine to change x, so x passes through unrounded. This also
    // covers a scale of 0 with a nonzero x.
    if (!(s < std::fabs(x) * 0x1p-53)) {
        int e = 0;
        double v;
        if (s >= 1) {
            v = x / s;
        } else {
            double m = std::frexp(s, &e);
            // For a subnormal step, 1 / s could overflow. Both x and s are scaled up by 2^-e, and
            // the ldexp after rounding takes the factor out again; for other steps e is reset to
            // 0.
            if (e <= -1022) {
                x = std::ldexp(x, -e);
                s = m;
            } else {
                e = 0;
            }
            v = x * (1 / s);
        }
        double a = std::fabs(v), r;
        if (down) r = std::trunc(v);
        else if (floor) r = std::floor(v);
        else if (ceiling) r = std::ceil(v);
        else {
            // h is the midpoint between the neighbouring whole numbers, so the mode flags matter
            // only when a equals h. For -2.5 the default gives -3, while `even` and `half_ceiling`
            // give -2.
            double h = std::floor(a) + 0.5;
            double m;
            if (a > h) m = std::ceil(a);
            else if (a < h) m = std::floor(a);
            else if (even) m = std::fmod(std::floor(a), 2) == 0 ? std::floor(a) : std::ceil(a);
            else if (half_down) m = std::floor(a);
            else if (half_ceiling) m = v < 0 ? std::floor(a) : std::ceil(a);
            else m = std::ceil(a);
            r = v < 0 ? -m : m;
        }
        if (s >= 1) {
            x = r * s;
            // The test is negated so that NaN raises the error as well as infinity.
            if (!(std::fabs(x) < 1.7976931348623157e308)) fire(err::math_overflow);
        } else {
            // Dividing by the reciprocal avoids the error of a step like 0.1: rounding 0.26 gives
            // r = 3, and 3 / 10 is 0.3, where 3 * 0.1 would be 0.30000000000000004.
            x = std::ldexp(r / (1 / s), e);
        }
    }
    if (scale && cell::is(scale, type::integer)) {
        // An integer scale gives an integer!, which must hold the whole result.
        double t = std::trunc(x);
        // Must come before the cast, which is undefined for NaN or a value out of range; the
        // negated form catches both.
        if (!(t >= -2147483648.0 && t <= 2147483647.0)) fire(err::math_overflow);
        *value = cell::integer(static_cast<int32_t>(t));
    } else {
        *value = cell::float_(x);
        // Without a scale, an integer! value comes out as a float!, since the cell now holds a
        // double.
        cell::set_type(value, result_type == type::integer ? type::float_ : result_type);
    }
    value->header |= keep;
    return value;
}

double random_value(double x, bool secure) {
    if (!secure) return random_::next() / 2147483647.0 * x;
    double r1 = random_::next_secure(), r2 = random_::next_secure();
    // The first draw fills in the fraction below one step of the second, giving finer steps than a
    // single draw can.
    return (r1 / 2147483647.0 + r2) * x / 2147483648.0;
}

namespace {

// Serves both `make` and `to`. Each case only fills d; `proto` is then overwritten with d under
// the requested type.
cell_t* make(cell_t* proto, cell_t* spec, int type) {
    uint32_t t = cell::type_of(spec);
    double d;
    switch (t) {
        case type::integer: case type::char_: d = to_double(spec); break;
        case type::float_: case type::percent: case type::time: d = cell::get_float(spec); break;
        case type::money: d = money::to_float(spec); break;
        case type::string: case type::file: case type::url: case type::tag: case type::email:
        case type::ref: {
            // The number converter first ("1,5" is 1.5 here); text it refuses, up to its length
            // limit, is scanned as one value, so the language's own notations (1.#INF, 50%,
            // a leading blank) still read as they always have.
            series::span_t span = series::span_of(spec);
            if (span.count == 0 || span.count > lexer::max_float_text) bad_to_arg(type, spec);
            int error = lexer::number_ok;
            d = lexer::string_to_float(span.data, span.count, span.unit, &error);
            if (error == lexer::number_ok) break;
            // The scan gets a copy, so `spec` remains as given for the error.
            cell_t text = *spec;
            cell_t* v = hooks::scan_single(&text);
            if (!v) bad_to_arg(type, spec);
            uint32_t vt = cell::type_of(v);
            if (vt == type::integer) d = integer::get(v);
            else if (vt == type::float_ || vt == type::percent) d = cell::get_float(v);
            else bad_to_arg(type, spec);
            break;
        }
        case type::binary: {
            // Up to 8 bytes, big-endian, are the double's bit pattern (fewer fill the low bytes).
            int32_t n = binary::rs_length_q(spec);
            if (n > 8) n = 8;
            const uint8_t* p = binary::rs_head(spec);
            uint64_t bits = 0;
            // The 8 bytes 3FF0000000000000 give 1.0; the single byte 01 gives the smallest
            // subnormal, not 1.0. An empty binary gives 0.0.
            for (int32_t i = 0; i < n; i++) bits = bits << 8 | p[i];
            std::memcpy(&d, &bits, sizeof d);
            break;
        }
        case type::block: case type::paren: case type::hash: {
            if (block::ts_length_q(spec) != 2) bad_to_arg(type, spec);
            cell_t* head = block::ts_head(spec);
            double m = number_of(head, type, head);
            double e = number_of(head + 1, type, head + 1);
            // The block is a mantissa and a power of ten: [1.5 3] gives 1500.0. A fraction in the
            // exponent is dropped, so [1.5 2.9] gives 150.0.
            d = m * std::pow(10.0, std::trunc(e));
            break;
        }
        default: bad_to_arg(type, spec);
    }
    *proto = cell::float_(d);
    cell::set_type(proto, static_cast<uint32_t>(type));
    return proto;
}

cell_t* random(cell_t* value, bool seed, bool secure, bool) {
    if (seed) {
        // Mixes both halves of the double, so values differing in only one half still give
        // different seeds.
        random_::seed(value->w2 ^ value->w3);
        *value = cell::unset();
        return value;
    }
    cell::put_float(value, random_value(cell::get_float(value), secure));
    return value;
}

void absolute() {
    cell_t* v = stack::arguments;
    // w3 holds the high half of the double, whose top bit is the sign. Clearing it also turns -0.0
    // into 0.0, and the cell keeps its type.
    v->w3 &= 0x7FFFFFFF;
}

cell_t* negate(cell_t* value) {
    // Subtracting from 0.0 keeps the negation of 0.0 at 0.0; a unary minus would give -0.0.
    cell::put_float(value, 0.0 - cell::get_float(value));
    return value;
}

void power() {
    cell_t* base = stack::arguments;
    cell_t* exponent = stack::arguments + 1;
    uint32_t t = cell::type_of(exponent);
    // Only integer! and float! exponents pass, so a percent! is refused. The base keeps its type,
    // as only its payload is replaced.
    if (t != type::integer && t != type::float_) {
        cell_t dt = cell::datatype(t);
        cell_t name = cell::word(symbol::make("exponent"));
        fire(err::script_expect_arg, stack::caller_word(), &dt, &name);
    }
    cell::put_float(base, std::pow(cell::get_float(base), to_double(exponent)));
}

bool even_q(cell_t* value) { return (to_int32(cell::get_float(value)) & 1) == 0; }
bool odd_q(cell_t* value) { return (to_int32(cell::get_float(value)) & 1) != 0; }

void add() { do_math(0); }
void subtract() { do_math(1); }
void multiply() { do_math(2); }
void divide() { do_math(3); }
void remainder() { do_math(4); }

}  // namespace

namespace {
// Equal values hash alike: -0.0 equals 0.0. percent! and time! take this slot too.
uint32_t hash_payload(const cell_t* c, bool) {
    double d = cell::get_float(c);
    // Not a no-op: the test also holds for -0.0, and the assignment clears its sign bit before the
    // raw bytes are hashed.
    if (d == 0.0) d = 0.0;
    return hashtab::hash_bytes(&d, 8);
}
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.to = make;
    row.random = random;
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.absolute = absolute;
    row.add = add;
    row.subtract = subtract;
    row.multiply = multiply;
    row.divide = divide;
    row.remainder = remainder;
    row.negate = negate;
    row.power = power;
    row.round = round;
    row.even_q = even_q;
    row.odd_q = odd_q;
    row.hash = hash_payload;
    datatype::register_(type::float_, 0, "float!", row);
}

void init_constants() {}

}  // namespace float_
