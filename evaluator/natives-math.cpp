// Math natives: bit shifts, trigonometry in degrees or radians, logarithms, the exponential, the
// square root, the NaN test, and max/min.
#include <cmath>

#include "datatypes/float.h"
#include "evaluator/natives.h"
#include "runtime/actions.h"
#include "runtime/error.h"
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
    int32_t data = static_cast<int32_t>(arg(0)->w2);
    int32_t bits = static_cast<int32_t>(arg(1)->w2);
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
