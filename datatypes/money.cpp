// money!: the actions: making, text, comparison with the currency rules, mixed arithmetic and
// the path fields `code` and `amount`. Rounding and random amounts are in money-round.cpp.
#include "datatypes/money.h"

#include <cctype>
#include <cmath>

#include "datatypes/block.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/words.h"
#include "datatypes/integer.h"
#include "datatypes/word.h"
#include "runtime/cycle.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/number-text.h"
#include "runtime/stack.h"

namespace money {

namespace {

// Never returns, so callers use it to end a branch; make_from_block's last else depends on that,
// because m has no value there.
[[noreturn]] void bad_arg(err::id e, const cell_t* spec) {
    cell_t dt = cell::datatype(type::money), s = *spec;
    fire(e, &dt, &s);
}

// A word whose code is in the currency list: its index; raises bad-make-arg otherwise.
uint32_t currency_of_word(const cell_t* word, const cell_t* spec) {
    // The index is 1-based, so a found code can never be confused with 0, which means no currency.
    int32_t i = currency_index(word);
    if (i < 0) bad_arg(err::script_bad_make_arg, spec);
    return static_cast<uint32_t>(i);
}

// [currency] amount [fraction]: the fraction counts units of 0.00001 with the amount's sign.
cell_t make_from_block(cell_t* spec) {
    int32_t n = block::length(spec);
    const cell_t* at = block::ts_head(spec);
    // Accepted shapes are an amount, currency and amount, amount and fraction, or all three. An
    // empty block stops here, before its first cell is read.
    if (n < 1 || n > 3) bad_arg(err::script_bad_make_arg, spec);
    int32_t i = 0;
    uint32_t currency = 0;
    if (cell::is(at, type::word)) {
        // A currency word alone has no amount. Rejecting it here also keeps the read at index 1
        // inside the block.
        if (n == 1) bad_arg(err::script_bad_make_arg, spec);
        currency = currency_of_word(at, spec);
        i = 1;
    }
    cell_t m;
    if (cell::is(at + i, type::integer)) {
        m = from_integer(static_cast<int32_t>(at[i].w2));
        // A fraction is taken only after an integer. After a float, i stays short of n when
        // another cell follows, and the check at the end raises.
        if (++i < n) {
            if (!cell::is(at + i, type::integer)) bad_arg(err::script_bad_make_arg, spec);
            int32_t f = static_cast<int32_t>(at[i].w2);
            // The limit of 99999 units stays below one whole, so the fraction cannot carry into
            // the integer digits.
            if (f < 0 || f > 99999) bad_arg(err::script_bad_make_arg, spec);
            // The sign comes from the integer cell because the fraction itself must not be
            // negative. For [-3 25000] the magnitudes add up to 300000 + 25000 = 325000 units, and
            // the sign makes that -3.25.
            bool negative = static_cast<int32_t>(at[i - 1].w2) < 0;
            store(&m, magnitude(&m) + static_cast<uint32_t>(f), negative, 0);
            i++;
        }
    } else if (cell::is(at + i, type::float_)) {
        m = from_float(cell::get_float(at + i), true);
        i++;
    } else {
        bad_arg(err::script_bad_make_arg, spec);
    }
    // i counts the cells consumed, so any leftover cell makes the block invalid: [1.5 20] ends
    // with i = 1 and n = 2.
    if (i != n) bad_arg(err::script_bad_make_arg, spec);
    set_currency(&m, currency);
    return m;
}

// The result is built in r and copied to proto last, so a conversion that raises leaves proto as
// it was.
cell_t* to(cell_t* proto, cell_t* spec, int) {
    cell_t r;
    switch (cell::type_of(spec)) {
        case type::money: r = *spec; break;
        case type::integer: r = from_integer(static_cast<int32_t>(spec->w2)); break;
        case type::float_: r = from_float(cell::get_float(spec), true); break;
        case type::string: case type::file: case type::url: case type::tag: case type::email:
        case type::ref: {
            series::span_t span = series::span_of(spec);
            int error = lexer::number_ok;
            lexer::money_text_t text;
            lexer::string_to_money(span.data, span.count, span.unit, &error, &text);
            const uint8_t* d = reinterpret_cast<const uint8_t*>(text.digits.data());
            r = cell::none();
            if (error != lexer::number_ok ||
                !make_at_digits(&r, text.negative, text.has_currency ? text.currency : nullptr, d,
                                text.point < 0 ? nullptr : d + text.point, d + text.digits.size()))
                bad_arg(err::script_bad_to_arg, spec);
            break;
        }
        // percent! has no case and ends up here, although do_math accepts it as an operand.
        default: bad_arg(err::script_bad_to_arg, spec);
    }
    *proto = r;
    return proto;
}

// A currency word gives a zero amount in that currency. Anything that is neither word nor block
// goes through to, so those failures raise bad-to-arg instead of bad-make-arg.
cell_t* make(cell_t* proto, cell_t* spec, int type) {
    if (cell::is(spec, type::word)) {
        *proto = from_integer(0);
        set_currency(proto, currency_of_word(spec, spec));
        return proto;
    }
    if (cell::is(spec, type::block)) {
        *proto = make_from_block(spec);
        return proto;
    }
    return to(proto, spec, type);
}

// Form groups the integer digits, so 1234567 reads 1'234'567, while mold leaves them ungrouped.
int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    return serialize(value, buffer, part, shown_places(), true);
}

// With opts.all the five stored places are written whatever the display setting is, so no digits
// are dropped.
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return serialize(value, buffer, opts.part, opts.all ? decimal_places : shown_places(), false);
}

// ---- paths ---------------------------------------------------------------------------------

int field_index(const cell_t* sel) {
    // Any integer other than 1 or 2, zero and negatives included, gives -1. Each caller turns -1
    // into its own error: invalid-path in eval_path, out-of-range in pick.
    if (cell::is(sel, type::integer)) {
        int32_t i = integer::get(sel);
        return i == 1 || i == 2 ? i : -1;
    }
    if (!cell::is(sel, type::word)) return -1;
    // Both sides are resolved, so different symbols that resolve to the same one select the same
    // field.
    uint32_t s = symbol::resolve(static_cast<uint32_t>(word::symbol_of(sel)));
    if (s == symbol::resolve(static_cast<uint32_t>(words::code))) return 1;
    if (s == symbol::resolve(static_cast<uint32_t>(words::amount))) return 2;
    return -1;
}

cell_t field(const cell_t* m, int i) {
    if (i == 1) return currency_word(get_currency(m));
    cell_t amount = *m;
    // The copy loses the parent's new-line marker as well as its currency, so the extracted amount
    // does not bring a line break along.
    cell::clear_new_line(&amount);
    set_currency(&amount, 0);
    return amount;
}

// A step that carries a value is an assignment and is refused before the selector is looked at, so
// both fields can only be read through paths.
cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    if (step.value) fire(err::script_bad_path_set, step.path, element);
    int i = field_index(element);
    if (i < 0) fire(err::script_invalid_path, step.path, element);
    cell_t v = field(parent, i);
    return stack::push(&v);
}

cell_t* pick(cell_t* m, int, cell_t* index_cell) {
    int i = field_index(index_cell);
    if (i < 0) fire(err::script_out_of_range, index_cell);
    cell_t v = field(m, i);
    return stack::push(&v);
}

// ---- comparison ----------------------------------------------------------------------------

// Sorting: no currency first, then by the spelling of the code, then by amount.
int compare_sort(const cell_t* a, const cell_t* b) {
    uint32_t ca = get_currency(a), cb = get_currency(b);
    if (ca != cb) {
        // At most one index is 0 here, since they differ; the amount without a currency sorts
        // first even if it is larger.
        if (ca == 0 || cb == 0) return ca == 0 ? -1 : 1;
        const char* x = currency_code(ca);
        const char* y = currency_code(cb);
        // The loop runs until both codes have ended. EUR against USD is settled at the first
        // letter, whatever the amounts are.
        for (int i = 0; x && y && (x[i] || y[i]); i++) {
            int p = std::toupper(static_cast<unsigned char>(x[i]));
            int q = std::toupper(static_cast<unsigned char>(y[i]));
            if (p != q) return p < q ? -1 : 1;
        }
        // Reached when the spellings match or a code is missing from the list. The index then
        // decides, so different currency indexes never sort as equal.
        return ca < cb ? -1 : 1;
    }
    return compare_amounts(a, b);
}

// This depends on the ordering modes lying together in cmp, from lesser to greater_or_equal.
bool ordering_q(int mode) { return mode >= cmp::lesser && mode <= cmp::greater_or_equal; }

// A float that money cannot hold: beyond every amount on its side of zero when huge, next to
// zero on its side when tiny. Answers for the money on the left.
int order_against_float(const cell_t* m, double d) {
    // Against 1e20 every amount is smaller, so the answer is -1; against -1e20 it is 1.
    if (std::fabs(d) >= 1e17) return d > 0 ? -1 : 1;
    // The smallest positive amount is 0.00001. Against 0.000001 a positive amount is therefore
    // greater, while zero and negative amounts are less.
    return d > 0 ? (sign_of(m) > 0 ? 1 : -1) : (sign_of(m) < 0 ? -1 : 1);
}

}  // namespace

// The strict modes and find answer 1, meaning different, for any other type before a conversion
// can make the values look equal.
int compare(cell_t* a, cell_t* b, int mode) {
    uint32_t t = cell::type_of(b);
    if ((mode == cmp::strict_equal || mode == cmp::same || mode == cmp::find) && t != type::money)
        return 1;
    switch (t) {
        case type::money: {
            if (mode == cmp::sort || mode == cmp::case_sort) return compare_sort(a, b);
            uint32_t ca = get_currency(a), cb = get_currency(b);
            if (ordering_q(mode)) {
                // Ordering two different currencies is an error, but an amount without a currency
                // can be ordered against any other.
                if (ca && cb && ca != cb) {
                    cycle::reset();
                    cell_t x = *a, y = *b;
                    fire(err::script_wrong_denom, &x, &y);
                }
            } else {
                // Find is strict only if b has a currency: looking for a plain 5 matches 5 in any
                // currency, while looking for USD 5 does not match a plain 5. The looser modes let
                // a missing currency match any.
                bool strict = mode == cmp::strict_equal || mode == cmp::same ||
                              (mode == cmp::find && cb != 0);
                if (strict ? ca != cb : ca && cb && ca != cb) return 1;
            }
            return compare_amounts(a, b);
        }
        case type::integer: {
            cell_t m = from_integer(integer::get(b));
            return compare_amounts(a, &m);
        }
        case type::float_: {
            double d = cell::get_float(b);
            // NaN is kept out of this branch because it has no place in an order; it goes on to
            // from_float, which raises.
            if (!std::isnan(d) && !float_fits_q(d)) {
                if (ordering_q(mode) || mode == cmp::sort || mode == cmp::case_sort)
                    return order_against_float(a, d);
                return 1;
            }
            cell_t m = from_float(d, true);
            return compare_amounts(a, &m);
        }
        default: return cmp::incomparable;
    }
}

int compare_float(cell_t* f, cell_t* m, int mode) {
    int r = compare(m, f, mode);
    if (r == cmp::incomparable || !(ordering_q(mode) || mode == cmp::sort || mode == cmp::case_sort))
        return r;
    return -r;
}

// ---- arithmetic ----------------------------------------------------------------------------

cell_t* do_math(int code) {
    cell_t* left = stack::arguments;
    cell_t* right = stack::arguments + 1;
    uint32_t lt = cell::type_of(left), rt_ = cell::type_of(right);
    // Code 2 is multiply, 3 divide and 4 remainder. Money times money is refused, and so is a
    // plain number divided by money; a number times money is allowed.
    if ((code == 2 && lt == type::money && rt_ == type::money) ||
        ((code == 3 || code == 4) && lt != type::money && rt_ == type::money)) {
        cell_t dt = cell::datatype(lt);
        fire(err::script_invalid_type, &dt);
    }
    // The float conversion is not strict, so an operand with more than five decimal places is
    // accepted here, unlike in to.
    auto as_money = [](const cell_t* v) {
        switch (cell::type_of(v)) {
            case type::money: return *v;
            case type::integer: return from_integer(integer::get(v));
            case type::float_: case type::percent: return from_float(cell::get_float(v), false);
            default: {
                cell_t dt = cell::datatype(cell::type_of(v));
                fire(err::script_invalid_type, &dt);
            }
        }
    };
    cell_t a = as_money(left), b = as_money(right);
    uint32_t ca = get_currency(&a), cb = get_currency(&b);
    if (ca && cb && ca != cb) {
        cell_t x = *left, y = *right;
        fire(err::script_wrong_denom, &x, &y);
    }
    do_op(&a, &b, code);
    // Storing the result replaces the whole header, so the left cell's new-line marker is saved
    // first and put back afterwards.
    uint32_t keep = left->header & cell::new_line_flag;
    // Money divided by money is a plain ratio, returned as a float without currency. The quotient
    // is computed as money first, so 1 / 3 gives 0.33333.
    if (code == 3 && lt == type::money && rt_ == type::money) {
        *left = cell::float_(to_float(&a));
    } else {
        // The currencies are equal or at least one is 0, so this keeps whichever exists. In 3 *
        // USD 2 only the right side has one, and the result is USD 6.
        set_currency(&a, cb ? cb : ca);
        *left = a;
    }
    left->header = (left->header & ~cell::new_line_flag) | keep;
    return left;
}

namespace {

void add() { do_math(0); }
void subtract() { do_math(1); }
void multiply() { do_math(2); }
void divide() { do_math(3); }
void remainder() { do_math(4); }

// The digits hold a magnitude, so clearing the flag is enough, and the result is already in the
// first argument cell.
void absolute() { stack::arguments->header &= ~cell::money_sign_flag; }

// Zero is skipped to keep the rule that a zero amount has no sign.
cell_t* negate(cell_t* m) {
    if (!zero_q(m)) m->header ^= cell::money_sign_flag;
    return m;
}

// Only the integer part counts: 3.99 is 399000 units, which divides down to 3 and is odd.
bool odd_q(cell_t* m) { return (magnitude(m) / unit_scale) % 2 != 0; }
bool even_q(cell_t* m) { return !odd_q(m); }

}  // namespace

namespace {
// The sign flag alone is kept; a zero amount hashes alike whatever its sign.
uint32_t hash_payload(const cell_t* c, bool) {
    // Rebuilding the header drops the new-line marker and other flags, which must not affect the
    // hash. The currency byte stays in, so equal amounts in different currencies are hashed from
    // different bytes.
    cell_t copy = *c;
    copy.header = type::money | (c->header & cell::money_sign_flag);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c);
    bool zero = true;
    // Bytes 5 to 15 are the packed digits; byte 4, the currency, is not part of the zero test.
    for (int i = 5; i < 16; i++) zero = zero && bytes[i] == 0;
    if (zero) copy.header = type::money;
    return hashtab::hash_bytes(&copy, 16);
}
}  // namespace

// The arithmetic entries and absolute return nothing and leave their result in the first argument
// cell, while negate, round and random return the cell.
void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.random = random;
    row.to = to;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    row.compare = compare;
    row.absolute = absolute;
    row.add = add;
    row.divide = divide;
    row.multiply = multiply;
    row.negate = negate;
    row.remainder = remainder;
    row.round = round;
    row.subtract = subtract;
    row.even_q = even_q;
    row.odd_q = odd_q;
    row.pick = pick;
    row.hash = hash_payload;
    datatype::register_(type::money, 0, "money!", row);
}

}  // namespace money
