// time!: text form H:MM:SS, conversion, the hour/minute/second views and arithmetic rules.
#include "datatypes/time.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/integer.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace time_ {

// Keeps a duration as one double count of seconds in a float-shaped cell relabelled as time!.
// Hours, minutes and seconds are not stored: reads derive them from that number, and set_field
// shifts the number by the difference between the old and new field. Conversion and rounding end
// in make_at, and text output splits the magnitude into fields. The four arithmetic actions work
// on the argument stack, sorting out dates and time operands around the shared float code. Entries
// that init leaves alone come from the parent type, float!.
cell_t* make_at(cell_t* c, double seconds) {
    *c = cell::float_(seconds);
    cell::set_type(c, type::time);
    return c;
}

// For -5400 the quotient is -1.5, which reads as hour -1.
int32_t get_hours(double s) { return float_::to_int32(s / 3600); }
// 5400 leaves 1800 after whole hours, so minute 30; dropping the sign first gives -5400 the same
// answer.
int32_t get_minutes(double s) {
    return float_::to_int32(std::floor(std::fmod(std::fabs(s), 3600) / 60));
}

int field_index(const cell_t* word) {
    // Only word cells are let through, because w2 is read as a symbol id below.
    if (!cell::is(word, type::word) && !cell::is(word, type::set_word) &&
        !cell::is(word, type::get_word) && !cell::is(word, type::lit_word))
        return -1;
    // Canonical ids are compared on both sides, so Hour and HOUR match as well.
    uint32_t s = symbol::resolve(word->w2);
    if (s == symbol::resolve(symbol::make("hour"))) return 1;
    if (s == symbol::resolve(symbol::make("minute"))) return 2;
    if (s == symbol::resolve(symbol::make("second"))) return 3;
    return -1;
}

namespace {

// Hours and minutes come back as integers, seconds as a float that keeps its fraction and sign:
// -90.5 gives -30.5. Callers check the index first, since the default case takes whatever is not 1
// or 2.
cell_t field_value(double s, int index) {
    switch (index) {
        case 1: return cell::integer(get_hours(s));
        case 2: return cell::integer(get_minutes(s));
        default: {
            cell_t v = cell::float_(std::fmod(s, 60));
            return v;
        }
    }
}

[[noreturn]] void bad_to_arg(const cell_t* spec) {
    cell_t dt = cell::datatype(type::time);
    cell_t s = *spec;
    fire(err::script_bad_to_arg, &dt, &s);
}

}  // namespace

// Subtracts the old field less the new one, so the other fields keep their share. Writing hour 3
// into 5400 (1:30) gives 5400 - (1 - 3) * 3600 = 12600, which is 3:30.
double set_field(double s, int field, const cell_t* value) {
    uint32_t t = cell::type_of(value);
    if (t != type::integer && !(field == 3 && t == type::float_)) {
        cell_t v = *value;
        fire(err::script_invalid_arg, &v);
    }
    double v = float_::to_double(value);
    switch (field) {
        case 1: return s - (get_hours(s) - v) * 3600;
        // The minutes of a negative time count from its magnitude, so they subtract.
        case 2: return s - (s < 0 ? -1 : 1) * (get_minutes(s) - v) * 60;
        default: return s - (std::fmod(s, 60) - v);
    }
}

// The sign is written first and the fields are then cut from the magnitude: 3725.5 splits into
// hour 1, minute 2 and second 5.5.
int to_text(double s, cell_t* buffer, int part) {
    if (s < 0) {
        string::append_text(buffer, "-");
        s = -s;
    }
    // Infinity and NaN have no fields, and converting them to int further down would be undefined,
    // so they leave here.
    if (!std::isfinite(s)) {
        const char* special = float_::format(s, 1);
        string::append_text(buffer, special);
        return part - static_cast<int>(std::strlen(special));
    }
    // The largest double has 309 digits before the point, so 400 bytes hold the hours of any
    // finite time, which an int could not.
    char hours[400];
    std::snprintf(hours, sizeof hours, "%.0f", std::floor(s / 3600));
    std::string text = hours;
    part -= static_cast<int>(text.size());
    int m = static_cast<int>(std::floor(std::fmod(s, 3600) / 60));
    text += m < 10 ? ":0" : ":";
    text += std::to_string(m);
    // Counts the colon and two minute digits.
    part -= 3;
    text += ':';
    double sec = std::fmod(s, 60);
    std::string st;
    // A remainder below a microsecond is written as a plain 00.
    if (sec < 0.000001) {
        st = "00";
    } else {
        st = float_::format(sec, 4);
        // Pads the whole seconds to two digits: 5 becomes 05 and 5.25 becomes 05.25, while 12.5
        // stays.
        if (st.size() == 1 || st[1] == '.') st = "0" + st;
    }
    text += st;
    part -= 1 + static_cast<int>(st.size());
    string::append_text(buffer, text.c_str());
    return part;
}

namespace {

int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    return to_text(cell::get_float(value), buffer, part);
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return to_text(cell::get_float(value), buffer, opts.part);
}

cell_t* make(cell_t* proto, cell_t* spec, int) {
    uint32_t t = cell::type_of(spec);
    double s = 0;
    switch (t) {
        case type::time: *proto = *spec; return proto;
        case type::integer: s = integer::get(spec); break;
        case type::float_: case type::percent: s = cell::get_float(spec); break;
        case type::block: case type::paren: case type::hash: {
            int32_t n = block::ts_length_q(spec);
            if (n > 3) bad_to_arg(spec);
            cell_t* at = block::ts_head(spec);
            bool negative = false;
            // Items left out count as zero, so [1 30] means 5400 seconds and an empty block means
            // 0.
            double parts[3] = {0, 0, 0};
            for (int32_t i = 0; i < n; i++) {
                uint32_t et = cell::type_of(at + i);
                // Only the third item, the seconds, may be a float.
                if (et != type::integer && !(i == 2 && et == type::float_)) bad_to_arg(spec);
                double v = float_::to_double(at + i);
                if (v < 0) {
                    // Only the first item may be negative, and its sign then covers the total: [-1
                    // 30] gives -5400, not -1800.
                    if (i > 0) bad_to_arg(spec);
                    negative = true;
                    v = -v;
                }
                parts[i] = v;
            }
            s = parts[0] * 3600 + parts[1] * 60 + parts[2];
            if (negative) s = -s;
            break;
        }
        case type::string: case type::file: case type::url: case type::tag: case type::email:
        case type::ref: {
            // The scan gets a copy of the cell, so bad_to_arg can still report spec as it was
            // passed.
            cell_t text = *spec;
            cell_t* v = hooks::scan_single(&text);
            if (!v || !cell::is(v, type::time)) bad_to_arg(spec);
            s = cell::get_float(v);
            break;
        }
        default: bad_to_arg(spec);
    }
    make_at(proto, s);
    return proto;
}

int selector_index(cell_t* element) {
    if (cell::is(element, type::integer)) {
        int32_t i = integer::get(element);
        // An integer outside 1 to 3 gets the same -1 as an unknown word, so eval_path needs a
        // single test.
        return i >= 1 && i <= 3 ? i : -1;
    }
    return field_index(element);
}

cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    int index = selector_index(element);
    if (index < 0) fire(err::script_invalid_path, step.path, element);
    double s = cell::get_float(parent);
    if (!step.value) {
        cell_t v = field_value(s, index);
        return stack::push(&v);
    }
    // Changes the seconds inside the parent's own cell; the result is the assigned value, not the
    // new time.
    cell::put_float(parent, set_field(s, index, step.value));
    return step.value;
}

// The index is read from its cell rather than from the int argument, because it may also be a
// field word.
cell_t* pick(cell_t* value, int, cell_t* index_cell) {
    int index;
    if (cell::is(index_cell, type::integer)) {
        index = integer::get(index_cell);
        if (index < 1 || index > 3) fire(err::script_out_of_range, index_cell);
    } else {
        index = field_index(index_cell);
        if (index < 0) fire(err::script_cannot_use, index_cell, value);
    }
    cell_t v = field_value(cell::get_float(value), index);
    return stack::push(&v);
}

void float_math(int code) { float_::do_math(code); }

void add() {
    cell_t* right = stack::arguments + 1;
    // A time plus a date is a date operation: the two arguments change places so that the date's
    // own add finds the date on the left.
    if (cell::is(right, type::date)) {
        cell_t l = stack::arguments[0];
        stack::arguments[0] = *right;
        *right = l;
        actions::get_action<slot::frame>(type::date, act::add)();
        return;
    }
    float_math(0);
}

[[noreturn]] void not_related(const char* word) {
    cell_t w = cell::word(symbol::make(word));
    cell_t dt = cell::datatype(type::time);
    fire(err::script_not_related, &w, &dt);
}

void subtract() {
    if (cell::is(stack::arguments + 1, type::date)) not_related("subtract");
    float_math(1);
}

void multiply() {
    if (cell::is(stack::arguments + 1, type::time)) not_related("multiply");
    float_math(2);
}

void divide() {
    bool ratio = cell::is(stack::arguments + 1, type::time);
    cell_t* r = float_::do_math(3);
    // A time divided by a time is a plain ratio: 1:30:00 by 1:00:00 gives the float 1.5.
    if (ratio) cell::set_type(r, type::float_);
}

cell_t* round(cell_t* value, const round_opts_t& opts) {
    if (opts.scale && cell::is(opts.scale, type::money)) {
        cell_t dt = cell::datatype(type::money);
        fire(err::script_not_related, stack::caller_word(), &dt);
    }
    // make_at replaces the whole header, so the new-line flag is saved here and put back
    // afterwards.
    uint32_t keep = value->header & cell::new_line_flag;
    cell_t* r = float_::round(value, opts);
    // The rounded result can be an integer cell, whose number sits in w2 alone and cannot be read
    // as a double.
    double s = cell::is(r, type::integer) ? static_cast<int32_t>(r->w2) : cell::get_float(r);
    make_at(value, s);
    value->header |= keep;
    return value;
}

int32_t whole_seconds(const cell_t* value) {
    double s = cell::get_float(value);
    // Nudges the value away from zero before the fraction is cut, so 1.9999999, a hair below two,
    // counts as 2.
    s += s >= 0 ? 0.000001 : -0.000001;
    return float_::to_int32(std::fmod(s, 60));
}

// The low bit also tells odd from even for negative numbers in two's complement: -3 & 1 is 1.
bool even_q(cell_t* value) { return (whole_seconds(value) & 1) == 0; }
bool odd_q(cell_t* value) { return (whole_seconds(value) & 1) != 0; }

}  // namespace

void init() {
    action_row_t row;  // float!'s random, compare, absolute, negate and remainder
    row.make = make;
    row.to = make;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    row.pick = pick;
    row.add = add;
    row.subtract = subtract;
    row.multiply = multiply;
    row.divide = divide;
    row.round = round;
    row.even_q = even_q;
    row.odd_q = odd_q;
    // Set to null so that float!'s power is not taken over.
    row.power = nullptr;
    datatype::register_(type::time, type::float_, "time!", row);
}

}  // namespace time_
