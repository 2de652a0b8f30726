// Comparison, logic and sign natives.
#include <cmath>
#include <cstring>

#include "datatypes/callable-text.h"
#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/money.h"
#include "datatypes/native.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/tuple.h"
#include "evaluator/action-words.h"
#include "evaluator/natives.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace natives {

namespace {

// Overwrites the first argument with the result and cuts the frame back to that one cell. The flag
// arrives by value, so callers have finished reading their arguments before cell 0 changes. The
// returned 0 tells the evaluator that no pending code is left.
inline uint32_t box_logic(bool b) {
    *arg(0) = cell::logic(b);
    stack::top = arg(1);
    return 0;
}

[[noreturn]] void expect_number(const cell_t* v) {
    // The error carries the datatype of the rejected value, not the value itself.
    cell_t dt = cell::datatype(cell::type_of(v));
    cell_t w = cell::word(0);
    fire(err::script_expect_arg, stack::caller_word(), &dt, &w);
}

// -1, 0 or 1 for the number kinds the sign natives accept (NaN gives 0).
int sign_of(const cell_t* v) {
    switch (cell::type_of(v)) {
        case type::integer: {
            int32_t i = integer::get(v);
            // Subtracting two comparisons avoids any arithmetic on the value itself: -7 gives 0 -
            // 1 = -1, and 0 gives 0 - 0 = 0.
            return (i > 0) - (i < 0);
        }
        case type::float_:
        case type::percent:
        case type::time: {
            double d = cell::get_float(v);
            return (d > 0.0) - (d < 0.0);
        }
        case type::money:
            return money::sign_of(v);
        default:
            // expect_number does not return, so this path needs no value for the function to give
            // back.
            expect_number(v);
    }
}

}  // namespace

// These seven entries differ just in the operator they pass on; reading the arguments and leaving
// the result in the frame is the work of compare_op.
uint32_t equal_q_entry(int, const int32_t*) { actions::compare_op(cmp::equal); return 0; }
uint32_t not_equal_q_entry(int, const int32_t*) { actions::compare_op(cmp::not_equal); return 0; }
uint32_t strict_equal_q_entry(int, const int32_t*) {
    actions::compare_op(cmp::strict_equal);
    return 0;
}
uint32_t lesser_q_entry(int, const int32_t*) { actions::compare_op(cmp::lesser); return 0; }
uint32_t greater_q_entry(int, const int32_t*) { actions::compare_op(cmp::greater); return 0; }
uint32_t lesser_or_equal_q_entry(int, const int32_t*) {
    actions::compare_op(cmp::lesser_or_equal);
    return 0;
}
uint32_t greater_or_equal_q_entry(int, const int32_t*) {
    actions::compare_op(cmp::greater_or_equal);
    return 0;
}

bool same_value_q(const cell_t* a, const cell_t* b) {
    uint32_t t = cell::type_of(a);
    if (t != cell::type_of(b)) return false;
    switch (t) {
        case type::none:
        case type::unset:
            return true;
        case type::datatype: return datatype::id_of(a) == datatype::id_of(b);
        case type::logic: return logic::get(a) == logic::get(b);
        case type::object: return object::context_of(a) == object::context_of(b);
        case type::char_:
        case type::integer:
            return integer::get(a) == integer::get(b);
        case type::bitset: return series::node_of(a) == series::node_of(b);
        case type::block: case type::paren: case type::hash: case type::path:
        case type::lit_path: case type::set_path: case type::get_path: case type::string:
        case type::file: case type::url: case type::tag: case type::email: case type::ref:
        case type::binary: case type::vector: case type::image:
            // Two series are the same when they share the buffer node and stand at the same
            // position. Equal contents in separate buffers are not enough, and neither are two
            // positions in one buffer.
            return series::index_of(a) == series::index_of(b) &&
                   series::node_of(a) == series::node_of(b);
        case type::native: case type::action:
            return native::index_of(a) == native::index_of(b) &&
                   callable::spec_node(a) == callable::spec_node(b);
        case type::point2D:
            return point::bits_of(a, 0) == point::bits_of(b, 0) &&
                   point::bits_of(a, 1) == point::bits_of(b, 1);
        case type::float_: case type::percent: case type::time:
            // Bit patterns are compared, not numbers: 0.0 and -0.0 are different here, while a NaN
            // is the same as another with identical bits.
            return float_::bits_of(a) == float_::bits_of(b);
        case type::pair: return pair::x_of(a) == pair::x_of(b) && pair::y_of(a) == pair::y_of(b);
        case type::op:
            return callable::spec_node(a) == callable::spec_node(b) &&
                   callable::more_node(a) == callable::more_node(b);
        case type::tuple:
            // The length bits of the header must match before the contents are compared, so tuples
            // of different lengths are never the same, whatever compare_value makes of them.
            return (a->header & cell::tuple_length_mask) == (b->header & cell::tuple_length_mask) &&
                   actions::compare_value(const_cast<cell_t*>(a), const_cast<cell_t*>(b), cmp::equal) == 0;
        case type::money: case type::event:  // any two events are the same
            return actions::compare_value(const_cast<cell_t*>(a), const_cast<cell_t*>(b), cmp::same) == 0;
        default:
            // Types without a case of their own, point3D among them, are compared by their
            // payload.
            return cell::same_payload(a, b);
    }
}

uint32_t same_q_entry(int, const int32_t*) { return box_logic(same_value_q(arg(0), arg(1))); }

uint32_t not_entry(int, const int32_t*) {
    uint32_t t = cell::type_of(arg(0));
    // Just none and false give true; any other value, the integer 0 included, gives false.
    return box_logic(t == type::none || (t == type::logic && !logic::get(arg(0))));
}

uint32_t negative_q_entry(int, const int32_t*) { return box_logic(sign_of(arg(0)) < 0); }
uint32_t positive_q_entry(int, const int32_t*) { return box_logic(sign_of(arg(0)) > 0); }

uint32_t sign_q_entry(int, const int32_t*) {
    int s = sign_of(arg(0));
    *arg(0) = cell::integer(s);
    stack::top = arg(1);
    return 0;
}

// Unlike the sign natives, a type with no notion of zero here gives false instead of raising an
// error.
uint32_t zero_q_entry(int, const int32_t*) {
    const cell_t* v = arg(0);
    bool z;
    switch (cell::type_of(v)) {
        case type::char_:
        case type::integer:
            z = integer::get(v) == 0;
            break;
        case type::float_:
        case type::percent:
        case type::time:
            z = cell::get_float(v) == 0.0;
            break;
        case type::pair:
            z = pair::x_of(v) == 0 && pair::y_of(v) == 0;
            break;
        case type::money:
            z = money::zero_q(v);
            break;
        case type::tuple:
            z = tuple::zero_q(v);
            break;
        case type::point2D:
        case type::point3D: {
            // Compared as floats: -0.0 is zero, a NaN is not.
            int n = cell::is(v, type::point3D) ? 3 : 2;
            z = true;
            // One non-zero coordinate settles the answer: for 0, 5, 0 the flag turns false at i =
            // 1, and the && then skips reading the last one.
            for (int i = 0; i < n; i++) z = z && point::coordinate(v, i) == 0.0f;
            break;
        }
        default:
            z = false;
    }
    return box_logic(z);
}

}  // namespace natives
