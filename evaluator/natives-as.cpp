// The data natives that make or reinterpret values: as, as-pair, as-point2D, as-point3D,
// as-money and extend.
#include <cmath>
#include <limits>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "evaluator/natives.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace natives {

namespace {

// The two classes whose members share one buffer layout and can stand for each other.
enum class class_t { none, block, string };

class_t class_of(uint32_t t) {
    if (t == type::block || t == type::paren || series::path_type_q(t)) return class_t::block;
    if (series::string_like_q(t)) return class_t::string;
    return class_t::none;
}

uint32_t done(const cell_t& result) {
    *arg(0) = result;
    stack::top = arg(1);
    return 0;
}

// A pair coordinate: an integer as it is, a float truncated toward zero; NaN, an infinity or a
// float beyond 32 bits raises invalid-arg with the argument.
int32_t pair_coordinate(const cell_t* v) {
    if (cell::is(v, type::integer)) return integer::get(v);
    double d = cell::get_float(v);
    if (!(d > -2147483649.0 && d < 2147483648.0)) {
        cell_t c = *v;
        fire(err::script_invalid_arg, &c);
    }
    return float_::to_int32(d);
}

// A point coordinate: a 32-bit float, an integer exactly where it can be, a float! rounded to
// nearest. Beyond the float range the rounding is done here (the C++ conversion leaves it
// undefined): up to half a unit past the largest float it is the largest, further the infinity.
float point_coordinate(const cell_t* v) {
    double d = cell::is(v, type::integer) ? integer::get(v) : cell::get_float(v);
    constexpr float most = std::numeric_limits<float>::max();
    if (std::fabs(d) > static_cast<double>(most)) {
        float f = std::fabs(d) < static_cast<double>(most) + std::ldexp(1.0, 103) ? most : std::numeric_limits<float>::infinity();
        return d > 0 ? f : -f;
    }
    return static_cast<float>(d);
}

uint32_t make_point(uint32_t type, int n) {
    float c[3] = {0, 0, 0};
    for (int i = 0; i < n; i++) c[i] = point_coordinate(arg(i));
    cell_t r = cell::none();
    point::make_at(&r, type, c[0], c[1], c[2]);
    return done(r);
}

}  // namespace

uint32_t as_entry(int, const int32_t*) {
    // type [datatype! block! paren! any-path! any-string!], spec [block! paren! any-path! any-string!]
    const cell_t* target = arg(0);
    cell_t spec = *arg(1);
    uint32_t to =
        cell::is(target, type::datatype) ? datatype::id_of(target) : cell::type_of(target);
    class_t c = class_of(to);
    if (c == class_t::none || c != class_of(cell::type_of(&spec))) {
        cell_t from = cell::datatype(cell::type_of(&spec)), kind = cell::datatype(to);
        fire(err::script_not_same_class, &from, &kind);
    }
    cell::set_type(&spec, to);  // the same buffer and index, seen as the other type
    return done(spec);
}

uint32_t as_pair_entry(int, const int32_t*) {
    // x [integer! float!], y [integer! float!]
    int32_t x = pair_coordinate(arg(0)), y = pair_coordinate(arg(1));
    return done(cell::pair(x, y));
}

uint32_t as_point2D_entry(int, const int32_t*) { return make_point(type::point2D, 2); }

uint32_t as_point3D_entry(int, const int32_t*) { return make_point(type::point3D, 3); }

uint32_t as_money_entry(int, const int32_t*) {
    // currency [word!], amount [integer! float!]
    int32_t currency = money::currency_index(arg(0));
    if (currency < 0) {
        cell_t w = *arg(0);
        fire(err::script_bad_denom, &w);
    }
    const cell_t* amount = arg(1);
    cell_t r = cell::is(amount, type::integer) ? money::from_integer(integer::get(amount))
                                               : money::from_float(cell::get_float(amount), false);
    money::set_currency(&r, static_cast<uint32_t>(currency));
    return done(r);
}

uint32_t extend_entry(int, const int32_t* refs) {
    // obj [object! map!], spec [block! hash! map!]; refs: /case
    if (cell::is(arg(0), type::object)) fire(err::internal_not_done);
    bool case_ = refs[0] >= 0;
    cell_t m = *arg(0);
    collector::held_cell hold(m);
    cell_t* spec = arg(1);
    if (cell::is(spec, type::map)) {
        // A map's live pairs (a removed entry keeps its key with an empty value cell).
        cell_t source = *spec;
        collector::held_cell hold_source(source);
        cell_t* b = block::push_only(static_cast<int32_t>(2 * map::count(&source)));
        alloc::node_t pairs = map::pairs_of(&source);
        for (uint32_t i = 0; i + 1 < alloc::buffer_of(pairs)->tail / 16; i += 2) {
            cell_t key = alloc::buffer_of(pairs)->cells()[i];
            cell_t value = alloc::buffer_of(pairs)->cells()[i + 1];
            if (value.header == 0) continue;
            block::append_cell(b, &key);
            block::append_cell(b, &value);
        }
        *spec = *b;
        stack::pop(1);
    } else {
        cell::set_type(spec, type::block);
    }
    map::extend(&m, spec, case_);
    return done(m);
}

}  // namespace natives
