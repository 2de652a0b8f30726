// money!: the packed digits, conversions to and from numbers and text, and the arithmetic.
// Every operation unpacks the 22 BCD digits into a binary magnitude in units of 0.00001,
// computes exactly on unsigned __int128 and packs the result again.
#include <charconv>
#include <cmath>
#include <cstring>

#include "datatypes/money.h"
#include "datatypes/string.h"
#include "runtime/raise.h"
#include "runtime/float-text.h"

namespace money {

namespace {

// An amount has 22 digits, split as the top 6 and the low 16, so 10^16 is the weight of the high
// part. The low part then fills one 64-bit word of BCD.
constexpr uint64_t ten16 = 10000000000000000ull;
constexpr uint64_t five16 = 152587890625ull;  // 5^16: 10^16 = 2^16 * 5^16

[[noreturn]] void overflow() {
    cell_t dt = cell::datatype(type::money);
    fire(err::script_type_limit, &dt);
}

// 16 BCD digits (the most significant in the top nibble) to binary: each step merges
// neighbouring lanes, hi * 2^k + lo becoming hi * 10^n + lo.
uint64_t bcd_to_binary(uint64_t x) {
    // Each pair of digits holds hi * 16 + lo; taking away hi * 6 leaves hi * 10 + lo. For 0x42
    // that is 66 - 24 = 42. The later steps do the same with 256 - 100, 65536 - 10^4 and 2^32 -
    // 10^8, and need this order because each works on the lanes the previous one merged.
    x -= ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) * 6;
    x -= ((x >> 8) & 0x00FF00FF00FF00FFull) * 156;
    x -= ((x >> 16) & 0x0000FFFF0000FFFFull) * 55536;
    x -= (x >> 32) * 4194967296ull;
    return x;
}

// The four BCD digits of every number below 10^4.
struct bcd4_table_t {
    uint16_t v[10000];
    constexpr bcd4_table_t() : v() {
        // The entry for 1234 is 0x1234.
        for (int i = 0; i < 10000; i++)
            v[i] = static_cast<uint16_t>((i / 1000) << 12 | (i / 100 % 10) << 8 | (i / 10 % 10) << 4 | i % 10);
    }
};
constexpr bcd4_table_t bcd4;

// A value below 10^16 as 16 BCD digits.
uint64_t binary_to_bcd(uint64_t v) {
    // Both halves must stay below 10^8 so that every quotient and remainder is a valid table
    // index; this is why v has to be below 10^16.
    uint32_t a = static_cast<uint32_t>(v / 100000000), b = static_cast<uint32_t>(v % 100000000);
    return static_cast<uint64_t>(bcd4.v[a / 10000]) << 48 | static_cast<uint64_t>(bcd4.v[a % 10000]) << 32 |
           static_cast<uint64_t>(bcd4.v[b / 10000]) << 16 | bcd4.v[b % 10000];
}

bool nibbles_ok(uint64_t x) {
    // A nibble above 9 has bit 3 set together with bit 1 or bit 2.
    uint64_t b3 = x & 0x8888888888888888ull;
    uint64_t b12 = (x & 0x6666666666666666ull);
    // The shifts bring bits 2 and 1 up to bit 3. 0xA (1010) has bits 3 and 1 and is caught; 9
    // (1001) passes. Bits that spill into a neighbouring nibble never land on its bit 3.
    return (b3 & ((b12 << 1) | (b12 << 2))) == 0;
}

// The digits are stored most significant first, so the bytes are swapped on load; memcpy allows
// any alignment.
uint64_t load_be64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The integer part's decimal digits, most significant first; returns the count (0 for 0).
int integer_text(uint64_t n, char* out) {
    char tmp[24];
    int k = 0;
    // Zero gives no digits at all and no terminator is written, so callers add the "0" themselves.
    while (n) {
        tmp[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    for (int i = 0; i < k; i++) out[i] = tmp[k - 1 - i];
    return k;
}

}  // namespace

// ---- the cell ------------------------------------------------------------------------------

u128 magnitude(const cell_t* c) {
    const uint8_t* d = digits(c);
    uint64_t hi = static_cast<uint64_t>(d[0]) << 16 | static_cast<uint64_t>(d[1]) << 8 | d[2];
    uint64_t lo = load_be64(d + 3);
    return static_cast<u128>(bcd_to_binary(hi)) * ten16 + bcd_to_binary(lo);
}

// The shift leaves out the low byte of w1, which holds the currency: a zero amount with a currency
// is still zero.
bool zero_q(const cell_t* c) { return (c->w1 >> 8) == 0 && c->w2 == 0 && c->w3 == 0; }

int sign_of(const cell_t* c) {
    if (zero_q(c)) return 0;
    return get_sign(c) ? -1 : 1;
}

// The magnitude must be below the limit before this call, since only 22 digits are kept and
// nothing is checked here. The old header is read for its new-line flag, so c must already be a
// valid cell.
cell_t* store(cell_t* c, u128 m, bool negative, uint32_t currency) {
    // Dividing by 2^16 and then by 5^16 gives the same quotient as dividing by 10^16, but the
    // second step is a plain 64-bit division.
    uint64_t hi = static_cast<uint64_t>(m >> 16) / five16;
    uint64_t lo = static_cast<uint64_t>(m - static_cast<u128>(hi) * ten16);
    uint64_t hi_bcd = binary_to_bcd(hi), lo_bcd = __builtin_bswap64(binary_to_bcd(lo));
    c->header = type::money | (c->header & cell::new_line_flag) |
                (negative && m ? cell::money_sign_flag : 0);
    uint8_t* d = digits(c);
    d[-1] = static_cast<uint8_t>(currency);
    d[0] = static_cast<uint8_t>(hi_bcd >> 16);
    d[1] = static_cast<uint8_t>(hi_bcd >> 8);
    d[2] = static_cast<uint8_t>(hi_bcd);
    std::memcpy(d + 3, &lo_bcd, 8);
    return c;
}

// Both digit parts are checked before anything is written, so a nullptr result leaves c as it was.
cell_t* make_at(cell_t* c, bool negative, uint32_t currency, const uint8_t* digit_bytes) {
    uint64_t hi = static_cast<uint64_t>(digit_bytes[0]) << 16 |
                  static_cast<uint64_t>(digit_bytes[1]) << 8 | digit_bytes[2];
    uint64_t lo = load_be64(digit_bytes + 3);
    if (!nibbles_ok(hi) || !nibbles_ok(lo)) return nullptr;
    c->header = type::money | (c->header & cell::new_line_flag);
    std::memcpy(digits(c), digit_bytes, 11);
    c->w1 = (c->w1 & ~0xFFu) | (currency & 0xFF);
    // The sign goes last because zero_q reads the digits just copied; a zero never carries the
    // sign flag.
    if (negative && !zero_q(c)) c->header |= cell::money_sign_flag;
    return c;
}

// ---- conversions ---------------------------------------------------------------------------

bool make_at_digits(cell_t* c, bool negative, const uint8_t* currency, const uint8_t* text,
                    const uint8_t* point, const uint8_t* end) {
    uint32_t index = 0;
    if (currency) {
        int32_t i = currency_index_text(currency);
        if (i < 0) return false;
        index = static_cast<uint32_t>(i);
    }
    const uint8_t* int_end = point ? point : end;
    uint64_t whole = 0;
    int significant = 0;
    for (const uint8_t* p = text; p < int_end; p++) {
        if (*p < '0' || *p > '9') continue;  // apostrophes
        // Leading zeros don't count towards the limit, so 000123 uses three digits.
        if (significant == 0 && *p == '0') continue;
        if (++significant > integer_digits) return false;
        whole = whole * 10 + (*p - '0');
    }
    uint64_t fraction = 0;
    int places = 0;
    if (point)
        for (const uint8_t* p = point + 1; p < end && places < decimal_places; p++, places++)
            fraction = fraction * 10 + (*p - '0');
    // Pads to the full number of places: "1.5" gives 5, then 50000, and is stored as 150000 units.
    // Digits past the last place are dropped without rounding.
    for (; places < decimal_places; places++) fraction *= 10;
    store(c, static_cast<u128>(whole) * unit_scale + fraction, negative, index);
    return true;
}

cell_t from_integer(int32_t n) {
    cell_t c = cell::none();
    // Widening before negating keeps -2147483648 valid; its magnitude does not fit in int32_t.
    uint64_t a = n < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(n)) : static_cast<uint64_t>(n);
    store(&c, static_cast<u128>(a) * unit_scale, n < 0, 0);
    return c;
}

// The fraction is cut off towards zero, so -1.99 gives -1. The negative limit is one larger, as in
// int32_t itself.
int32_t to_integer(const cell_t* c) {
    uint64_t whole = static_cast<uint64_t>(magnitude(c) / unit_scale);
    bool negative = sign_of(c) < 0;
    if (whole > (negative ? 2147483648ull : 2147483647ull)) {
        cell_t dt = cell::datatype(type::integer);
        fire(err::script_type_limit, &dt);
    }
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(whole) : static_cast<int64_t>(whole));
}

bool float_fits_q(double d) {
    double a = std::fabs(d);
    // Nonzero values below one unit are refused, so they don't silently become zero.
    return a < 1e17 && (a == 0 || a >= 1e-5);  // false for NaN and the infinities
}

cell_t from_float(double d, bool strict) {
    auto refuse = [d]() {
        cell_t dt = cell::datatype(type::money), f = cell::float_(d);
        fire(err::script_bad_make_arg, &dt, &f);
    };
    if (!float_fits_q(d)) refuse();
    cell_t c = cell::none();
    if (d == 0) return *store(&c, 0, false, 0);
    // The shortest digits that read back as d: d = 0.d1d2..dn x 10^point.
    float_text::digits_t t = float_text::to_digits(d, 0, false);
    const char* p = t.text + t.sign;
    // For 12.5 the point is 2, so keep is 7 and the digits 125 are padded to 1250000 units. With
    // strict, 0.123456 is refused for having six digits where five are kept; otherwise it is cut
    // to 0.12345.
    int keep = t.point + decimal_places;  // digits down to the fifth place; at least 1 here
    if (strict && t.count > keep) refuse();
    u128 m = 0;
    for (int i = 0; i < keep; i++) m = m * 10 + (i < t.count ? p[i] - '0' : 0);
    return *store(&c, m, d < 0, 0);
}

double to_float(const cell_t* c) {
    u128 m = magnitude(c);
    if (m == 0) return 0.0;
    // Going through decimal text rounds once; converting m to double and then dividing could round
    // twice.
    char buf[40];
    int n = integer_text(static_cast<uint64_t>(m / unit_scale), buf);
    if (n == 0) buf[n++] = '0';
    uint64_t f = static_cast<uint64_t>(m % unit_scale);
    buf[n++] = '.';
    for (int i = decimal_places - 1; i >= 0; i--, f /= 10) buf[n + i] = static_cast<char>('0' + f % 10);
    n += decimal_places;
    double d = 0;
    std::from_chars(buf, buf + n, d);  // at most 23 digits: always a number, correctly rounded
    return get_sign(c) ? -d : d;
}

// The longest result is 43 bytes with its terminator: sign, 12 code bytes, "$", 17 digits with 5
// apostrophes, point and 5 places. The buffer must hold that. Fewer places cut the amount without
// rounding, so 1.999 at two places shows 1.99.
int to_text(const cell_t* c, char* buf, int places, bool grouped) {
    u128 m = magnitude(c);
    int n = 0;
    if (get_sign(c) && m) buf[n++] = '-';
    if (const char* code = currency_code(get_currency(c))) {
        for (int i = 0; code[i] && i < 12; i++) buf[n++] = code[i];
    }
    buf[n++] = '$';
    char whole[24];
    int k = integer_text(static_cast<uint64_t>(m / unit_scale), whole);
    if (k == 0) whole[k++] = '0';
    for (int i = 0; i < k; i++) {
        // With four digits, i = 1 leaves three to go, giving 1'234; i > 0 prevents a leading
        // apostrophe.
        if (grouped && i > 0 && (k - i) % 3 == 0) buf[n++] = '\'';
        buf[n++] = whole[i];
    }
    if (places > decimal_places) places = decimal_places;
    if (places > 0) {
        uint64_t f = static_cast<uint64_t>(m % unit_scale);
        char frac[decimal_places];
        for (int i = decimal_places - 1; i >= 0; i--, f /= 10) frac[i] = static_cast<char>('0' + f % 10);
        buf[n++] = '.';
        for (int i = 0; i < places; i++) buf[n++] = frac[i];
    }
    buf[n] = 0;
    return n;
}

int serialize(const cell_t* c, cell_t* buffer, int part, int places, bool grouped) {
    char text[48];
    int n = to_text(c, text, places, grouped);
    string::append_utf8(buffer, std::string_view(text, static_cast<size_t>(n)));
    int chars = 0;
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes.
    for (int i = 0; i < n; i++) chars += (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80;
    return part - chars;
}

// ---- arithmetic ----------------------------------------------------------------------------

int compare_amounts(const cell_t* a, const cell_t* b) {
    int sa = sign_of(a), sb = sign_of(b);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    u128 x = magnitude(a), y = magnitude(b);
    int r = x < y ? -1 : x > y ? 1 : 0;
    // Between two negatives the larger magnitude is the smaller amount: -5 sorts before -3.
    return sa < 0 ? -r : r;
}

// The result replaces a and keeps a's currency; b's currency is not looked at.
void do_op(cell_t* a, const cell_t* b, int code) {
    u128 x = magnitude(a), y = magnitude(b);
    bool na = get_sign(a) && x, nb = get_sign(b) && y;
    u128 m;
    bool negative;
    switch (code) {
        case 0: case 1: {
            // Subtraction is addition with b's sign flipped: 2 - 5 has differing signs, so the
            // magnitudes are subtracted and the larger one's sign wins, giving -3.
            if (code == 1) nb = !nb;
            if (na == nb) {
                m = x + y;
                negative = na;
            } else {
                m = x >= y ? x - y : y - x;
                negative = x >= y ? na : nb;
            }
            break;
        }
        case 2: {
            // The exact product; it can reach 44 digits, beyond 128 bits only when far too big.
            u128 p;
            if (__builtin_mul_overflow(x, y, &p)) overflow();
            // Both factors are in units, so one scale is divided out: 150000 * 200000 / 100000 =
            // 300000, or 1.5 * 2 = 3. The rest is truncated.
            m = p / unit_scale;
            negative = na != nb;
            break;
        }
        case 3:
            if (y == 0) fire(err::math_zero_divide);
            // Scaling before dividing keeps the places: 1 / 3 gives 33333 units.
            m = x * unit_scale / y;  // x * 10^5 stays below 10^27
            negative = na != nb;
            break;
        case 4:
            if (y == 0) fire(err::math_zero_divide);
            m = x % y;
            // The remainder takes the sign of a: -7 and 3 give -1.
            negative = na;
            break;
        default: {
            cell_t dt = cell::datatype(type::money);
            fire(err::script_invalid_type, &dt);
        }
    }
    // This must come before store, which would drop the excess digits; on an error a is still
    // unchanged.
    if (m >= magnitude_limit) overflow();
    store(a, m, negative, get_currency(a));
}

}  // namespace money
