// money!: rounding to a scale and random amounts.
#include "datatypes/money.h"

#include "runtime/raise.h"
#include "runtime/random.h"
#include "runtime/stack.h"

namespace money {

namespace {

// The scale of round/to as money; its sign and currency do not count.
cell_t scale_of(const cell_t* scale) {
    switch (cell::type_of(scale)) {
        case type::money: return *scale;
        case type::integer: return from_integer(static_cast<int32_t>(scale->w2));
        case type::float_: return from_float(cell::get_float(scale), true);
        default: {
            cell_t dt = cell::datatype(cell::type_of(scale));
            fire(err::script_not_related, stack::caller_word(), &dt);
        }
    }
}

}  // namespace

cell_t* round(cell_t* value, const round_opts_t& opts) {
    u128 s = unit_scale;
    if (opts.scale) {
        cell_t scale = scale_of(opts.scale);
        s = magnitude(&scale);
    }
    u128 v = magnitude(value);
    if (v == 0 || s == 0) return value;
    u128 r = v % s;
    if (r == 0) return value;  // already a multiple: every mode keeps it
    u128 u = s - r;
    bool negative = get_sign(value);
    bool tie = 2 * r == s;
    // Away from zero or toward it; down and up are the multiples on either side of |v|.
    bool up;
    if (opts.down) up = false;
    else if (opts.floor) up = negative;
    else if (opts.ceiling) up = !negative;
    else if (tie && opts.even) up = (v / s) % 2 != 0;
    else if (tie && opts.half_down) up = false;
    else if (tie && opts.half_ceiling) up = !negative;
    else up = r >= u;
    u128 m = up ? v + u : v - r;
    if (m >= magnitude_limit) {
        cell_t dt = cell::datatype(type::money);
        fire(err::script_type_limit, &dt);
    }
    return store(value, m, negative, get_currency(value));
}

// Draws digit by digit from the most significant: while the drawn digits equal the value's,
// each is drawn from 0 to the value's digit (keeping an equal draw only when two further draws
// agree modulo 1000); once one is below, the rest are free.
cell_t* random(cell_t* value, bool seed, bool, bool) {
    if (seed) {
        random_::seed(value->w1 ^ value->w2 ^ value->w3 ^ (get_sign(value) ? 1u : 0u));
        *value = cell::unset();
        return value;
    }
    u128 v = magnitude(value);
    int digits[digit_count];
    for (int i = digit_count - 1; i >= 0; i--, v /= 10) digits[i] = static_cast<int>(v % 10);
    int first = 0;
    while (first < digit_count && digits[first] == 0) first++;
    bool free = false;
    u128 m = 0;
    for (int i = 0; i < digit_count; i++) {
        int d = digits[i];
        if (i >= first) {
            if (free) {
                d = random_::next() % 10;
            } else {
                for (;;) {
                    int x = random_::next() % (digits[i] + 1);
                    if (x < digits[i]) {
                        d = x;
                        free = true;
                        break;
                    }
                    if (random_::next() % 1000 == random_::next() % 1000) break;
                }
            }
        }
        m = m * 10 + static_cast<u128>(d);
    }
    return store(value, m, get_sign(value), get_currency(value));
}

}  // namespace money
