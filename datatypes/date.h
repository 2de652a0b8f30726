// date!: a calendar date with an optional time of day and zone, all in one cell.
//   w1 the packed date: year (bits 17-31, signed), time flag (16), month (12-15), day (7-11),
//      zone sign (6, set west of UTC), zone hours (2-5), zone quarter hours (0-1);
//   w2-w3 the time as a double: UTC seconds from the start of the local day.
// Day numbers count from 1 March of year 0 (1 January 1970 is 719468).
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace date {

constexpr uint32_t time_flag = 1u << 16;
constexpr uint32_t zone_mask = 0x7F;

// Payload: the packed date (w1) and the time (w2-w3).
inline uint32_t packed_of(const cell_t* d) {
    TUL_ASSERT(cell::is(d, type::date));
    return d->w1;
}
inline void set_packed(cell_t* d, uint32_t packed) {
    TUL_ASSERT(cell::is(d, type::date));
    d->w1 = packed;
}
inline double time_of(const cell_t* d) {
    TUL_ASSERT(cell::is(d, type::date));
    return cell::get_float(d);
}
inline void set_time(cell_t* d, double seconds) {
    TUL_ASSERT(cell::is(d, type::date));
    cell::put_float(d, seconds);
}

// Fields of a packed date.
inline int32_t year_of(uint32_t w) { return static_cast<int32_t>(w) >> 17; }
inline int month_of(uint32_t w) { return (w >> 12) & 15; }
inline int day_of(uint32_t w) { return (w >> 7) & 31; }

int32_t to_days(int32_t year, int month, int day);  // day may lie beyond its month
inline int32_t to_days(uint32_t w) { return to_days(year_of(w), month_of(w), day_of(w)); }
uint32_t from_days(int32_t days, uint32_t zone, bool time);
bool leap_year_q(int32_t year);
int32_t weekday(int32_t days);  // 1 Monday .. 7 Sunday
int zone_seconds(uint32_t zone);
// Carries whole days between the time and the day number so that the local time of day lies in
// 0 up to 86400; answers the new day number.
int32_t normalize_time(int32_t days, double* time, uint32_t zone);
// The UTC instant in seconds since 1970-01-01.
int64_t to_epoch(const cell_t* date);
// Moves the date to another day number, keeping its zone and time flag; math overflow when the
// year leaves the packed word's 15 signed bits.
void move_days(cell_t* date, int64_t days);

cell_t* make_at(cell_t* c, uint32_t packed, double time);
cell_t* push(uint32_t packed, double time);
// From lexer fields: local time (when given) and zone.
cell_t* make_at_fields(cell_t* c, int32_t year, int month, int day, double time, int zone_hours,
                       int zone_minutes, bool time_given);

// Fields 1-14: date year month day zone time hour minute second weekday yearday timezone week
// isoweek.
int field_index(const cell_t* word);
cell_t field(const cell_t* date, int index);
void set_field(cell_t* date, int index, const cell_t* value);

void init();

}  // namespace date
