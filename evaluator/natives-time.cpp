// The `now` native: the current date and time, or one field of it.
#include "datatypes/date.h"
#include "evaluator/natives.h"
#include "runtime/raise.h"
#include "runtime/platform/platform.h"
#include "runtime/stack.h"

namespace natives {

uint32_t now_entry(int, const int32_t* refs) {
    // refs: /year /month /day /time /zone /date /weekday /yearday /precise /utc
    enum { year, month, day, time, zone, date_, weekday, yearday, precise, utc };
    int given = 0;
    for (int i = year; i <= precise; i++) given += refs[i] >= 0;
    if (given > 1 && !(given == 2 && refs[time] >= 0 && refs[precise] >= 0))
        fire(err::script_bad_refines);
    cell_t* result = arg(0);
    uint32_t packed = platform::get_date(refs[utc] >= 0);
    cell_t d;
    if (refs[date_] >= 0) {
        date::make_at(&d, packed & ~(date::time_flag | date::zone_mask), 0.0);
    } else {
        double t = platform::get_time(refs[precise] >= 0);
        // The date is today's local date: only the time moves into its day.
        date::normalize_time(date::to_days(packed), &t, packed & date::zone_mask);
        date::make_at(&d, packed | date::time_flag, t);
    }
    int pick = -1;
    if (refs[year] >= 0) pick = 2;
    else if (refs[month] >= 0) pick = 3;
    else if (refs[day] >= 0) pick = 4;
    else if (refs[zone] >= 0) pick = 5;
    else if (refs[time] >= 0) pick = 6;
    else if (refs[weekday] >= 0) pick = 10;
    else if (refs[yearday] >= 0) pick = 11;
    *result = pick < 0 ? d : date::field(&d, pick);
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
