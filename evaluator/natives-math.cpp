// Math natives: bit shifts, trigonometry in degrees or radians, logarithms, the exponential, the
// square root, the NaN test, and max/min.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "evaluator/natives.h"
#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/platform/platform.h"
#include "runtime/stack.h"

namespace natives {

namespace {

constexpr double epsilon = 2.220446049250313e-16;
constexpr double pi = 3.141592653589793;

uint32_t box_float(double d) {
    *arg(0) = cell::float_(d);
    stack::top = arg(1);
    return 0;
}

// integer! converted, percent! retyped (1% is 0.01), float! as it is.
double argument_to_float(const cell_t* v) { return float_::to_double(v); }

// The angle in radians; degrees are folded into one period first (mode 2 sine, 1 cosine,
// 0 tangent).
double angle_argument(const int32_t* refs, int mode) {
    double a = argument_to_float(arg(0));
    return refs[0] >= 0 ? a : math::degrees_to_radians(a, mode);
}

uint32_t arc_function(const int32_t* refs, double (*fn)(double)) {
    double r = fn(argument_to_float(arg(0)));
    return box_float(refs[0] >= 0 ? r : r * 180.0 / pi);
}

bool nan_cell_q(const cell_t* v) {
    uint32_t t = cell::type_of(v);
    return (t == type::float_ || t == type::percent) && std::isnan(cell::get_float(v));
}

bool plain_number_q(const cell_t* v) {
    uint32_t t = cell::type_of(v);
    return t == type::integer || t == type::float_ || t == type::percent;
}

// A number fits a pair coordinate when it is an integer or a finite float within 32 bits.
bool pair_number_q(const cell_t* v) {
    if (cell::is(v, type::integer)) return true;
    if (!cell::is(v, type::float_)) return false;
    double d = cell::get_float(v);
    return d > -2147483649.0 && d < 2147483648.0;
}

// max/min of a tuple with a number (clamped to 0..255) or a tuple of its length, component by
// component, into a; false for any other combination.
bool tuple_min_max(cell_t* a, const cell_t* b, bool max) {
    uint32_t tb = cell::type_of(b);
    uint32_t n = cell::tuple_count(a);
    uint8_t right[12];
    if (tb == type::tuple) {
        if (cell::tuple_count(b) != n) return false;
        std::memcpy(right, cell::tuple_bytes(b), n);
    } else if (tb == type::integer || tb == type::float_) {
        int32_t v = 0;
        if (tb == type::integer) v = integer::get(b);
        if (tb == type::float_) {
            if (!pair_number_q(b)) {
                cell_t dt = cell::datatype(type::integer);
                fire(err::script_type_limit, &dt);
            }
            v = float_::to_int32(cell::get_float(b));
        }
        std::memset(right, static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v), n);
    } else {
        return false;
    }
    uint8_t* left = cell::tuple_bytes(a);
    for (uint32_t i = 0; i < n; i++)
        left[i] = max ? std::max(left[i], right[i]) : std::min(left[i], right[i]);
    return true;
}

// max/min of a pair, point or tuple with a number or a value of its kind, coordinate by
// coordinate, into a; false when the types are not such a combination.
bool composite_min_max(cell_t* a, cell_t* b, bool max) {
    uint32_t ta = cell::type_of(a), tb = cell::type_of(b);
    if (ta == type::tuple) return tuple_min_max(a, b, max);
    auto pick = [max](auto x, auto y) { return max ? (y > x ? y : x) : (y < x ? y : x); };
    if (ta == type::pair && (tb == type::pair || pair_number_q(b))) {
        int32_t bx, by;
        if (tb == type::pair) bx = pair::x_of(b), by = pair::y_of(b);
        else bx = by = float_::to_int32(float_::to_double(b));
        pair::set_x(a, pick(pair::x_of(a), bx));
        pair::set_y(a, pick(pair::y_of(a), by));
        return true;
    }
    if (ta == type::pair && (tb == type::float_ || tb == type::point2D)) {
        point::make_at(a, type::point2D, static_cast<float>(pair::x_of(a)),
                       static_cast<float>(pair::y_of(a)));
        ta = type::point2D;
    }
    if (ta != type::point2D && ta != type::point3D) return false;
    int n = ta == type::point3D ? 3 : 2;
    float right[3];
    if (tb == ta) {
        for (int i = 0; i < n; i++) right[i] = point::coordinate(b, i);
    } else if (tb == type::integer || tb == type::float_) {
        right[0] = right[1] = right[2] = static_cast<float>(float_::to_double(b));
    } else {
        return false;
    }
    for (int i = 0; i < n; i++) {
        float x = point::coordinate(a, i);
        point::set_coordinate(a, i, std::isnan(right[i]) ? right[i] : pick(x, right[i]));
    }
    return true;
}

uint32_t min_max(bool max) {
    cell_t* a = arg(0);
    cell_t* b = arg(1);
    cell_t* result;
    if (nan_cell_q(a) && plain_number_q(b)) {
        result = a;
    } else if (nan_cell_q(b) && plain_number_q(a)) {
        result = b;
    } else {
        uint32_t ta = cell::type_of(a), tb = cell::type_of(b);
        bool composite = tb == type::pair || tb == type::point2D || tb == type::point3D ||
                         tb == type::tuple;
        if ((ta == type::integer || ta == type::float_) && composite) {
            cell_t t = *a;
            *a = *b;
            *b = t;
        }
        if (composite_min_max(a, b, max)) {
            stack::top = arg(1);
            return 0;
        }
        bool less = actions::compare(a, b, cmp::lesser);
        if (max) result = less ? b : a;
        else result = less ? a : b;
    }
    *arg(0) = *result;
    stack::top = arg(1);
    return 0;
}

}  // namespace

uint32_t shift_entry(int, const int32_t* refs) {
    // data bits; refs: /left /logical
    int32_t data = integer::get(arg(0));
    int32_t bits = integer::get(arg(1));
    if (bits < 0) bits = 0;
    int32_t r;
    if (refs[0] >= 0) r = bits > 31 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(data) << bits);
    else if (refs[1] >= 0) r = bits > 31 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(data) >> bits);
    else r = bits > 31 ? (data < 0 ? -1 : 0) : data >> bits;
    *arg(0) = cell::integer(r);
    stack::top = arg(1);
    return 0;
}

uint32_t sine_entry(int, const int32_t* refs) {
    double r = std::sin(angle_argument(refs, 2));
    return box_float(std::fabs(r) < epsilon ? 0.0 : r);
}

uint32_t cosine_entry(int, const int32_t* refs) {
    double r = std::cos(angle_argument(refs, 1));
    return box_float(std::fabs(r) < epsilon ? 0.0 : r);
}

uint32_t tangent_entry(int, const int32_t* refs) {
    double a = angle_argument(refs, 0);
    if (a == pi / 2) return box_float(INFINITY);
    if (a == -pi / 2) return box_float(-INFINITY);
    return box_float(std::tan(a));
}

uint32_t arcsine_entry(int, const int32_t* refs) { return arc_function(refs, std::asin); }
uint32_t arccosine_entry(int, const int32_t* refs) { return arc_function(refs, std::acos); }
uint32_t arctangent_entry(int, const int32_t* refs) { return arc_function(refs, std::atan); }

uint32_t arctangent2_entry(int, const int32_t* refs) {
    double r = std::atan2(argument_to_float(arg(0)), argument_to_float(arg(1)));
    return box_float(refs[0] >= 0 ? r : r * 180.0 / pi);
}

uint32_t nan_q_entry(int, const int32_t*) {
    const cell_t* v = arg(0);
    bool nan = !cell::is(v, type::integer) && std::isnan(cell::get_float(v));
    *arg(0) = cell::logic(nan);
    stack::top = arg(1);
    return 0;
}

uint32_t log_2_entry(int, const int32_t*) {
    return box_float(std::log(argument_to_float(arg(0))) / 0.6931471805599453);
}
uint32_t log_10_entry(int, const int32_t*) { return box_float(std::log10(argument_to_float(arg(0)))); }
uint32_t log_e_entry(int, const int32_t*) { return box_float(std::log(argument_to_float(arg(0)))); }
uint32_t exp_entry(int, const int32_t*) {
    return box_float(std::pow(2.718281828459045, argument_to_float(arg(0))));
}
uint32_t square_root_entry(int, const int32_t*) {
    return box_float(std::sqrt(argument_to_float(arg(0))));
}

uint32_t max_entry(int, const int32_t*) { return min_max(true); }
uint32_t min_entry(int, const int32_t*) { return min_max(false); }

}  // namespace natives
