// tuple!: construction, component arithmetic, comparison, paths and text.
#include "datatypes/tuple.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "datatypes/datatype.h"
#include "datatypes/integer.h"
#include "datatypes/series-internal.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/char.h"
#include "datatypes/series.h"
#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/random.h"
#include "runtime/stack.h"

namespace tuple {

namespace {

// Keeps 3 to 12 byte-sized components inside the cell itself, with their count in the header bits
// under tuple_length_mask. The conversions build new tuples through of_bytes, which pads to three
// components. All the arithmetic and bitwise operators run through do_math, which takes both
// operands from the argument stack and leaves its result in the left slot. Components past the
// count stay 0, and tuples of unequal length depend on that when combined. compare and
// hash_payload both disregard trailing zeros and have to agree on it.
constexpr int max_count = 12;

uint8_t clamp_byte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
// Clamped while still a double, so no out-of-range conversion can happen.
uint8_t clamp_byte(double v) {
    // Comparisons with NaN are false, so without its own test NaN would slip through to the cast.
    if (std::isnan(v) || v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<uint8_t>(v);
}

// The array must have at least three readable bytes even when n is smaller, because n is raised to
// 3 before the loop. The callers pass zeroed arrays, so a single 5 becomes 5.0.0.
cell_t of_bytes(const uint8_t* bytes, int n) {
    if (n < 3) n = 3;
    // Starts with all payload words 0, which keeps the components past the count at zero.
    cell_t c = cell::tuple(static_cast<uint32_t>(n), 0, 0, 0);
    uint8_t* out = cell::tuple_bytes(&c);
    for (int i = 0; i < n && i < max_count; i++) out[i] = bytes[i];
    return c;
}

[[noreturn]] void bad_to(const cell_t* spec) {
    cell_t dt = cell::datatype(type::tuple);
    fire(err::script_bad_to_arg, &dt, spec);
}

// Gives -1 for a character that is not a hex digit, which from_issue turns into an error.
int hex_digit(uint32_t ch) {
    if (ch >= '0' && ch <= '9') return static_cast<int>(ch - '0');
    if (ch >= 'A' && ch <= 'F') return static_cast<int>(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f') return static_cast<int>(ch - 'a' + 10);
    return -1;
}

}  // namespace

cell_t of_components(const int32_t* items, int32_t n) {
    uint8_t bytes[max_count] = {};
    if (n > max_count) n = max_count;
    // Keeps the low eight bits instead of clamping: 300 becomes 44 and -1 becomes 255. Items past
    // the twelfth are dropped.
    for (int32_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(items[i] & 0xFF);
    return of_bytes(bytes, n);
}

cell_t* push_components(const int32_t* items, int32_t n) {
    cell_t c = of_components(items, n);
    return stack::push(&c);
}

bool zero_q(const cell_t* t) {
    const uint8_t* b = cell::tuple_bytes(t);
    for (uint32_t i = 0; i < cell::tuple_count(t); i++)
        if (b[i] != 0) return false;
    return true;
}

// A negative alpha means none and gives three components. The values are cut to their low eight
// bits, so callers should pass 0 to 255.
cell_t* make_at_rgba(cell_t* c, int r, int g, int b, int a) {
    uint8_t bytes[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                        static_cast<uint8_t>(a)};
    *c = of_bytes(bytes, a < 0 ? 3 : 4);
    return c;
}

cell_t* from_binary(const cell_t* binary, cell_t* target) {
    alloc::series_buffer_t* b = alloc::buffer_of(binary->w2);
    // w1 is the value's byte offset in the series. An offset past the end counts as no bytes and
    // gives 0.0.0; more than 12 bytes are cut off without an error, unlike a block that is too
    // long.
    int64_t n = static_cast<int64_t>(b->tail - b->head) - binary->w1;
    if (n < 0) n = 0;
    if (n > max_count) n = max_count;
    uint8_t bytes[max_count] = {};
    // The bytes are gathered before the target is written, so target may be the same cell as
    // binary.
    for (int64_t i = 0; i < n; i++) bytes[i] = b->head_ptr()[binary->w1 + i];
    *target = of_bytes(bytes, static_cast<int>(n));
    return target;
}

// The result is left on the stack, so a caller that only wants the value has to pop it.
cell_t* from_issue(const cell_t* issue) {
    uint32_t length = 0;
    const char* text = symbol::utf8_of(issue->w2, &length);
    int digits[8];
    // Three digits give one per component, six give two per component, and eight add a fourth
    // component.
    bool ok = length == 3 || length == 6 || length == 8;
    // ok is tested first, so a text of another length never indexes past the eight digits.
    for (uint32_t i = 0; ok && i < length; i++) {
        digits[i] = hex_digit(static_cast<uint8_t>(text[i]));
        ok = digits[i] >= 0;
    }
    if (!ok) fire(err::script_invalid_data, issue);
    uint8_t bytes[4] = {};
    int n;
    if (length == 3) {
        // Multiplying by 17 repeats the digit: F is 15 * 17 = 255, the same as FF.
        for (int i = 0; i < 3; i++) bytes[i] = static_cast<uint8_t>(digits[i] * 17);
        n = 3;
    } else {
        n = static_cast<int>(length / 2);
        // Each pair is high digit first: 1A is 1 * 16 + 10 = 26.
        for (int i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(digits[2 * i] * 16 + digits[2 * i + 1]);
    }
    cell_t c = of_bytes(bytes, n);
    return stack::push(&c);
}

namespace {

// The requested type is ignored, which lets init use this one function for both make and to.
cell_t* to(cell_t* proto, cell_t* spec, int /*type*/) {
    uint32_t t = cell::type_of(spec);
    if (t == type::tuple) {
        *proto = *spec;
        return proto;
    }
    if (t == type::block || t == type::paren || t == type::hash) {
        alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(spec));
        // Head and tail are byte positions and a cell takes 16 bytes, so this counts the values
        // from the current index on.
        int64_t n = static_cast<int64_t>((b->tail - b->head) / 16) - series::index_of(spec);
        if (n < 0) n = 0;
        if (n > max_count) bad_to(spec);
        uint8_t bytes[max_count] = {};
        for (int64_t i = 0; i < n; i++) {
            const cell_t* v = b->cells() + series::index_of(spec) + i;
            double d;
            switch (cell::type_of(v)) {
                case type::integer: d = static_cast<int32_t>(v->w2); break;
                case type::char_: d = v->w2; break;
                // The fraction is cut before the range test, so 255.9 passes as 255 and -0.5 as 0.
                case type::float_: d = std::trunc(cell::get_float(v)); break;
                default: bad_to(spec);
            }
            // Written as a negated range so that NaN is refused too.
            if (!(d >= 0 && d <= 255)) bad_to(spec);
            bytes[i] = static_cast<uint8_t>(d);
        }
        *proto = of_bytes(bytes, static_cast<int>(n));
        return proto;
    }
    if (t == type::binary) return from_binary(spec, proto);
    if (t == type::issue) {
        *proto = *from_issue(spec);
        // Takes off the cell that from_issue pushed, once its value has been copied.
        stack::pop(1);
        return proto;
    }
    if (t == type::string || t == type::file || t == type::url || t == type::tag ||
        t == type::email || t == type::ref) {
        cell_t* r = hooks::scan_single(spec);
        if (!cell::is(r, type::tuple)) bad_to(spec);
        *proto = *r;
        return proto;
    }
    bad_to(spec);
}

int form(cell_t* value, cell_t* buffer, cell_t* /*part_arg*/, int part) {
    // Twelve components of three digits with eleven dots make 47 characters, so 64 bytes also hold
    // the closing 0.
    char text[64];
    int n = 0;
    const uint8_t* b = cell::tuple_bytes(value);
    for (uint32_t i = 0; i < cell::tuple_count(value); i++)
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), i ? ".%u" : "%u", b[i]);
    string::append_text(buffer, text);
    return part - n;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return form(value, buffer, opts.part_arg, opts.part);
}

int compare(cell_t* a, cell_t* b, int /*mode*/) {
    if (!cell::is(b, type::tuple)) return cmp::incomparable;
    uint32_t n = std::max(cell::tuple_count(a), cell::tuple_count(b));
    const uint8_t *x = cell::tuple_bytes(a), *y = cell::tuple_bytes(b);
    for (uint32_t i = 0; i < n; i++) {
        uint8_t p = i < cell::tuple_count(a) ? x[i] : 0, q = i < cell::tuple_count(b) ? y[i] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

// The bitwise codes come last, so do_math can refuse them for floats with one comparison.
enum code : int { add_ = 0, sub_ = 1, mul_ = 2, div_ = 3, rem_ = 4, or_ = 5, and_ = 6, xor_ = 7 };

void do_math(int code) {
    cell_t* left = stack::arguments;
    cell_t* right = stack::arguments + 1;
    if (!cell::is(left, type::tuple)) {
        // A number on the left: it cannot be the minuend or the dividend of a tuple.
        if (code == sub_ || code == div_) {
            cell_t w = integer::math_word(code);
            cell_t dt = cell::datatype(cell::type_of(left));
            fire(err::script_not_related, &w, &dt);
        }
        // After the exchange the code below can take the left operand as the tuple.
        cell_t l = *left;
        *left = *right;
        *right = l;
    }
    // Works on a copy, so a zero divisor met partway leaves no half-computed tuple in the argument
    // slot.
    cell_t result = *left;
    uint8_t* bytes = cell::tuple_bytes(&result);
    uint32_t c1 = cell::tuple_count(&result);
    uint32_t rt_ = cell::type_of(right);
    if (rt_ == type::float_ || rt_ == type::percent) {
        if (code >= or_) {
            cell_t dt = cell::datatype(type::float_);
            fire(err::script_cannot_use, stack::caller_word(), &dt);
        }
        double f = cell::get_float(right);
        for (uint32_t i = 0; i < c1; i++) {
            double c = bytes[i], r;
            switch (code) {
                case add_: r = c + f; break;
                case sub_: r = c - f; break;
                case mul_: r = c * f; break;
                // Dividing by 0.0 raises nothing here: 5 / 0.0 is infinity and ends as 255, while
                // 0 / 0.0 is NaN and ends as 0.
                case div_: r = c / f; break;
                default: r = std::fmod(c, f); break;
            }
            // Fractions are cut, not rounded: 25 * 0.5 is 12.5 and is stored as 12.
            bytes[i] = clamp_byte(std::trunc(r));
        }
        *left = result;
        return;
    }
    // Zeros stand in for the components that a shorter right tuple lacks.
    uint8_t other[max_count] = {};
    uint32_t c2 = 0;
    int64_t scalar = 0;
    bool per_component = rt_ == type::tuple;
    if (per_component) {
        c2 = cell::tuple_count(right);
        for (uint32_t i = 0; i < c2; i++) other[i] = cell::tuple_bytes(right)[i];
    } else if (rt_ == type::integer || rt_ == type::char_) {
        scalar = rt_ == type::integer ? static_cast<int64_t>(integer::get(right)) : static_cast<int64_t>(char_::get(right));
    } else {
        cell_t dt = cell::datatype(rt_);
        fire(err::script_invalid_type, &dt);
    }
    // The result takes the longer length; with a single number c2 is 0, so the left tuple's length
    // stays.
    uint32_t n = std::max(c1, c2);
    for (uint32_t i = 0; i < n; i++) {
        int64_t a = bytes[i];
        int64_t b = per_component ? other[i] : scalar;
        int64_t r = 0;
        switch (code) {
            case add_: r = a + b; break;
            case sub_: r = a - b; break;
            case mul_: r = a * b; break;
            case div_: case rem_:
                if (b == 0) fire(err::math_zero_divide);
                r = code == div_ ? a / b : a % b;
                break;
            case or_: r = a | b; break;
            case and_: r = a & b; break;
            default: r = a ^ b; break;
        }
        // Results saturate instead of wrapping: 200 + 100 is stored as 255 and 10 - 20 as 0.
        bytes[i] = clamp_byte(r);
    }
    // Replaces only the count bits and leaves the rest of the header as it was.
    result.header = (result.header & ~cell::tuple_length_mask) | ((n << 8) & cell::tuple_length_mask);
    *left = result;
}

void add() { do_math(add_); }
void subtract() { do_math(sub_); }
void multiply() { do_math(mul_); }
void divide() { do_math(div_); }
void remainder() { do_math(rem_); }
void or_op() { do_math(or_); }
void and_op() { do_math(and_); }
void xor_op() { do_math(xor_); }

// Changes the given cell in place; 255 - b flips every bit, so 1.2.3 becomes 254.253.252.
cell_t* complement(cell_t* value) {
    uint8_t* b = cell::tuple_bytes(value);
    for (uint32_t i = 0; i < cell::tuple_count(value); i++) b[i] = static_cast<uint8_t>(255 - b[i]);
    return value;
}

int length_q(cell_t* value) { return static_cast<int>(cell::tuple_count(value)); }

using series_internal::bad_refine;

[[noreturn]] void out_of_range(int index) {
    cell_t i = cell::integer(index);
    fire(err::script_out_of_range, &i);
}

cell_t* pick(cell_t* value, int index, cell_t*) {
    if (index < 1 || index > static_cast<int>(cell::tuple_count(value))) out_of_range(index);
    // The result is built before the first argument slot is overwritten, since value may be that
    // very slot.
    cell_t r = cell::integer(cell::tuple_bytes(value)[index - 1]);
    *stack::arguments = r;
    return stack::arguments;
}

// Stores the value (an integer clamped to 0..255, or none, which cuts the tuple) at the index.
void set_component(cell_t* t, int index, const cell_t* value) {
    uint32_t count = cell::tuple_count(t);
    if (index < 1 || index > static_cast<int>(count)) out_of_range(index);
    uint8_t* b = cell::tuple_bytes(t);
    if (cell::is(value, type::integer)) {
        b[index - 1] = clamp_byte(static_cast<int64_t>(integer::get(value)));
        return;
    }
    // The cut components are cleared because later arithmetic reads bytes past the count as zeros.
    for (uint32_t i = static_cast<uint32_t>(index - 1); i < count; i++) b[i] = 0;
    uint32_t n = static_cast<uint32_t>(index - 1) < 3 ? 3 : static_cast<uint32_t>(index - 1);
    t->header = (t->header & ~cell::tuple_length_mask) | ((n << 8) & cell::tuple_length_mask);
}

cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    if (!cell::is(element, type::integer)) {
        cell_t dt = cell::datatype(cell::type_of(element));
        fire(err::script_invalid_type, &dt);
    }
    int index = integer::get(element);
    if (!step.value) {
        if (index < 1 || index > static_cast<int>(cell::tuple_count(parent))) out_of_range(index);
        cell_t r = cell::integer(cell::tuple_bytes(parent)[index - 1]);
        return stack::push(&r);
    }
    uint32_t vt = cell::type_of(step.value);
    // set_component treats whatever is not an integer as none, so other types must be stopped
    // here.
    if (vt != type::integer && vt != type::none) {
        cell_t dt = cell::datatype(vt);
        fire(err::script_invalid_type, &dt);
    }
    set_component(parent, index, step.value);
    return step.value;
}

cell_t* reverse(cell_t* value, cell_t* part, cell_t* skip) {
    int32_t count = static_cast<int32_t>(cell::tuple_count(value));
    int32_t len = count;
    if (part) {
        if (!cell::is(part, type::integer)) bad_refine("part", part);
        len = integer::get(part);
        if (len < 0) fire(err::script_out_of_range, part);
    }
    // A part longer than the tuple means all of it; with a shorter part the components after it
    // keep their places.
    if (len > count) len = count;
    int32_t size = 1;
    if (skip) {
        if (!cell::is(skip, type::integer)) bad_refine("skip", skip);
        size = static_cast<int32_t>(skip->w2);
        // One group spanning the whole length has nothing to exchange. Coming before the range
        // test, this also lets a skip of 0 pass when the part is 0.
        if (size == len) return value;
        if (size < 1) fire(err::script_out_of_range, skip);
        // Only whole groups can change places, so the length must be a multiple of the group size.
        if (size > len || len % size != 0) bad_refine("skip", skip);
    }
    uint8_t* b = cell::tuple_bytes(value);
    uint8_t copy[max_count];
    for (int32_t i = 0; i < len; i++) copy[i] = b[i];
    int32_t groups = len / size;
    for (int32_t g = 0; g < groups; g++)
        for (int32_t j = 0; j < size; j++) b[g * size + j] = copy[(groups - 1 - g) * size + j];
    return value;
}

cell_t* random(cell_t* value, bool seed, bool secure, bool /*only*/) {
    if (seed) {
        random_::seed(value->w1 ^ value->w2 ^ value->w3);
        *stack::arguments = cell::unset();
        return stack::arguments;
    }
    uint8_t* b = cell::tuple_bytes(value);
    // Each component sets its own limit; adding 1 keeps the bound at 1 or more even for a zero
    // component.
    for (uint32_t i = 0; i < cell::tuple_count(value); i++)
        b[i] = static_cast<uint8_t>(random_::uniform_int(secure, b[i] + 1) - 1);
    return value;
}

}  // namespace

namespace {
uint32_t hash_payload(const cell_t* c, bool) {
    // Trailing zeros are left out: 1.2.3 and 1.2.3.0 are equal, so they hash alike.
    uint32_t n = cell::tuple_count(c);
    if (n > 12) n = 12;
    // The components begin right after the 4-byte header, at w1.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c) + 4;
    while (n && bytes[n - 1] == 0) n--;
    // n is a byte count here: 1.2.0 hashes two bytes, and 0.0.0 hashes none.
    return hashtab::hash_cell_words(c, 1, n);
}
}  // namespace

void init() {
    // Starts from an empty row and registers with parent 0, so the entries are just the ones set
    // below.
    action_row_t row = empty_row();
    row.make = to;
    row.random = random;
    row.to = to;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    row.compare = compare;
    row.add = add;
    row.divide = divide;
    row.multiply = multiply;
    row.remainder = remainder;
    row.subtract = subtract;
    row.and_ = and_op;
    row.complement = complement;
    row.or_ = or_op;
    row.xor_ = xor_op;
    row.length_q = length_q;
    row.pick = pick;
    row.reverse = reverse;
    row.hash = hash_payload;
    datatype::register_(type::tuple, 0, "tuple!", row, false);
}

}  // namespace tuple
