// date!: make and to, arithmetic, comparison, fields by path and pick, random dates, text form.
#include <cmath>
#include <cstdio>
#include <string>

#include "datatypes/block.h"
#include "datatypes/date.h"
#include "datatypes/float.h"
#include "datatypes/object.h"
#include "datatypes/set-ops.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/time.h"
#include "datatypes/integer.h"
#include "datatypes/words.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/random.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace date {

namespace {

// Does not return, so the code after a failed check can rely on the check having held.
[[noreturn]] void bad_to_arg(const cell_t* spec) {
    cell_t dt = cell::datatype(type::date);
    cell_t s = *spec;
    fire(err::script_bad_to_arg, &dt, &s);
}

// The block forms: day month year (or year month day), then a time! or hours [minutes
// [seconds]], then a zone as hours [minutes] or a time!.
cell_t make_core(cell_t* spec, bool strict) {
    int32_t n = block::ts_length_q(spec);
    cell_t* at = block::ts_head(spec);
    // state says which value may come next. 0-2 take the three date numbers, 3 a time! or the
    // hours, 8 the minutes, 9 the seconds. 4 and 10 take the zone, as a time! (to 5 or 11) or as
    // hours with optional minutes (6 to 7, 12 to 13). The spec may end in any state from 3 on.
    // After hours given as a number, a zone is accepted only once minutes and seconds were given
    // too.
    int state = 0;
    int64_t first = 0, month = 0, third = 0, hours = 0, minutes = 0, zone_h = 0, zone_m = 0;
    double seconds = 0, time_value = 0;
    bool have_hours = false, have_minutes = false, have_time = false;
    for (int32_t i = 0; i < n; i++) {
        const cell_t* v = at + i;
        uint32_t t = cell::type_of(v);
        int64_t iv = t == type::integer ? static_cast<int32_t>(v->w2) : 0;
        int next = -1;
        if (t == type::integer) {
            switch (state) {
                case 0: first = iv; next = 1; break;
                case 1: month = iv; next = 2; break;
                case 2: third = iv; next = 3; break;
                case 3: hours = iv; have_hours = true; next = 8; break;
                case 4: zone_h = iv; next = 6; break;
                case 6: zone_m = iv; next = 7; break;
                case 8: minutes = iv; have_minutes = true; next = 9; break;
                case 9: seconds = static_cast<double>(iv); next = 10; break;
                case 10: zone_h = iv; next = 12; break;
                case 12: zone_m = iv; next = 13; break;
            }
        } else if (t == type::time) {
            double s = cell::get_float(v);
            if (state == 3) {
                time_value = s;
                have_time = true;
                next = 4;
            } else if (state == 4 || state == 10) {
                zone_h = time_::get_hours(s);
                zone_m = time_::get_minutes(s);
                // A zone such as -0:30 has no hours to carry its sign, so the minutes carry it to
                // the sign test below.
                if (s < 0) zone_m = -zone_m;
                next = state == 4 ? 5 : 11;
            }
        } else if (t == type::float_ && state == 9) {
            seconds = cell::get_float(v);
            next = 10;
        }
        // next is still -1 when the value's type does not fit the state, or when a value follows a
        // finished zone (states 5, 7, 11 and 13).
        if (next < 0) bad_to_arg(spec);
        state = next;
    }
    if (n < 3) bad_to_arg(spec);
    int64_t year, day;
    // The first number is the year only when it is at least 100 and larger than the third: 2020 2
    // 1 starts with the year, while 1 2 2020 and 100 1 100 start with the day.
    if (first >= 100 && first > third) year = first, day = third;
    else day = first, year = third;
    if (zone_h < -15 || zone_h > 15) bad_to_arg(spec);
    uint32_t zone = 0;
    if (zone_h != 0 || zone_m != 0) {
        // Zone layout: quarter hours in bits 0-1, hours in bits 2-5, sign in bit 6. 5:30 gives 5
        // << 2 | 2 = 22, and -5:30 gives 22 | 0x40 = 86. Minutes are cut to a quarter, so 20
        // counts as 15.
        zone = ((static_cast<uint32_t>(std::llabs(zone_h)) << 2) & 0x3F) |
               (static_cast<uint32_t>(std::llabs(zone_m) / 15) & 3);
        if (zone_h < 0 || zone_m < 0) zone |= 0x40;
    }
    double t = have_time ? time_value
                         : static_cast<double>(hours) * 3600 + static_cast<double>(minutes) * 60 + seconds;
    // Month and day carry as the fields do.
    if (year < -16384 || year > 16383 || month < -100000 || month > 100000 || day < -10000000 ||
        day > 10000000)
        bad_to_arg(spec);
    cell_t r;
    // Starts from 1 January of the year, then sets the month before the day. Day 1 exists in every
    // month, so setting the month cannot carry; only the day can then run over into a later month.
    make_at(&r, static_cast<uint32_t>(year) << 17 | 1u << 12 | 1u << 7, 0.0);
    cell_t m = cell::integer(static_cast<int32_t>(month));
    set_field(&r, 3, &m);
    cell_t d = cell::integer(static_cast<int32_t>(day));
    set_field(&r, 4, &d);
    double carried = t;
    int32_t days = normalize_time(to_days(r.w1), &carried, 0);
    // Without a fourth value there is no time: the flag stays clear and 0.0 is stored at the end.
    uint32_t flag = n > 3 ? time_flag : 0;
    r.w1 = from_days(days, 0, flag);
    cell::put_float(&r, carried);
    if (strict) {
        // Strict mode compares the carried result with the numbers given, so day 31 of month 2 is
        // refused because it lands in March. A time that pushes the date to another day fails here
        // as well.
        bool same_day = year_of(r.w1) == year && month_of(r.w1) == month && day_of(r.w1) == day;
        bool ok = same_day;
        if (ok && have_hours) {
            // Seconds have no range test of their own, but an excess shows up in the minutes:
            // 10:30 with 75 seconds becomes 10:31:15, and 31 does not match 30.
            ok = hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59 &&
                 time_::get_hours(carried) == hours && time_::get_minutes(carried) == minutes;
        }
        if (!ok) bad_to_arg(spec);
    }
    // The time was local: store it as UTC in the date's zone.
    r.w1 = (r.w1 & ~zone_mask) | zone;
    // 1:00 in zone +2:00 gives 3600 - 7200 = -3600, so the time must be normalized a second time,
    // now with the zone. The strict test has to come before this, while the time is still the
    // local one that was given.
    double utc = carried - zone_seconds(zone);
    days = normalize_time(to_days(r.w1), &utc, zone);
    r.w1 = from_days(days, zone, flag);
    cell::put_float(&r, flag ? utc : 0.0);
    (void)have_minutes;
    return r;
}

// make is strict: a block whose numbers would carry is an error, where to lets them carry.
cell_t* make(cell_t* proto, cell_t* spec, int) {
    uint32_t t = cell::type_of(spec);
    if (t == type::date) *proto = *spec;
    else if (t == type::block || t == type::paren || t == type::hash) *proto = make_core(spec, true);
    else bad_to_arg(spec);
    return proto;
}

cell_t* to(cell_t* proto, cell_t* spec, int) {
    uint32_t t = cell::type_of(spec);
    if (t == type::date) {
        *proto = *spec;
    } else if (t == type::block || t == type::paren || t == type::hash) {
        *proto = make_core(spec, false);
    } else if (t == type::integer) {
        int64_t n = integer::get(spec);
        // n counts seconds, and n = 0 falls on day number 719468. 90000 gives the next day and
        // 3600 seconds. Division and remainder both truncate towards zero, so -1 gives the same
        // day with -1 second, which normalize_time has to carry back.
        double s = static_cast<double>(n % 86400);
        int32_t days = normalize_time(static_cast<int32_t>(719468 + n / 86400), &s, 0);
        make_at(proto, from_days(days, 0, true), s);
    } else {
        bad_to_arg(spec);
    }
    return proto;
}

int compare(cell_t* a, cell_t* b, int mode) {
    if (!cell::is(b, type::date)) return cmp::incomparable;
    // The key is year, month and day only: time flag and zone are masked or shifted out. A date
    // without a time therefore equals the same date at 0:00, since its stored time is 0.0.
    uint32_t ka = (a->w1 & ~time_flag) >> 7, kb = (b->w1 & ~time_flag) >> 7;
    // Shifting up and back as signed restores the year's sign; compared unsigned, negative years
    // would sort after positive ones.
    int32_t sa = static_cast<int32_t>(ka << 7) >> 7, sb = static_cast<int32_t>(kb << 7) >> 7;
    double ta = cell::get_float(a), tb = cell::get_float(b);
    bool equal = ka == kb && float_::near_equal(ta, tb);
    switch (mode) {
        case cmp::equal: case cmp::not_equal: case cmp::strict_equal: case cmp::find:
            return equal ? 0 : 1;
        // The stricter test wants the time's bits identical instead of nearly equal, but still
        // ignores zone and time flag.
        case cmp::same: return ka == kb && a->w2 == b->w2 && a->w3 == b->w3 ? 0 : 1;
        default:
            // Near equality is settled before ordering, so two times within the tolerance are
            // never reported as less or greater.
            if (equal) return 0;
            if (sa != sb) return sa < sb ? -1 : 1;
            return ta < tb ? -1 : ta > tb ? 1 : 0;
    }
}

// Both operands lie in the argument cells and the result replaces cell 0.
void do_math(bool add) {
    cell_t* d = stack::arguments;
    cell_t* v = stack::arguments + 1;
    uint32_t zone = d->w1 & zone_mask;
    switch (cell::type_of(v)) {
        case type::integer: {
            int64_t n = static_cast<int32_t>(v->w2);
            // The sum is made in 64 bits, so a large integer cannot overflow before move_days sees
            // it.
            move_days(d, int64_t{to_days(d->w1)} + (add ? n : -n));
            return;
        }
        case type::time: {
            double t = cell::get_float(d) + (add ? 1 : -1) * cell::get_float(v);
            int32_t days = normalize_time(to_days(d->w1), &t, zone);
            move_days(d, days);
            // Adding a time! gives the date a time even if it had none before.
            d->w1 |= time_flag;
            cell::put_float(d, t);
            return;
        }
        case type::date: {
            if (add) {
                cell_t w = cell::word(symbol::make("add"));
                cell_t dt = cell::datatype(type::date);
                fire(err::script_not_related, &w, &dt);
            }
            double t = cell::get_float(d) - cell::get_float(v);
            // The result is whole days, after the difference in times has been carried. With zone
            // 0, 10 January 6:00 minus 8 January 18:00 is 2 days and -43200 seconds, which comes
            // to 1 day.
            int32_t days = normalize_time(to_days(d->w1) - to_days(v->w1), &t, zone);
            *d = cell::integer(days);
            return;
        }
        default: {
            cell_t dt = cell::datatype(cell::type_of(v));
            fire(err::script_invalid_type, &dt);
        }
    }
}

void add() { do_math(true); }
void subtract() { do_math(false); }

// A negative field index means there is no such field; the value found is returned on the stack.
cell_t* pick(cell_t* d, int, cell_t* index_cell) {
    int i = field_index(index_cell);
    if (i < 0) fire(err::script_out_of_range, index_cell);
    cell_t v = field(d, i);
    return stack::push(&v);
}

cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    int i = field_index(element);
    if (i < 0) fire(err::script_invalid_path, step.path, element);
    if (!step.value) {
        cell_t v = field(parent, i);
        return stack::push(&v);
    }
    // Changes the parent cell in place and hands back the assigned value, not the date.
    set_field(parent, i, step.value);
    return step.value;
}

cell_t* random(cell_t* d, bool seed, bool secure, bool) {
    if (seed) {
        random_::seed(d->w1 + static_cast<uint32_t>(float_::to_int32(cell::get_float(d))));
        *d = cell::unset();
        return d;
    }
    // Only the day number of d limits the draw. Its time matters just for whether the result gets
    // a time and a random zone.
    int32_t days = to_days(d->w1);
    int32_t r = random_::uniform_int(secure, days);
    bool has_time = d->w1 & time_flag;
    uint32_t zone = d->w1 & zone_mask;
    if (has_time) {
        zone = static_cast<uint32_t>(secure ? random_::next_secure() : random_::next()) & zone_mask;
        // A drawn zone with the sign bit but no offset would be written as -00:00, so it is folded
        // into plain zero.
        if ((zone >> 2 & 15) == 0 && (zone & 3) == 0) zone = 0;
    }
    cell_t out;
    make_at(&out, from_days(r - 1, zone, has_time), 0.0);
    if (has_time) {
        double x;
        if (secure) {
            double a = random_::next_secure(), b = random_::next_secure();
            // b picks the coarse position and a fills in the fraction between two of its steps.
            x = (a / 2147483647.0 + b) * 3600 / 2147483648.0;
        } else {
            x = random_::next() / 2147483647.0 * 3600;
        }
        // x is on a scale of 3600 to the day, so times fall on multiples of 24 seconds: 1800.7
        // gives 43200, which is noon. This is local time, hence the zone is subtracted before
        // storing.
        double t = std::floor(x) * 24 - zone_seconds(zone);
        int32_t nd = normalize_time(to_days(out.w1), &t, zone);
        out.w1 = from_days(nd, zone, true);
        cell::put_float(&out, t);
    }
    *d = out;
    return d;
}

// The time between two dates (the difference native): cell 0 becomes a time!.
void difference(bool, const cell_t*, int) {
    cell_t* a = stack::arguments;
    const cell_t* b = stack::arguments + 1;
    // Stored times are UTC, so the zones need no correction. 2 January 6:00 minus 1 January 18:00
    // is 86400 - 43200 = 43200 seconds, or 12:00.
    double s = (static_cast<double>(to_days(a->w1)) - to_days(b->w1)) * 86400 +
               (cell::get_float(a) - cell::get_float(b));
    time_::make_at(a, s);
}

// Before the system object exists (dates formed while booting) the names are built in.
const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The month's name as the text form writes it: the first three characters (fewer when the
// name is shorter) of the month's entry in system/locale/months; script invalid-months when
// that entry is not a string.
std::string month_text(int m) {
    cell_t* sys = object::system_object();
    if (!sys) return m >= 1 && m <= 12 ? month_names[m - 1] : "???";
    cell_t* list = object::field_of(object::field_of(sys, words::locale), words::months);
    if (!list || !cell::is(list, type::block) || m < 1 || m > block::length(list) ||
        !cell::is(block::ts_head(list) + m - 1, type::string))
        fire(err::script_invalid_months);
    std::string name = string::to_utf8(block::ts_head(list) + m - 1);
    size_t at = 0;
    for (int chars = 0; at < name.size() && chars < 3; chars++)
        for (at++; at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80;) at++;
    name.resize(at);
    return name;
}

int to_text(cell_t* d, cell_t* buffer, int part) {
    // Works on a copy, because appending may allocate and move the series that d points into.
    cell_t date = *d;
    uint32_t w = date.w1;
    int32_t y = year_of(w);
    // A negative year brings its own minus sign, so slashes separate the fields: 5/Mar/-0044.
    const char* sep = y < 0 ? "/" : "-";
    std::string month = month_text(month_of(w));
    char text[64];
    int32_t ay = y < 0 ? -y : y;
    int n = std::snprintf(text, sizeof text, "%d%s", day_of(w), sep);
    string::append_text(buffer, text);
    string::append_utf8(buffer, month);
    part -= n;
    // The budget counts characters, so continuation bytes of the month's name are not charged.
    for (char c : month) part -= (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Years below 100 are padded to four digits (44 becomes 0044); others are written as they are.
    n = std::snprintf(text, sizeof text, "%s%s%0*d", sep, y < 0 ? "-" : "", ay < 100 ? 4 : 1, ay);
    string::append_text(buffer, text);
    part -= n;
    if (w & time_flag) {
        string::append_text(buffer, "/");
        // Turns the stored UTC back into local time: 9:00 in zone +5:30 is written as 14:30. The 1
        // taken off part pays for the slash.
        part = time_::to_text(cell::get_float(&date) + zone_seconds(w & zone_mask), buffer, part - 1);
        uint32_t zone = w & zone_mask;
        if (zone) {
            // Undoes the packing of make_core: 22 gives 22 >> 2 = 5 hours and (22 & 3) * 15 = 30
            // minutes, so +05:30. Zone 0 writes nothing.
            n = std::snprintf(text, sizeof text, "%c%02u:%02u", (zone & 0x40) ? '-' : '+',
                              (zone >> 2) & 15, (zone & 3) * 15);
            string::append_text(buffer, text);
            part -= n;
        }
    }
    return part;
}

int form(cell_t* value, cell_t* buffer, cell_t*, int part) { return to_text(value, buffer, part); }
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return to_text(value, buffer, opts.part);
}

}  // namespace

namespace {
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_cell_words(c, 1, 12); }
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.to = to;
    row.random = random;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    row.compare = compare;
    row.add = add;
    row.subtract = subtract;
    row.pick = pick;
    row.hash = hash_payload;
    datatype::register_(type::date, 0, "date!", row);
    // difference is reached through set_ops, not through the action row, so it is registered
    // separately.
    set_ops::register_(type::date, difference);
}

}  // namespace date
