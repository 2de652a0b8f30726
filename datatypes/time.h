// time!: a duration or time of day, seconds as a double in w2-w3 (a child of float!). The field
// views below are shared with date!'s time of day.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace time_ {

// The seconds (w2-w3).
inline double seconds_of(const cell_t* t) {
    TUL_ASSERT(cell::is(t, type::time));
    return cell::get_float(t);
}
inline void set_seconds(cell_t* t, double seconds) {
    TUL_ASSERT(cell::is(t, type::time));
    cell::put_float(t, seconds);
}

cell_t* make_at(cell_t* c, double seconds);
int32_t get_hours(double s);    // toward zero
int32_t get_minutes(double s);  // 0-59, from the magnitude
// Index of a field word: hour 1, minute 2, second 3, else -1.
int field_index(const cell_t* word);
// The seconds after writing field 1-3 (value an integer!, or a float! for the seconds); the
// write reads back as written: fields of a negative time count from its magnitude.
double set_field(double s, int field, const cell_t* value);
may_allocate int to_text(double s, cell_t* buffer, int part);

void init();

}  // namespace time_
