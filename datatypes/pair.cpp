// pair!: two signed 32-bit integers, x in w2 and y in w3 (datatypes/pair.h). Arithmetic that
// cannot stay exact in integers (overflow, inexact division, a float factor) is redone as
// point2D!.
#include <cmath>
#include <string>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/random.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace pair {

namespace {

// Reads the old header to keep its new-line flag, so a pair rewritten in place keeps its line
// layout. The cell must therefore have an initialised header beforehand.
cell_t* make_at(cell_t* c, int32_t x, int32_t y) {
    uint32_t keep = c->header & cell::new_line_flag;
    c->header = type::pair | keep;
    c->w1 = 0;
    c->w2 = static_cast<uint32_t>(x);
    c->w3 = static_cast<uint32_t>(y);
    return c;
}

// Float holds integers exactly only up to 16777216 in size; 16777217 becomes 16777216 here.
void to_point2D(cell_t* c) {
    point::make_at(c, type::point2D, static_cast<float>(x_of(c)), static_cast<float>(y_of(c)));
}

[[noreturn]] void invalid_arg(const cell_t* v) {
    cell_t c = *v;
    fire(err::script_invalid_arg, &c);
}

// The float math of the point2D! the pair becomes.
cell_t* as_points(int code) {
    cell_t* left = stack::arguments;
    cell_t* right = stack::arguments + 1;
    to_point2D(left);
    if (cell::is(right, type::pair)) to_point2D(right);
    return point::do_math(code);
}

// Works on the two argument cells of the stack and leaves the result in the first. A single number
// on the right serves both coordinates. The integer results stay in locals until both are known to
// be exact, because the float redo needs the original left pair.
cell_t* do_math(int code) {
    cell_t* left = stack::arguments;
    cell_t* right = stack::arguments + 1;
    int32_t rx, ry;
    switch (cell::type_of(right)) {
        case type::pair: rx = x_of(right), ry = y_of(right); break;
        case type::integer: rx = ry = integer::get(right); break;
        case type::point2D:
            // Codes above 4 are the bitwise operations, which have no meaning for float
            // coordinates.
            if (code > 4) {
                cell_t dt = cell::datatype(type::float_);
                fire(err::script_cannot_use, stack::caller_word(), &dt);
            }
            return as_points(code);
        case type::float_: case type::percent: {
            double f = cell::get_float(right);
            // Division by a float refuses only NaN; an infinite divisor goes through to the point
            // math. The other operations need a finite number, since all but multiplication
            // convert it to an integer.
            if (code == 3) {
                if (std::isnan(f)) invalid_arg(right);
                return as_points(code);
            }
            if (!std::isfinite(f)) invalid_arg(right);
            if (code == 2) return as_points(code);
            rx = ry = float_::to_int32(f);
            break;
        }
        default: {
            cell_t dt = cell::datatype(cell::type_of(right));
            fire(err::script_invalid_type, &dt);
        }
    }
    // Integer math per coordinate; a coordinate that turns float redoes it all as points.
    cell_t rx_cell = cell::integer(0), ry_cell = cell::integer(0);
    int32_t x = integer::do_math_op(x_of(left), rx, code, &rx_cell);
    bool exact = cell::is(&rx_cell, type::integer);
    int32_t y = 0;
    // Once x has turned float, y is not computed, as the whole operation is redone. With 7x4
    // divided by 2, x is inexact, so both coordinates go to the point math and give 3.5 and 2.
    if (exact) {
        y = integer::do_math_op(y_of(left), ry, code, &ry_cell);
        exact = cell::is(&ry_cell, type::integer);
    }
    if (!exact) {
        // The right operand becomes a pair of the integers actually used, so the redo applies the
        // same operands as the integer attempt.
        make_at(right, rx, ry);
        return as_points(code);
    }
    make_at(left, x, y);
    return left;
}

[[noreturn]] void bad_to_arg(const cell_t* spec) {
    cell_t dt = cell::datatype(type::pair);
    cell_t s = *spec;
    fire(err::script_bad_to_arg, &dt, &s);
}

// Takes an integer as it is and cuts a float toward zero: -2.7 gives -2. Callers must pass one of
// these two types.
int32_t coordinate_of(const cell_t* v) {
    if (cell::is(v, type::integer)) return static_cast<int32_t>(v->w2);
    return float_::to_int32(std::trunc(cell::get_float(v)));
}

// Builds the pair in a local and stores it at the end, so a spec that raises leaves proto
// untouched.
cell_t* make(cell_t* proto, cell_t* spec, int) {
    cell_t r;
    // make_at reads the header for its flag, so it can't be left uninitialised.
    r.header = 0;
    switch (cell::type_of(spec)) {
        case type::integer: make_at(&r, integer::get(spec), integer::get(spec)); break;
        case type::float_: {
            int32_t v = coordinate_of(spec);
            make_at(&r, v, v);
            break;
        }
        case type::block: {
            int32_t len = block::ts_length_q(spec);
            cell_t* at = block::ts_head(spec);
            for (int i = 0; i < 2; i++)
                if (len < 2 || !(cell::is(at + i, type::integer) || cell::is(at + i, type::float_))) {
                    cell_t s = *spec;
                    fire(err::syntax_malconstruct, &s);
                }
            make_at(&r, coordinate_of(at), coordinate_of(at + 1));
            break;
        }
        case type::point2D: {
            float x = point::coordinate(spec, 0), y = point::coordinate(spec, 1);
            if (!std::isfinite(x) || !std::isfinite(y)) invalid_arg(spec);
            make_at(&r, float_::to_int32(x), float_::to_int32(y));
            break;
        }
        case type::string: {
            cell_t text = *spec;
            cell_t* v = hooks::scan_single(&text);
            // The text must scan as a pair value; a null result or a value of another type raises
            // the same error.
            if (!v || !cell::is(v, type::pair)) bad_to_arg(spec);
            r = *v;
            break;
        }
        case type::pair: r = *spec; break;
        default: bad_to_arg(spec);
    }
    *proto = r;
    return proto;
}

cell_t* random(cell_t* p, bool seed, bool secure, bool) {
    if (seed) {
        // Seeding folds both coordinates into one number and replaces the pair with unset.
        random_::seed(p->w2 ^ p->w3);
        *p = cell::unset();
        return p;
    }
    // A zero coordinate has no range to draw from and stays zero.
    if (x_of(p)) p->w2 = static_cast<uint32_t>(random_::uniform_int(secure, x_of(p)));
    if (y_of(p)) p->w3 = static_cast<uint32_t>(random_::uniform_int(secure, y_of(p)));
    return p;
}

// Appends the whole text even when it exceeds the budget, so the returned rest can be negative:
// 10x20 with a part of 3 returns -2.
int to_text(cell_t* p, cell_t* buffer, int part) {
    std::string text = std::to_string(x_of(p)) + "x" + std::to_string(y_of(p));
    string::append_text(buffer, text.c_str());
    return part - static_cast<int>(text.size());
}

int form(cell_t* value, cell_t* buffer, cell_t*, int part) { return to_text(value, buffer, part); }
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return to_text(value, buffer, opts.part);
}

// Returns 1 for x, 2 for y, and -1 for a selector of another type or an integer out of range,
// which the caller reports. An unknown word raises here instead: as an invalid path when path is
// given, otherwise, as from pick, naming the container.
int field_index(const cell_t* sel, cell_t* container, const cell_t* path) {
    if (cell::is(sel, type::integer)) {
        int32_t i = integer::get(sel);
        return i == 1 || i == 2 ? i : -1;
    }
    if (!cell::is(sel, type::word)) return -1;
    uint32_t s = symbol::resolve(static_cast<uint32_t>(word::symbol_of(sel)));
    if (s == symbol::resolve(symbol::make("x"))) return 1;
    if (s == symbol::resolve(symbol::make("y"))) return 2;
    cell_t w = *sel;
    if (path) fire(err::script_invalid_path, path, &w);
    fire(err::script_cannot_use, &w, container);
}

// Without step.value it pushes the coordinate as a new integer. With one it writes into the parent
// cell itself: setting x of 3x4 to 5 leaves 5x4, and the assigned value is returned.
cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    int i = field_index(element, parent, step.path);
    if (i < 0) fire(err::script_invalid_path, step.path, element);
    if (!step.value) {
        cell_t v = cell::integer(i == 1 ? x_of(parent) : y_of(parent));
        return stack::push(&v);
    }
    cell_t* v = step.value;
    // Only integers can be assigned; a float is refused, not truncated as in make.
    if (!cell::is(v, type::integer)) {
        cell_t dt = cell::datatype(cell::type_of(v));
        fire(err::script_invalid_type, &dt);
    }
    (i == 1 ? parent->w2 : parent->w3) = v->w2;
    return v;
}

int compare(cell_t* a, cell_t* b, int mode) {
    if (cell::is(b, type::point2D)) {
        // Converts a copy, because comparing must not change the operand's type.
        cell_t p = *a;
        to_point2D(&p);
        return point::compare(&p, b, mode);
    }
    if (!cell::is(b, type::pair)) return cmp::incomparable;
    // The order is by x first, and y decides only between equal x: 1x9 sorts before 2x0.
    if (x_of(a) != x_of(b)) return x_of(a) < x_of(b) ? -1 : 1;
    if (y_of(a) != y_of(b)) return y_of(a) < y_of(b) ? -1 : 1;
    return 0;
}

void absolute() {
    cell_t* p = stack::arguments;
    make_at(p, integer::absolute_checked(x_of(p)), integer::absolute_checked(y_of(p)));
}

cell_t* negate(cell_t* p) {
    // Unsigned subtraction wraps without undefined behaviour, so -2147483648 stays the same.
    p->w2 = 0u - p->w2;
    p->w3 = 0u - p->w3;
    return p;
}

// Rounds each coordinate through the integer type's own round action. A pair scale is split, so
// 17x23 to 5x10 gives 15x20; another scale is shared by both coordinates.
cell_t* round(cell_t* p, const round_opts_t& opts) {
    cell_t* scale = opts.scale;
    if (scale && cell::is(scale, type::money)) {
        cell_t dt = cell::datatype(type::money);
        fire(err::script_not_related, stack::caller_word(), &dt);
    }
    int32_t out[2];
    for (int i = 0; i < 2; i++) {
        cell_t s;
        // Each pass starts from a fresh copy of the options, so the scale set for x doesn't carry
        // over to y.
        round_opts_t o = opts;
        if (scale && cell::is(scale, type::pair)) {
            s = cell::integer(static_cast<int32_t>(i == 0 ? scale->w2 : scale->w3));
            o.scale = &s;
        }
        cell_t v = cell::integer(i == 0 ? x_of(p) : y_of(p));
        auto fn = datatype::slot_of<slot::round>(type::integer, act::round);
        cell_t* r = fn(&v, o);
        if (!cell::is(r, type::integer) && !cell::is(r, type::float_)) {
            cell_t dt = cell::datatype(cell::type_of(scale));
            fire(err::script_invalid_type, &dt);
        }
        // A float result, as a float scale may give, is cut back to an integer.
        out[i] = coordinate_of(r);
    }
    make_at(p, out[0], out[1]);
    return p;
}

cell_t* pick(cell_t* p, int, cell_t* index_cell) {
    // The null path makes an unknown word raise cannot-use, while an index such as 3 comes back as
    // -1 and is reported as out of range.
    int i = field_index(index_cell, p, nullptr);
    if (i < 0) fire(err::script_out_of_range, index_cell);
    cell_t v = cell::integer(i == 1 ? x_of(p) : y_of(p));
    return stack::push(&v);
}

cell_t* reverse(cell_t* p, cell_t*, cell_t*) {
    uint32_t x = p->w2;
    p->w2 = p->w3;
    p->w3 = x;
    return p;
}

// These codes are shared with integer::do_math_op and point::do_math, and do_math branches on
// their values and order, so they can't be renumbered here alone.
void add() { do_math(0); }
void subtract() { do_math(1); }
void multiply() { do_math(2); }
void divide() { do_math(3); }
void remainder() { do_math(4); }
void or_() { do_math(5); }
void and_() { do_math(6); }
void xor_() { do_math(7); }

}  // namespace

namespace {
// Hashes the 8 bytes of w2 and w3 only, so equal pairs hash alike whatever their header flags.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_cell_words(c, 2, 8); }
}  // namespace

// Conversion uses make as well, so both accept the same specs. No mark handler is set, as the cell
// holds two plain integers and no node.
void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.to = make;
    row.random = random;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    row.compare = compare;
    row.absolute = absolute;
    row.add = add;
    row.subtract = subtract;
    row.multiply = multiply;
    row.divide = divide;
    row.remainder = remainder;
    row.negate = negate;
    row.round = round;
    row.and_ = and_;
    row.or_ = or_;
    row.xor_ = xor_;
    row.pick = pick;
    row.reverse = reverse;
    row.hash = hash_payload;
    datatype::register_(type::pair, 0, "pair!", row);
}

}  // namespace pair
