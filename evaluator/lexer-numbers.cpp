// Number tokens: integers (decimal and hexadecimal), floats, NaN and infinity, tuples, pairs,
// points, money, times, dates and binaries.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "datatypes/tuple.h"
#include "evaluator/lexer-internal.h"
#include "datatypes/date.h"
#include "datatypes/point.h"
#include "runtime/number-text.h"

namespace lexer {

namespace {

// Turns the text of one number-like token, the bytes [start, end), into a value on the output
// stack. A loader walks the bytes, calls throw_error on bad text, and takes a cell with alloc_slot
// once its own checks have passed, so a refused token leaves no cell behind. With load clear the
// syntax checks still run but no cell is taken. Loaders whose token closes with a byte at end
// (percent, point, binary) step run.position past it themselves. load_integer passes values too
// large for it on to load_float, and load_date collects plain fields before the date module builds
// the cell.
bool digit_q(uint8_t b) { return b >= '0' && b <= '9'; }

// Reads a signed decimal integer (apostrophes between digits) from [p, end) into v: false on
// no digits, a doubled apostrophe or a value beyond 32 bits.
bool read_int32(const uint8_t* p, const uint8_t* end, int64_t* v) {
    // Callers may pass an empty range: nothing is read then, and the missing digits make the
    // result false.
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t n = 0;
    bool any = false;
    for (; p < end; p++) {
        if (*p == '\'') {
            // Testing any first also keeps p[-1] inside the range, since a digit must already have
            // been read.
            if (!any || p[-1] == '\'') return false;
            continue;
        }
        if (!digit_q(*p)) return false;
        any = true;
        n = n * 10 + (*p - '0');
        // One bound serves both signs inside the loop: 2147483648 is kept here because it is valid
        // with a minus. Stopping at the first excess keeps n far from 64-bit overflow however long
        // the text is.
        if (n > 2147483648LL) return false;
    }
    // The positive limit is one lower, so 2147483648 fails here while -2147483648 passes.
    if (!any || (!negative && n > 2147483647LL)) return false;
    *v = negative ? -n : n;
    return true;
}

// The exponent adjustment shifts the decimal point while the text is converted, and type is used
// just for the error. throw_error does not return, so the caller can use *d without a test.
void check_float_text(run_t& run, const uint8_t* start, const uint8_t* end, double* d,
                      int exponent_adjust, uint32_t type) {
    if (!float_text_ok(start, end) || !text_to_double(start, end, exponent_adjust, d))
        throw_error(run, start, end, type);
}

}  // namespace

void load_integer(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    const uint8_t* p = start;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // A sign with nothing after it is reported as a bad pair!, not as a bad integer!.
    if (p >= end) throw_error(run, start, end, type::pair);
    // The sign does not count towards the ten digits that always fit.
    uint32_t digits = 0;
    int64_t value = 0;
    for (const uint8_t* q = p; q < end; q++) {
        if (*q == '\'') {
            // Rejects a leading or doubled apostrophe: 1'000 is 1000, while 1''000 is an error.
            if (q[-1] == '\'' || q == p) throw_error(run, start, end, type::integer);
            continue;
        }
        // Only a path segment such as +-5 brings anything else here.
        if (!digit_q(*q)) throw_error(run, start, end, type::integer);
        digits++;
        value = value * 10 + (*q - '0');
        // Clamping stops long digit runs from overflowing value. Once above the limit it stays
        // there: the next digit makes at least 21474836490, which is clamped again.
        if (value > 2147483648LL) value = 2147483649LL;  // stays beyond the range
    }
    (void)flags;
    // Leading zeros count as digits, so 00000000001 (eleven digits) becomes a float although its
    // value is 1. With ten digits the sign decides: -2147483648 stays an integer, 2147483648 does
    // not.
    if (digits > 10 || value > (negative ? 2147483648LL : 2147483647LL)) {
        // Too large for integer!: the token is a float.
        run.token_type = type::float_;
        // The whole text is read again from start, sign included, so nothing of the clamped value
        // reaches the float. token_type is changed first so that the run already names the new
        // type.
        load_float(run, start, end, flags, load);
        return;
    }
    // The negation is done in 64 bits, as 2147483648 has no positive 32-bit form.
    if (load) make_integer(alloc_slot(run), static_cast<int32_t>(negative ? -value : value));
}

// Here end lies after the closing h, which belongs to the token. One to eight characters before it
// get past the first test, and the second narrows that to two to eight.
void load_hex(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    const uint8_t* last = end - 1;  // the `h`
    const long n = last - start;
    // A single non-digit before the h, as in Ah, is reported as a word! error; a single digit, as
    // in 5h, falls to the next line and is reported as integer!.
    if (n == 1 && !digit_q(*start)) throw_error(run, start, end, type::word);
    if (n < 2 || n > 8) throw_error(run, start, end, type::integer);
    uint32_t v = 0;
    for (const uint8_t* p = start; p < last; p++) {
        uint8_t b = *p;
        uint32_t d;
        if (digit_q(b)) d = b - '0';
        else if (b >= 'A' && b <= 'F') d = b - 'A' + 10;
        else if (b >= 'a' && b <= 'f') d = b - 'a' + 10;
        else throw_error(run, start, end, type::integer);
        // Eight digits fill exactly 32 bits, so v cannot overflow.
        v = v * 16 + d;
    }
    run.position = end;
    // The bits are kept as they are and read as signed: 7FFFFFFFh is 2147483647 and FFFFFFFFh is
    // -1.
    if (load) make_integer(alloc_slot(run), static_cast<int32_t>(v));
}

void load_float(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    double d = 0;
    check_float_text(run, start, end, &d, 0, type::float_);
    if (load) make_float(alloc_slot(run), d);
}

void load_percent(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    double d = 0;
    // The adjustment of -2 divides by 100 as part of the conversion, so 50% is stored as 0.5
    // without a separate rounding step.
    check_float_text(run, start, end, &d, -2, type::percent);
    // end points at the percent sign, which is not part of the number text but must be consumed
    // with it.
    run.position = end + 1;
    if (load) make_float(alloc_slot(run), d, type::percent);
}

// 1.#NaN, 1.#INF and -1.#INF, in any letter case; anything else is an invalid float!.
double special_float(run_t& run, const uint8_t* start, const uint8_t* end) {
    const uint8_t* p = start;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Compares the text after the sign with a name, folding both sides to upper case. Reaching end
    // early fails before a byte is read there.
    auto is = [&](const char* text) {
        const uint8_t* q = p;
        for (; *text; text++, q++) {
            if (q >= end) return false;
            uint8_t a = *q >= 'a' && *q <= 'z' ? *q - 32 : *q;
            uint8_t b = *text >= 'a' && *text <= 'z' ? *text - 32 : *text;
            if (a != b) return false;
        }
        // Without this test a longer text that merely begins with the name would match.
        return q == end;
    };
    double d;
    // A sign before NaN is accepted and has no effect; for INF it selects the infinity.
    if (is("1.#NaN")) d = std::numeric_limits<double>::quiet_NaN();
    else if (is("1.#INF")) d = negative ? -INFINITY : INFINITY;
    else throw_error(run, start, end, type::float_);
    return d;
}

void load_nan(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    double d = special_float(run, start, end);
    if (load) make_float(alloc_slot(run), d);
}

void load_tuple(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    // Counts dots plus one: 1.2.3 ends the loop with components 3, two items stored and the last
    // value, 3, still in value.
    int components = 1;
    int value = 0;
    bool any = false;
    int32_t items[13] = {};
    for (const uint8_t* p = start; p < end; p++) {
        if (*p == '.') {
            // Catches a leading dot and two dots in a row, where no digit came before this dot.
            if (!any) throw_error(run, start, end, type::tuple);
            // Extra components are still counted but not stored, so the length check after the
            // loop sees the true count while the array stays in bounds.
            if (components <= 12) items[components - 1] = value;
            components++;
            value = 0;
            any = false;
        } else {
            // The automaton lets letters into some tuple tokens (1E5.3).
            if (!digit_q(*p)) throw_error(run, start, end, type::tuple);
            value = value * 10 + (*p - '0');
            any = true;
            // Checking after each digit keeps value at 2559 or less before the error, so a long
            // digit run cannot overflow it.
            if (value > 255) throw_error(run, start, end, type::tuple);
        }
    }
    if (components > 12 + (any ? 0 : 1)) throw_error(run, start, end, type::tuple);
    if (!load) return;
    // A trailing dot ends the text with a zero component: 1.2. is 1.2.0.
    if (components <= 12) items[components - 1] = value;
    *out(alloc_slot(run)) = tuple::of_components(items, components);
}

void load_pair(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    // The flags cover the bytes of the token, so a decimal point in either component is refused
    // before the text is split.
    if (flags & f_dot) throw_error(run, start, end, type::pair);
    const uint8_t* x = start;
    while (x < end && *x != 'x' && *x != 'X') x++;
    // The order of the tests below matters: x must be known to lie before end before x + 1 is read
    // as the start of the second component. 10x-5 splits into 10 and -5.
    int64_t a, b;
    // A component beyond 32 bits is an error, not a silent 0.
    if (!read_int32(start, x, &a) || x >= end || !read_int32(x + 1, end, &b))
        throw_error(run, start, end, type::pair);
    if (load) {
        *out(alloc_slot(run)) = cell::pair(static_cast<int32_t>(a), static_cast<int32_t>(b));
    }
}

void load_point(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    // start: after the `(`; end: the `)`.
    run.start_state = st_normal;
    // Set before the coordinates are checked, so the run already stands after the closing
    // parenthesis when an error is thrown.
    run.position = end + 1;
    int count = 0;
    float coords[3] = {0, 0, 0};
    const uint8_t* p = start;
    // One turn reads one coordinate and the comma after it. Blanks are allowed around a
    // coordinate, but two numbers with just a blank between them are an error.
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        const uint8_t* c = p;
        while (p < end && *p != ',' && *p != ' ' && *p != '\t') p++;
        // An empty coordinate, as in (1,,2) or (1,2,). The error range is widened by one byte at
        // each side to take in the parentheses.
        if (p == c) throw_error(run, start - 1, end + 1, count < 2 ? type::point2D : type::point3D);
        bool special = false;
        // A # marks the special numbers such as 1.#INF, which the plain float check is not used
        // for.
        for (const uint8_t* q = c; q < p; q++) special |= *q == '#';
        double d;
        if (special) d = special_float(run, c, p);
        else check_float_text(run, c, p, &d, 0, type::float_);
        // Coordinates are stored in single precision, so a double loses digits here.
        if (count < 3) coords[count] = static_cast<float>(d);
        count++;
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        if (p >= end) break;
        // The loop reaches this line with count 3 when text follows a third coordinate, so a
        // fourth one is refused before it is read.
        if (*p != ',' || count == 3) throw_error(run, start - 1, end + 1, count < 2 ? type::point2D : type::point3D);
        p++;
    }
    if (count < 2) throw_error(run, start - 1, end + 1, type::point2D);
    // alloc_slot takes the new-line flag from line_delta, so the value saved for the point must be
    // put back before the cell is taken.
    run.line_delta = run.point_line_delta;
    // Two coordinates make a point2D and three a point3D. The type depends on the count, so it can
    // be set only after the loop.
    run.token_type = count == 2 ? type::point2D : type::point3D;
    if (load)
        point::make_at(out(alloc_slot(run)), static_cast<uint32_t>(run.token_type), coords[0],
                       coords[1], coords[2]);
}

void load_money(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    // Throws and does not return, so the code after each call can rely on the tested condition.
    auto bad = [&] { throw_error(run, start, end, type::money); };
    const uint8_t* p = start;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') p++;
    const uint8_t* code = p;
    const uint8_t* dollar = p;
    while (dollar < end && *dollar != '$') dollar++;
    // The currency code is absent or exactly three letters: $10 and USD$10 pass, US$10 does not.
    if (dollar >= end || (dollar - p != 0 && dollar - p != 3)) bad();
    for (const uint8_t* c = p; c < dollar; c++)
        if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'))) bad();
    p = dollar + 1;
    const uint8_t* digits = p;
    // The text after the dollar sign must start with a digit, which also makes p[-1] in the loop
    // below a byte of this token.
    if (p >= end || !digit_q(*p)) bad();
    int significant = 0;
    for (; p < end && (digit_q(*p) || *p == '\''); p++) {
        if (*p == '\'') {
            // An apostrophe must stand between two digits: $1'000 passes, while $1'.5 and a
            // trailing apostrophe fail.
            if (p[-1] == '\'' || p + 1 >= end || !digit_q(p[1])) bad();
            continue;
        }
        // Leading zeros are not significant: 000123 counts as 3, and 0 counts as none.
        if (significant > 0 || *p != '0') significant++;
    }
    if (significant > 17) bad();
    const uint8_t* point = nullptr;
    if (p < end && (*p == '.' || *p == ',')) {
        point = p++;
        const uint8_t* fraction = p;
        while (p < end && digit_q(*p)) p++;
        // A point or comma needs one to five digits after it.
        if (p - fraction < 1 || p - fraction > 5) bad();
    }
    if (p != end) bad();
    if (!load) return;
    // The currency is looked up here, so an unknown code is found when loading and not when just
    // checking. make_money takes no cell on failure, so the throw leaves the stack as it was.
    if (!make_money(run, negative, dollar == code ? nullptr : code, digits, point, end))
        bad();
}

void load_time(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    auto bad = [&] { throw_error(run, start, end, type::time); };
    if (flags & f_exponent) bad();
    const uint8_t* p = start;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Digits with apostrophes; false when there are none or the number overflows.
    int64_t n = 0;
    // Leaves its result in n and the cursor on the first byte it did not use. Apostrophes are
    // accepted just for the first number, after at least one digit.
    auto number = [&](bool apostrophes) {
        n = 0;
        bool any = false;
        for (; p < end; p++) {
            if (apostrophes && *p == '\'' && any) continue;
            if (!digit_q(*p)) break;
            any = true;
            n = n * 10 + (*p - '0');
            // Tested per digit, so n stays far below 64-bit overflow.
            if (n > 2147483647LL) return false;
        }
        return any;
    };
    // The fraction after a point or comma, as the float text of "0.<digits>".
    auto fraction = [&] {
        const uint8_t* f = p;
        while (p < end && digit_q(*p)) p++;
        double d = 0;
        // No digits after the point give 0, so 1:02:03. reads as 1:02:03.
        if (p - f > 0) {
            std::string text = "0." + std::string(reinterpret_cast<const char*>(f), p - f);
            d = std::strtod(text.c_str(), nullptr);
        }
        return d;
    };
    if (!number(true) || p >= end || *p != ':') bad();
    double hours = static_cast<double>(n), minutes = 0, seconds = 0;
    p++;
    if (!number(false)) bad();
    minutes = static_cast<double>(n);
    if (p < end && *p == ':') {
        p++;
        if (!number(false)) bad();
        seconds = static_cast<double>(n);
        if (p < end && (*p == '.' || *p == ',')) {
            p++;
            seconds += fraction();
        }
    } else if (p < end && (*p == '.' || *p == ',')) {
        // h:m.f reads as minutes and seconds: 1:30.5 is 1 minute 30.5 seconds.
        p++;
        // Unlike the form with seconds, this one needs a digit after the point: 1:30. is an error.
        if (p >= end || !digit_q(*p)) bad();
        // Until here the two numbers were taken as hours and minutes, so each moves down one unit.
        // Minutes must be read into seconds before being overwritten: 1:30.5 gives 90.5 seconds.
        seconds = minutes + fraction();
        minutes = hours;
        hours = 0;
    }
    if (p != end) bad();
    // Fields have no upper limit of 59, so 0:90 is 5400 seconds. The sign is applied to the sum,
    // which keeps it when hours are zero: -0:30 is -1800.
    double total = hours * 3600 + minutes * 60 + seconds;
    if (load) make_float(alloc_slot(run), negative ? -total : total, type::time);
}

namespace {

// The date syntax, read into fields the date module builds the value from.
struct date_reader_t {
    // The shared cursor. The reading helpers move it forward and do not restore it on failure, so
    // after a failed read the date is given up and no other form is tried.
    const uint8_t* p;
    const uint8_t* end;
    bool at(char c) const { return p < end && *p == c; }
    // 1 to max digits (exactly `exact` when given); -1 when there are none.
    int digits(int max, int exact = 0) {
        int n = 0, count = 0;
        while (p < end && digit_q(*p) && count < max) n = n * 10 + (*p++ - '0'), count++;
        // Stopping at max leaves further digits unread: digits(4) on 20240315 returns 2024 with
        // 0315 still ahead, which is how load_date recognises the basic form.
        if (count == 0 || (exact && count != exact)) return -1;
        return n;
    }
};

// The defaults describe a date without a time: midnight, zone zero, and given false to tell that
// apart from a written 0:00.
struct time_fields_t {
    bool given = false;
    double time = 0;  // local seconds of the day
    int zone_hours = 0, zone_minutes = 0;
};

bool leap_q(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Seconds with an optional fraction after a point: [p, end) from the first digit.
double read_seconds(date_reader_t& r, int whole) {
    double s = whole;
    if (r.at('.')) {
        r.p++;
        const uint8_t* f = r.p;
        while (r.p < r.end && digit_q(*r.p)) r.p++;
        if (r.p > f) {
            std::string text = "0." + std::string(reinterpret_cast<const char*>(f), r.p - f);
            s += std::strtod(text.c_str(), nullptr);
        }
    }
    return s;
}

// Reads Z, a signed offset or nothing; nothing is a success with zone zero. The basic form needs
// two hour digits and accepts no colon, while the other takes +5, +5:30 and +0530 alike.
bool read_zone(date_reader_t& r, time_fields_t& t, bool basic) {
    if (r.at('Z')) {
        r.p++;
    } else if (r.at('+') || r.at('-')) {
        bool west = *r.p++ == '-';
        int zh = r.digits(2, basic ? 2 : 0);
        if (zh < 0 || zh > 15) return false;
        int zm = 0;
        if (!basic && r.at(':')) r.p++;
        // Minutes may be left out at the end of the text; anything that follows the hours must be
        // minutes.
        if (r.p < r.end) {
            zm = r.digits(2);
            if (zm < 0 || zm > 59) return false;
        }
        t.zone_hours = west ? -zh : zh;
        t.zone_minutes = zm;
        // Zero hours cannot carry a minus, so it moves to the minutes: -0:30 becomes 0 and -30,
        // whereas -5:30 becomes -5 and 30.
        if (west && zh == 0) t.zone_hours = 0, t.zone_minutes = -zm;
    }
    return true;
}

bool read_time_part(date_reader_t& r, time_fields_t& t) {
    int h = r.digits(2);
    // Hours stop at 23, and the colon is required, so an hour alone is not a time.
    if (h < 0 || h > 23 || !r.at(':')) return false;
    r.p++;
    int m = r.digits(2);
    if (m < 0 || m > 59) return false;
    double sec = 0;
    if (r.at(':')) {
        r.p++;
        int whole = r.digits(2);
        if (whole < 0 || whole > 59) return false;
        sec = read_seconds(r, whole);
    }
    t.given = true;
    t.time = h * 3600.0 + m * 60.0 + sec;
    // Text after the zone is not checked here; the callers test that the cursor reached the end.
    return read_zone(r, t, false);
}

// The new cell is the last one on the stack afterwards, which load_date uses to find it at
// run.tail - 1.
void build_date(run_t& run, int year, int month, int day, const time_fields_t& t) {
    date::make_at_fields(out(alloc_slot(run)), year, month, day, t.time, t.zone_hours,
                         t.zone_minutes, t.given);
}

}  // namespace

// Reads the first number, then picks the form by what follows it: another digit for the basic
// form, -W for a week date, a dash and exactly three digits for an ordinal date, otherwise three
// parts. The week and ordinal forms finish on their own; the other two share the range check at
// the end.
void load_date(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    static const char* months[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};
    // February has 29 here; the check at the end removes that day in common years.
    static const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    auto bad = [&] { throw_error(run, start, end, type::date); };
    date_reader_t r{start, end};
    time_fields_t tf;
    bool negative = r.at('-');
    if (negative) r.p++;
    const uint8_t* first_at = r.p;
    int first = r.digits(4);
    if (first < 0) bad();
    // Kept because the value alone does not tell 0020 from 20, and the week form needs four
    // digits.
    const int first_digits = static_cast<int>(r.p - first_at);
    int year, month, day;
    if (r.p < end && digit_q(*r.p)) {
        // Basic ISO form: YYYYMMDDThhmm...
        year = negative ? -first : first;
        month = r.digits(2, 2);
        day = r.digits(2, 2);
        // The basic form needs a time: eight digits without a T are refused.
        if (month < 0 || day < 0 || !r.at('T')) bad();
        r.p++;
        int h = r.digits(2, 2), m = r.digits(2, 2);
        if (h < 0 || h > 23 || m < 0 || m > 59) bad();
        double sec = 0;
        if (r.p < end && digit_q(*r.p)) {
            int whole = r.digits(2, 2);
            if (whole < 0 || whole > 59) bad();
            sec = read_seconds(r, whole);
        }
        tf.given = true;
        tf.time = h * 3600.0 + m * 60.0 + sec;
        if (!read_zone(r, tf, true)) bad();
    } else if (r.at('-') && first_digits == 4 && r.p + 1 < end && r.p[1] == 'W') {
        // ISO week date: YYYY-Www[-D]
        r.p += 2;
        int week = r.digits(2, 2);
        if (week < 1 || week > 53) bad();
        int wd = 1;
        if (r.at('-')) {
            r.p++;
            wd = r.digits(1, 1);
            if (wd < 1 || wd > 7) bad();
        }
        // The comma operator steps over the separator before the time is read, and just when one
        // is there.
        if ((r.at('/') || r.at('T')) && (r.p++, !read_time_part(r, tf))) bad();
        if (r.p != end) bad();
        if (load) {
            // Starts from 1 January of the year, then lets the date module move the date, first by
            // week and then by weekday. A missing weekday counts as 1.
            build_date(run, negative ? -first : first, 1, 1, tf);
            cell_t* c = out(run.tail - 1);
            cell_t w = cell::integer(week), d = cell::integer(wd);
            date::set_field(c, 14, &w);
            date::set_field(c, 10, &d);
        }
        return;
    } else if (r.at('-') && r.p + 4 <= end && digit_q(r.p[1]) && digit_q(r.p[2]) &&
               digit_q(r.p[3]) && (r.p + 4 == end || !digit_q(r.p[4]))) {
        // Ordinal date: YYYY-DDD
        r.p++;
        int yday = r.digits(3, 3);
        // The sign of the year does not change the remainder tests, so the unsigned first is
        // enough. Day 366 passes for 2024 and fails for 2023.
        if (yday < 1 || yday > (leap_q(first) ? 366 : 365)) bad();
        if ((r.at('/') || r.at('T')) && (r.p++, !read_time_part(r, tf))) bad();
        if (r.p != end) bad();
        if (load) {
            // As with week dates, 1 January is a starting value that the day of the year then
            // replaces.
            build_date(run, negative ? -first : first, 1, 1, tf);
            cell_t yd = cell::integer(yday);
            date::set_field(out(run.tail - 1), 11, &yd);
        }
        return;
    } else {
        if (!r.at('-') && !r.at('/')) bad();
        // The separator is remembered because the second one must match: 1-2/2020 is refused.
        const uint8_t sep = *r.p++;
        if (r.p < end && digit_q(*r.p)) {
            month = r.digits(2);
        } else {
            const uint8_t* name = r.p;
            while (r.p < end && *r.p != sep) r.p++;
            const long n = r.p - name;
            month = -1;
            // Three letters are enough to tell the months apart, so the first match is the one
            // meant. Any longer prefix also works, such as sept, up to the nine letters of
            // september.
            if (n >= 3 && n <= 9) {
                for (int m = 0; m < 12 && month < 0; m++) {
                    bool match = std::strlen(months[m]) >= size_t(n);
                    // Setting bit 0x20 turns capital letters into small ones, so JAN, Jan and jan
                    // compare equal to the table.
                    for (long i = 0; i < n && match; i++)
                        match = (name[i] | 0x20) == static_cast<uint8_t>(months[m][i]);
                    if (match) month = m + 1;
                }
            }
        }
        if (month < 0 || !r.at(static_cast<char>(sep))) bad();
        r.p++;
        bool third_negative = r.at('-');
        if (third_negative) r.p++;
        const uint8_t* third_at = r.p;
        int third = r.digits(4);
        if (third < 0) bad();
        const int third_digits = static_cast<int>(r.p - third_at);
        // Decides between day first and year first. 5-3-2020 has a third part above 31 and 5-3-20
        // a first part below 100, so both start with the day; 2020-3-5 starts with the year.
        if (third_negative || third > 31 || first < 100) {
            day = first;
            year = third_negative ? -third : third;
            // Short years get a century: 49 becomes 2049 and 50 becomes 1950. The digit count
            // decides, so 0049 stays year 49.
            if (third_digits <= 2 && !third_negative) year += year < 50 ? 2000 : 1900;
        } else {
            year = negative ? -first : first;
            day = third;
            if (first_digits <= 2 && !negative) year += year < 50 ? 2000 : 1900;
        }
        if ((r.at('/') || r.at('T')) && (r.p++, !read_time_part(r, tf))) bad();
    }
    // The month range must be tested before month_days is indexed; the short circuit provides
    // that. The leap test comes last and refuses 29 February 2023.
    if (r.p != end || day < 1 || month < 1 || month > 12 || year < -9999 || year > 9999 ||
        day > month_days[month - 1] || (month == 2 && day == 29 && !leap_q(year)))
        bad();
    if (load) build_date(run, year, month, day, tf);
}

void load_binary(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    // N#{...}: end is the `}`.
    const uint8_t* brace = start;
    while (*brace != '{') brace++;
    int base = 16;
    // A bare # leaves base 16; a number before it is read as the base. At most three digits are
    // converted, and a longer prefix leaves base 0, which the next test refuses.
    if (brace - start > 1) {
        base = 0;
        if (brace - start <= 4)
            for (const uint8_t* p = start; p < brace - 1; p++) base = base * 10 + (*p - '0');
        if (base != 2 && base != 16 && base != 64) throw_error(run, brace + 1, end, type::binary);
    }
    std::string bytes;
    // An estimate to avoid regrowth, made from the text length with blanks and comments included.
    // The string still grows if needed.
    bytes.reserve(base == 16 ? (end - brace) / 2 : base == 2 ? (end - brace) / 8 : (end - brace) * 3 / 4 + 3);
    int group = 0;  // digits (or base-64 characters) of the current byte group
    // Set to 1 by the first = after two characters, so one more is accepted. Other base-64
    // characters reset it.
    int pads = 0;  // `=` still allowed after a padded group
    uint32_t acc = 0;
    for (const uint8_t* p = brace + 1; p < end; p++) {
        uint8_t b = *p;
        // A comment runs to the line feed in every base. At the end of the text the loop step
        // moves p past end, which the loop condition still handles.
        if (b == ';') {
            while (p < end && *p != '\n') p++;
            continue;
        }
        if (base == 64) {
            if (b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == ' ' || b == '\'') continue;
            if (b == '=') {
                // Padding ends a group of two characters (`==`) or three (`=`). The byte after
                // a single `=` is read like any other, never skipped unseen.
                if (group >= 2) {
                    if (group == 3) {
                        // Three characters hold 18 bits: two bytes and two spare low bits, hence
                        // the shifts by 10 and 2. The cast keeps the low 8 bits.
                        bytes += static_cast<char>(acc >> 10);
                        bytes += static_cast<char>(acc >> 2);
                    } else {
                        // Two characters hold 12 bits: one byte and four spare low bits, so QQ==
                        // yields the single byte 0x41.
                        bytes += static_cast<char>(acc >> 4);
                    }
                    pads = group == 2 ? 1 : 0;
                    group = 0;
                    acc = 0;
                } else if (group == 0 && pads > 0) {
                    pads--;
                } else {
                    // A = after one character of a group, or with no group before it, has nothing
                    // to complete. The error range starts at that byte.
                    throw_error(run, p, end, type::binary);
                }
                continue;
            }
            pads = 0;
            int v = b >= 'A' && b <= 'Z' ? b - 'A' : b >= 'a' && b <= 'z' ? b - 'a' + 26
                  : digit_q(b) ? b - '0' + 52 : b == '+' ? 62 : b == '/' ? 63 : -1;
            if (v < 0) throw_error(run, p, end, type::binary);
            acc = (acc << 6) | static_cast<uint32_t>(v);
            // Four characters of 6 bits make 24 bits, written as three bytes from the high end
            // down.
            if (++group == 4) {
                bytes += static_cast<char>(acc >> 16);
                bytes += static_cast<char>(acc >> 8);
                bytes += static_cast<char>(acc);
                group = 0;
                acc = 0;
            }
        } else {
            if (b == ' ' || b == '\t' || b == '\n' || b == '\r') continue;
            int v = -1;
            if (base == 2) {
                if (b == '0' || b == '1') v = b - '0';
            } else {
                v = digit_q(b) ? b - '0' : (b >= 'a' && b <= 'f') ? b - 'a' + 10 : (b >= 'A' && b <= 'F') ? b - 'A' + 10 : -1;
            }
            if (v < 0) throw_error(run, p, end, type::binary);
            acc = (acc << (base == 2 ? 1 : 4)) | static_cast<uint32_t>(v);
            // A byte is complete after eight binary digits or two hexadecimal ones. Blanks are
            // skipped without touching the group, so they may split a byte.
            if (++group == (base == 2 ? 8 : 2)) {
                bytes += static_cast<char>(acc);
                group = 0;
                acc = 0;
            }
        }
    }
    // An unfinished group is refused: an odd hexadecimal digit, a binary count not divisible by
    // eight, or base-64 text without its padding. An empty literal passes and gives no bytes.
    if (group != 0) throw_error(run, end, end, type::binary);
    run.position = end + 1;
    if (load) make_binary(alloc_slot(run), reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

}  // namespace lexer
