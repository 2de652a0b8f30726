// date!: day numbers, zones and the fourteen fields that paths, pick and the lexer use.
#include "datatypes/date.h"

#include <cmath>

#include "datatypes/float.h"
#include "datatypes/symbol.h"
#include "datatypes/time.h"
#include "datatypes/integer.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace date {

namespace {

// Floor division: the calendar works with negative years too.
int64_t floor_div(int64_t a, int64_t b) {
    // C++ division truncates toward zero, so an inexact quotient of operands with opposite signs
    // is one too high. For -7 by 12, q is 0 and the answer -1, which leaves floor_mod 5.
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Here y is a year that begins on 1 March. The formula must stay the one inside to_days, because
// from_days subtracts it to find the day within the year.
int64_t days_before_year(int64_t y) { return 365 * y + y / 4 - y / 100 + y / 400; }

int32_t year_start(uint32_t w) { return to_days(year_of(w), 1, 1); }

// The stored seconds are UTC but counted from the local day's start, so they can be negative:
// 01:00 in zone +2:00 is stored as -3600, and adding 7200 gives 3600 back.
double local_time(const cell_t* d) {
    return cell::get_float(d) + zone_seconds(d->w1 & zone_mask);
}

void set_days(cell_t* d, int64_t days) { move_days(d, days); }

// The year is checked while still 64 bits wide, before the cast. The day may run past its month
// and simply counts on: day 32 of January is 1 February.
int64_t days_of(int64_t year, int month, int64_t day) {
    if (year < -16384 || year > 16383) fire(err::math_overflow);
    return to_days(static_cast<int32_t>(year), month, 1) + day - 1;
}

// A new UTC time for the date; the days carry in the date's zone.
void set_time(cell_t* d, double t, bool flag) {
    // The zone and flag are read first because set_days rewrites w1. Nothing is written until
    // normalize_time and the range check have passed.
    uint32_t zone = d->w1 & zone_mask;
    int32_t days = normalize_time(to_days(d->w1), &t, zone);
    bool keep = d->w1 & time_flag;
    set_days(d, days);
    if (flag || keep) d->w1 |= time_flag;
    cell::put_float(d, t);
}

// Zone bits from hours and minutes (minutes counted in quarters).
uint32_t zone_bits(int hours, int minutes) {
    // Either part may carry the sign, since -0:30 has zero hours. For -5 and -30 the bits are
    // 0x40, 5 shifted to 20, and 2, together 0x56.
    bool west = hours < 0 || minutes < 0;
    uint32_t h = static_cast<uint32_t>(std::abs(hours)) & 15;
    uint32_t q = static_cast<uint32_t>(std::abs(minutes) / 15) & 3;
    // A zone that rounds down to nothing, such as -0:10, becomes plain 0 and so never keeps a west
    // bit.
    if (h == 0 && q == 0) return 0;
    return (west ? 0x40u : 0u) | (h << 2) | q;
}

uint32_t zone_from_value(const cell_t* v) {
    if (cell::is(v, type::integer)) {
        int32_t h = integer::get(v) % 16;
        return zone_bits(h, 0);
    }
    // fmod keeps the sign of the time, and the minutes are negated for a negative one because an
    // hour count of zero cannot show it.
    double s = std::fmod(cell::get_float(v), 16 * 3600.0);
    return zone_bits(time_::get_hours(s), s < 0 ? -time_::get_minutes(s) : time_::get_minutes(s));
}

// Day number of the Monday that starts ISO week 1. If 1 January is Monday to Thursday, its own
// week is week 1; otherwise the next one is. In 2021 it is a Friday (5), so start + 3 gives 4
// January.
int32_t iso_week_start(int32_t year) {
    int32_t start = to_days(year, 1, 1);
    int wd = weekday(start);
    return wd <= 4 ? start + 1 - wd : start + 8 - wd;
}

int32_t iso_week(uint32_t w) {
    int32_t days = to_days(w);
    int32_t year = year_of(w);
    int32_t start = iso_week_start(year);
    if (days >= start) {
        // The last days of December may already belong to week 1 of the next year, as 30 December
        // 2019 does.
        if (days >= iso_week_start(year + 1)) return 1;
        return (days - start) / 7 + 1;
    }
    // Days before week 1 lie in the last week of the previous year. That year has 53 weeks if this
    // one starts on a Friday, or on a Saturday after a leap year; 1 January 2021 is in week 53, 1
    // January 2022 in week 52.
    int wd = weekday(to_days(year, 1, 1));
    if (wd == 5) return 53;
    if (wd == 6) return leap_year_q(year - 1) ? 53 : 52;
    return 52;
}

// Weeks here start on Sunday and week 1 starts on 1 January, however short. w0 is the weekday of 1
// January with Sunday as 0. In 2021 it is 5, so 1 and 2 January are week 1 and 3 January gives (3
// + 5 - 1) / 7 + 1 = 2.
int32_t week(uint32_t w) {
    int32_t ys = year_start(w);
    int32_t w0 = static_cast<int32_t>(floor_mod(ys + 3, 7));
    int32_t yd = to_days(w) - ys + 1;
    return yd <= 7 - w0 ? 1 : (yd + w0 - 1) / 7 + 1;
}

[[noreturn]] void invalid_arg(const cell_t* v) {
    cell_t c = *v;
    fire(err::script_invalid_arg, &c);
}

// set_field calls this while working out the new day number, so a value of the wrong type raises
// before the date is touched.
int32_t int_arg(const cell_t* v) {
    if (!cell::is(v, type::integer)) invalid_arg(v);
    return integer::get(v);
}

}  // namespace

void move_days(cell_t* d, int64_t days) {
    static const int64_t first_day = to_days(-16384, 1, 1), last_day = to_days(16383, 12, 31);
    // The test comes before the cast to 32 bits; a larger number would otherwise wrap round to
    // some other date.
    if (days < first_day || days > last_day) fire(err::math_overflow);
    d->w1 = from_days(static_cast<int32_t>(days), d->w1 & zone_mask, d->w1 & time_flag);
}

bool leap_year_q(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t to_days(int32_t year, int month, int day) {
    // Months count from March as 0, which puts the leap day at the end of the year; January and
    // February belong to the year before. For 1 January 1970, m is 10 and y 1969: 719162 days
    // before that year plus 306 gives 719468.
    int64_t m = (month + 9) % 12;
    int64_t y = year - m / 10;
    return static_cast<int32_t>(365 * y + y / 4 - y / 100 + y / 400 + (m * 306 + 5) / 10 + (day - 1));
}

uint32_t from_days(int32_t g, uint32_t zone, bool time) {
    // The first guess divides by the mean year length and may be one too high, which the next step
    // corrects. The double factor avoids 32-bit overflow. For 719468 the guess is 1969, r is 306
    // and mi 10, which leads to 1 January 1970.
    int64_t y = static_cast<int64_t>((10000.0 * g + 14780) / 3652425);
    int64_t r = g - days_before_year(y);
    if (r < 0) {
        y--;
        r = g - days_before_year(y);
    }
    int64_t mi = (100 * r + 52) / 3060;
    int64_t month = (mi + 2) % 12 + 1;
    // January and February, mi 10 and 11, move back to the following calendar year.
    y += (mi + 2) / 12;
    int64_t day = r - (mi * 306 + 5) / 10 + 1;
    return (static_cast<uint32_t>(y) << 17) | (time ? time_flag : 0) |
           (static_cast<uint32_t>(month) << 12) | (static_cast<uint32_t>(day) << 7) |
           (zone & zone_mask);
}

// Day 719468 gives 719470 mod 7 = 3, hence 4, a Thursday. The floor form keeps the result in 1 to
// 7 for negative day numbers.
int32_t weekday(int32_t days) { return static_cast<int32_t>(floor_mod(days + 2, 7)) + 1; }

int zone_seconds(uint32_t zone) {
    int s = static_cast<int>((zone >> 2) & 15) * 3600 + static_cast<int>(zone & 3) * 15 * 60;
    return (zone & 0x40) ? -s : s;
}

int32_t normalize_time(int32_t days, double* time, uint32_t zone) {
    double h = zone_seconds(zone) / 3600.0;
    double t = *time;
    // Converting a NaN or a huge double to an integer is undefined, so those are refused before
    // the cast below.
    if (!std::isfinite(t) || std::fabs(t) > 8.64e13) fire(err::math_overflow);
    // k is the number of whole local days, truncated toward zero; a remainder that is still
    // negative borrows one more day below. In zone 0, 90000 becomes 3600 on the next day and -3600
    // becomes 82800 on the day before.
    int64_t k = static_cast<int64_t>(std::trunc(t / 3600 + h)) / 24;
    int64_t d = days + k;
    t -= static_cast<double>(k) * 86400;
    if (t + h * 3600 < 0) {
        d--;
        t += 86400;
    }
    if (d < INT32_MIN || d > INT32_MAX) fire(err::math_overflow);
    *time = t;
    return static_cast<int32_t>(d);
}

// The zone is not applied, as the stored time is already UTC. Adding 0.5 before floor rounds to
// the nearest second, also for negative times.
int64_t to_epoch(const cell_t* d) {
    // 64 bits throughout: instants after 2038 stay positive.
    return (static_cast<int64_t>(to_days(d->w1)) - 719468) * 86400 +
           static_cast<int64_t>(std::floor(cell::get_float(d) + 0.5));
}

cell_t* make_at(cell_t* c, uint32_t packed, double time) {
    *c = cell::float_(time);
    // The assignment above replaces the whole cell, so the type and the packed date must be set
    // after it.
    cell::set_type(c, type::date);
    c->w1 = packed;
    return c;
}

cell_t* push(uint32_t packed, double time) {
    cell_t v;
    make_at(&v, packed, time);
    return stack::push(&v);
}

cell_t* make_at_fields(cell_t* c, int32_t year, int month, int day, double time, int zone_hours,
                       int zone_minutes, bool time_given) {
    // Fields are masked to their bit widths and not checked against the calendar, so the caller
    // must pass a real date.
    uint32_t zone = ((static_cast<uint32_t>(std::abs(zone_hours)) << 2) & 0x3F) |
                    (static_cast<uint32_t>(std::abs(zone_minutes) / 15) & 3);
    if (zone && (zone_hours < 0 || zone_minutes < 0)) zone |= 0x40;  // west, -0:30 included
    uint32_t w = (static_cast<uint32_t>(year) << 17) | ((static_cast<uint32_t>(month) & 15) << 12) |
                 ((static_cast<uint32_t>(day) & 31) << 7);
    // Without a time the zone is dropped as well.
    if (!time_given) return make_at(c, w, 0.0);
    return make_at(c, w | time_flag | zone, time - zone_seconds(zone));
}

int field_index(const cell_t* word) {
    if (cell::is(word, type::integer)) {
        int32_t i = integer::get(word);
        return i >= 1 && i <= 14 ? i : -1;
    }
    uint32_t t = cell::type_of(word);
    if (t != type::word && t != type::lit_word && t != type::get_word && t != type::set_word)
        return -1;
    // The position here plus one is the field number that field and set_field switch on, so the
    // order must match their cases.
    static const char* names[] = {"date",   "year",    "month",   "day",      "zone",
                                  "time",   "hour",    "minute",  "second",   "weekday",
                                  "yearday", "timezone", "week", "isoweek"};
    uint32_t s = symbol::resolve(word->w2);
    for (int i = 0; i < 14; i++)
        if (s == symbol::resolve(symbol::make(names[i]))) return i + 1;
    if (s == symbol::resolve(symbol::make("julian"))) return 11;
    return -1;
}

cell_t field(const cell_t* d, int index) {
    uint32_t w = d->w1;
    bool has_time = w & time_flag;
    switch (index) {
        case 1: {
            cell_t r;
            make_at(&r, w & ~(time_flag | zone_mask), 0.0);
            return r;
        }
        case 2: return cell::integer(year_of(w));
        case 3: return cell::integer(month_of(w));
        case 4: return cell::integer(day_of(w));
        case 5: case 12: {
            if (!has_time) return cell::none();
            cell_t r;
            return *time_::make_at(&r, zone_seconds(w & zone_mask));
        }
        case 6: {
            if (!has_time) return cell::none();
            cell_t r;
            return *time_::make_at(&r, local_time(d));
        }
        // Hour, minute and second answer a number even for a date without a time, where zone and
        // time answer none.
        case 7: return cell::integer(time_::get_hours(local_time(d)));
        case 8: return cell::integer(time_::get_minutes(local_time(d)));
        case 9: return cell::float_(std::fmod(local_time(d), 60));
        case 10: return cell::integer(weekday(to_days(w)));
        case 11: return cell::integer(to_days(w) - year_start(w) + 1);
        case 13: return cell::integer(week(w));
        default: return cell::integer(iso_week(w));
    }
}

void set_field(cell_t* d, int index, const cell_t* v) {
    uint32_t w = d->w1;
    uint32_t zone = w & zone_mask;
    switch (index) {
        case 1: {
            if (!cell::is(v, type::date)) invalid_arg(v);
            d->w1 = (v->w1 & ~zone_mask) | zone;
            return;
        }
        // The day is kept even if the new month is shorter: 29 February 2024 moved to 2023 becomes
        // 1 March 2023.
        case 2: set_days(d, days_of(int_arg(v), month_of(w), day_of(w))); return;
        case 3: {
            // Floor division, so month 0 is December and month -11 January of the year before.
            int64_t m = static_cast<int64_t>(int_arg(v)) - 1;
            int64_t y = year_of(w) + floor_div(m, 12);
            set_days(d, days_of(y, static_cast<int>(floor_mod(m, 12)) + 1, day_of(w)));
            return;
        }
        // Day 0 is the last day of the month before.
        case 4: {
            set_days(d, days_of(year_of(w), month_of(w), int_arg(v)));
            return;
        }
        case 5: case 12: {
            if (!cell::is(v, type::integer) && !cell::is(v, type::time)) invalid_arg(v);
            uint32_t nz = zone_from_value(v);
            double t = cell::get_float(d);
            // zone keeps the local time (the instant moves); timezone keeps the instant.
            if (index == 5) t += zone_seconds(zone) - zone_seconds(nz);
            // The new zone must be in place before set_time, which reads it from w1 to find the
            // local day.
            d->w1 = (w & ~zone_mask) | nz;
            set_time(d, t, true);
            return;
        }
        case 6: {
            if (cell::is(v, type::none)) {
                d->w1 = w & ~(time_flag | zone_mask);
                cell::put_float(d, 0.0);
                return;
            }
            if (!cell::is(v, type::time)) invalid_arg(v);
            // A time outside the day carries into the date: 25:00 becomes 01:00 on the next day.
            set_time(d, cell::get_float(v) - zone_seconds(zone), true);
            return;
        }
        case 7: case 8: case 9: {
            // The local time's field: a write reads back as written.
            double local = time_::set_field(local_time(d), index - 6, v);
            set_time(d, local - zone_seconds(zone), true);
            return;
        }
        // Moves within the Monday-based week: 1 on a Wednesday goes back two days, and 8 reaches
        // the following Monday.
        case 10: set_days(d, int64_t{to_days(w)} + int_arg(v) - weekday(to_days(w))); return;
        case 11: set_days(d, int64_t{year_start(w)} + int_arg(v) - 1); return;
        case 13: {
            int64_t n = int_arg(v);
            int64_t ys = year_start(w);
            int64_t w0 = floor_mod(ys + 3, 7);
            // Week 1 goes to 1 January, other numbers to the Sunday that begins the week. In 2021,
            // w0 is 5, so week 2 is ys + 2, 3 January.
            set_days(d, n == 1 ? ys : ys + (n - 2) * 7 + 7 - w0);
            return;
        }
        default:
            // Goes to the Monday of that ISO week, counted in the date's calendar year.
            set_days(d, iso_week_start(year_of(w)) + (int64_t{int_arg(v)} - 1) * 7);
            return;
    }
}

}  // namespace date
