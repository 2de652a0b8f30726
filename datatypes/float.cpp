// float!: holding, boxing and molding doubles, and the plain arithmetic integer! promotes into.
#include "datatypes/float.h"

#include <cmath>
#include <cstring>

#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/error.h"
#include "runtime/float-text.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace float_ {

cell_t* make_at(cell_t* c, double value) {
    cell::set_type(c, type::float_);
    c->w1 = 0;
    cell::put_float(c, value);
    return c;
}

cell_t* push(double value) {
    cell_t v = cell::float_(value);
    return stack::push(&v);
}

double to_double(const cell_t* c) {
    switch (cell::type_of(c)) {
        case type::integer: return static_cast<int32_t>(c->w2);
        case type::char_: return c->w2;
        default: return cell::get_float(c);
    }
}

int to_text(double value, char* out) {
    const char* text = float_text::form_float(value, 0, true);
    size_t n = std::strlen(text);
    if (n > 31) n = 31;
    std::memcpy(out, text, n);
    out[n] = 0;
    return static_cast<int>(n);
}

int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    char text[32];
    int n = to_text(cell::get_float(value), text);
    string::append_text(buffer, text);
    return part - n;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return form(value, buffer, opts.part_arg, opts.part);
}

int compare(cell_t* v1, cell_t* v2, int mode) {
    uint32_t t = cell::type_of(v2);
    bool number = t == type::integer || t == type::char_ || t == type::float_ ||
                  t == type::percent || t == type::time;
    if ((mode == cmp::strict_equal || mode == cmp::find) && t != cell::type_of(v1)) return 1;
    if (!number) return cmp::incomparable;
    double a = to_double(v1), b = to_double(v2);
    if (std::isnan(a) || std::isnan(b)) return mode == cmp::equal || mode == cmp::strict_equal ||
                                                       mode == cmp::find || mode == cmp::same
                                                   ? 1
                                                   : cmp::incomparable;
    return a < b ? -1 : a > b ? 1 : 0;
}

cell_t* do_math(int code) {
    cell_t* left = stack::arguments;
    cell_t* right = stack::arguments + 1;
    double a = to_double(left), b = to_double(right);
    double r;
    switch (code) {
        case 0: r = a + b; break;
        case 1: r = a - b; break;
        case 2: r = a * b; break;
        case 3:
            if (b == 0) fire(err::math_zero_divide);
            r = a / b;
            break;
        case 4:
            if (b == 0) fire(err::math_zero_divide);
            r = std::fmod(a, b);
            break;
        default: {
            cell_t dt = cell::datatype(type::float_);
            fire(err::script_invalid_type, &dt);
        }
    }
    uint32_t lt = cell::type_of(left), rt_ = cell::type_of(right);
    uint32_t result = type::float_;
    if (lt != type::float_ && rt_ != type::float_) {
        if (lt == type::percent || lt == type::time) result = lt;
        else if (rt_ == type::percent || rt_ == type::time) result = rt_;
    }
    *left = cell::float_(r);
    cell::set_type(left, result);  // percent! and time! keep the float payload
    return left;
}

cell_t* round(cell_t* value, const round_opts_t& opts) {
    const auto& [scale, even, down, half_down, floor, ceiling, half_ceiling] = opts;
    double v = to_double(value);
    double s = scale ? std::fabs(to_double(scale)) : 1.0;
    if (s == 0 || std::isnan(v) || std::isinf(v)) return value;
    double q = v / s;
    double lower = std::floor(q), frac = q - lower;
    double r;
    if (down) r = std::trunc(q);
    else if (floor) r = std::floor(q);
    else if (ceiling) r = std::ceil(q);
    else if (frac < 0.5) r = lower;
    else if (frac > 0.5) r = lower + 1;
    else if (even) r = std::fmod(lower, 2) == 0 ? lower : lower + 1;
    else if (half_down) r = q < 0 ? lower + 1 : lower;
    else if (half_ceiling) r = lower + 1;
    else r = q < 0 ? lower : lower + 1;  // half away from zero
    uint32_t keep = value->header & cell::new_line_flag;
    *value = cell::float_(r * s);
    value->header |= keep;
    return value;
}

namespace {
void add() { do_math(0); }
void subtract() { do_math(1); }
void multiply() { do_math(2); }
void divide() { do_math(3); }
void remainder() { do_math(4); }
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.add = add;
    row.subtract = subtract;
    row.multiply = multiply;
    row.divide = divide;
    row.remainder = remainder;
    row.round = round;
    datatype::register_(type::float_, 0, "float!", row);
}

void init_constants() {}

}  // namespace float_
