// point2D! and point3D!: the twin modules share one implementation, by the number of coordinates.
#include "datatypes/point.h"

#include <cmath>
#include <cstring>
#include <string>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/word.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/random.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace point {

namespace {

// Everything that is not a point3D! counts as two coordinates, so callers must pass a point.
int dims(const cell_t* c) { return cell::is(c, type::point3D) ? 3 : 2; }

// There is no range check: an index other than 0 or 1 means w3.
uint32_t* word_of(cell_t* c, int i) { return i == 0 ? &c->w1 : i == 1 ? &c->w2 : &c->w3; }

[[noreturn]] void invalid_type(const cell_t* v) {
    cell_t dt = cell::datatype(cell::type_of(v));
    fire(err::script_invalid_type, &dt);
}

// A number cell as a 32-bit float coordinate: integer! converted, float! rounded.
float number_of(const cell_t* v) {
    // A 32-bit float holds whole numbers exactly only up to 2^24, so 16777217 becomes 16777216.
    // Cells of other types are read as a float, which is why callers check the type first.
    if (cell::is(v, type::integer)) return static_cast<float>(static_cast<int32_t>(v->w2));
    return static_cast<float>(cell::get_float(v));
}

// Turns a selector into a coordinate number from 1 to n. An integer out of range, or a selector
// that is neither integer nor word, gives -1 and leaves the choice of error to the caller; an
// unknown word raises its error here.
int field_index(const cell_t* sel, cell_t* container, int n, const cell_t* path) {
    if (cell::is(sel, type::integer)) {
        int32_t i = integer::get(sel);
        return i >= 1 && i <= n ? i : -1;
    }
    if (!cell::is(sel, type::word)) return -1;
    // Both sides go through resolve, so different symbols that resolve to the same one match.
    uint32_t s = symbol::resolve(static_cast<uint32_t>(word::symbol_of(sel)));
    static const char* names[] = {"x", "y", "z"};
    // The loop stops at n, so "z" is an unknown name for a point2D!.
    for (int i = 0; i < n; i++)
        if (s == symbol::resolve(symbol::make(names[i]))) return i + 1;
    cell_t w = *sel;
    // A path is given only during path evaluation and is then what the error shows; pick passes
    // null and gets the error that names the container.
    if (path) fire(err::script_invalid_path, path, &w);
    fire(err::script_cannot_use, &w, container);
}

}  // namespace

// The bits are copied with memcpy because reading a uint32_t through a float pointer would break
// the aliasing rules.
float coordinate(const cell_t* c, int i) {
    uint32_t bits = i == 0 ? c->w1 : i == 1 ? c->w2 : c->w3;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void set_coordinate(cell_t* c, int i, float v) { std::memcpy(word_of(c, i), &v, 4); }

// Rebuilds the cell in place, keeping only the new-line flag of the old header, so the header must
// hold a defined value beforehand. For a point2D! z is ignored and w3 is cleared, leaving no
// remains of an earlier value.
cell_t* make_at(cell_t* c, uint32_t t, float x, float y, float z) {
    uint32_t keep = c->header & cell::new_line_flag;
    c->header = t | keep;
    set_coordinate(c, 0, x);
    set_coordinate(c, 1, y);
    c->w3 = 0;
    if (t == type::point3D) set_coordinate(c, 2, z);
    return c;
}

// Takes the point from cell 0 and the other operand from cell 1, and overwrites cell 0 with the
// result. The right side is first spread into one number per coordinate, so a scalar acts on each
// of them. A pair! is accepted only with a point2D!.
cell_t* do_math(int code) {
    cell_t* p = stack::arguments;
    cell_t* v = stack::arguments + 1;
    int n = dims(p);
    float right[3];
    uint32_t t = cell::type_of(v);
    if (t == cell::type_of(p)) {
        for (int i = 0; i < n; i++) right[i] = coordinate(v, i);
    } else if (t == type::pair && n == 2) {
        right[0] = static_cast<float>(pair::x_of(v));
        right[1] = static_cast<float>(pair::y_of(v));
    } else if (t == type::integer) {
        right[0] = right[1] = right[2] = number_of(v);
    } else if (t == type::float_ || t == type::percent) {
        float f = number_of(v);
        // Multiplying or dividing by a float skips do_math_op and works directly on doubles,
        // rounding once at the end. Division by 0.0 therefore gives infinity or NaN here and
        // raises no error.
        if (code == 2 || code == 3) {
            for (int i = 0; i < n; i++) {
                double c = coordinate(p, i);
                set_coordinate(p, i, static_cast<float>(code == 2 ? c * f : c / f));
            }
            return p;
        }
        right[0] = right[1] = right[2] = f;
    } else {
        invalid_type(v);
    }
    for (int i = 0; i < n; i++)
        set_coordinate(p, i, static_cast<float>(float_::do_math_op(coordinate(p, i), right[i], code)));
    return p;
}

// Returns 0 or 1 for the equality modes, -1, 0 or 1 for ordering, and cmp::incomparable when the
// types differ. A pair! on the right is turned into a point2D! in a local copy, so b is untouched;
// against a point3D! it stays incomparable.
int compare(cell_t* a, cell_t* b, int mode) {
    int n = dims(a);
    cell_t other = *b;
    if (n == 2 && cell::is(b, type::pair))
        make_at(&other, type::point2D, static_cast<float>(static_cast<int32_t>(b->w2)),
                static_cast<float>(static_cast<int32_t>(b->w3)));
    if (cell::type_of(&other) != cell::type_of(a)) return cmp::incomparable;
    switch (mode) {
        case cmp::equal: case cmp::not_equal:
            for (int i = 0; i < n; i++)
                if (!float_::near_equal32(coordinate(a, i), coordinate(&other, i))) return 1;
            return 0;
        // Exact float comparison: 0.0 equals -0.0, and a NaN differs from itself.
        case cmp::strict_equal:
            for (int i = 0; i < n; i++)
                if (coordinate(a, i) != coordinate(&other, i)) return 1;
            return 0;
        // Compares stored bits, so unlike the strict mode it tells 0.0 from -0.0 and finds a NaN
        // the same as an identical one.
        case cmp::same:
            return a->w1 == other.w1 && a->w2 == other.w2 && (n == 2 || a->w3 == other.w3) ? 0 : 1;
        // The first coordinate with a difference not close to zero decides. For (1, 5) against (1,
        // 3) the first gives 0 and the loop goes on; the second gives 2, so the result is 1.
        default: {
            float d = 0;
            for (int i = 0; i < n; i++) {
                d = coordinate(a, i) - coordinate(&other, i);
                if (!float_::near_equal32(d, 0.0f)) break;
            }
            return d < 0 ? -1 : d > 0 ? 1 : 0;
        }
    }
}

namespace {

[[noreturn]] void bad_to_arg(int type, const cell_t* spec) {
    cell_t dt = cell::datatype(static_cast<uint32_t>(type));
    cell_t s = *spec;
    fire(err::script_bad_to_arg, &dt, &s);
}

// Serves both make and to. The result is built in a local cell and stored at the end, so proto is
// left alone if an error is raised and may be the same cell as spec.
cell_t* make(cell_t* proto, cell_t* spec, int type) {
    uint32_t t = cell::type_of(spec);
    int n = type == type::point3D ? 3 : 2;
    uint32_t target = static_cast<uint32_t>(type);
    cell_t r;
    // make_at reads the old header for its new-line flag, so it must not be left uninitialized.
    r.header = 0;
    switch (t) {
        case type::integer: case type::float_: {
            float f = number_of(spec);
            make_at(&r, target, f, f, f);
            break;
        }
        case type::block: {
            int32_t len = block::ts_length_q(spec);
            cell_t* at = block::ts_head(spec);
            // The length is tested first, so no cell past the end is read. Values beyond the first
            // n are ignored: [1 2 3] makes a point2D! of 1 and 2. A percent! inside the block is
            // refused.
            for (int i = 0; i < n; i++)
                if (len < n || !(cell::is(at + i, type::integer) || cell::is(at + i, type::float_))) {
                    cell_t s = *spec;
                    fire(err::syntax_malconstruct, &s);
                }
            make_at(&r, target, number_of(at), number_of(at + 1), n == 3 ? number_of(at + 2) : 0);
            break;
        }
        case type::pair:
            make_at(&r, target, static_cast<float>(pair::x_of(spec)),
                    static_cast<float>(pair::y_of(spec)), 0);
            break;
        case type::point2D:
            make_at(&r, target, coordinate(spec, 0), coordinate(spec, 1), 0);
            break;
        // A point2D! can grow into a point3D! with z at 0, but the reverse is refused, since it
        // would drop a coordinate.
        case type::point3D:
            if (target != type::point3D) bad_to_arg(type, spec);
            r = *spec;
            break;
        case type::string: {
            cell_t text = *spec;
            // The scanned value must have exactly the requested type, so text that reads as a
            // point2D! is refused for a point3D!.
            cell_t* v = hooks::scan_single(&text);
            if (!v || !cell::is(v, target)) bad_to_arg(type, spec);
            r = *v;
            break;
        }
        default: bad_to_arg(type, spec);
    }
    *proto = r;
    return proto;
}

cell_t* random(cell_t* p, bool seed, bool secure, bool) {
    int n = dims(p);
    // Seeding hashes only the words that hold coordinates, 8 or 12 bytes, and replaces the point
    // with unset.
    if (seed) {
        uint32_t words[3] = {p->w1, p->w2, p->w3};
        random_::seed(hashtab::hash_bytes(reinterpret_cast<const uint8_t*>(words), 4 * n));
        *p = cell::unset();
        return p;
    }
    for (int i = 0; i < n; i++) {
        // Each coordinate is the limit for its own random value; a zero one is left as it is.
        float c = coordinate(p, i);
        if (c != 0.0f) set_coordinate(p, i, static_cast<float>(float_::random_value(c, secure)));
    }
    return p;
}

// The whole text is written whatever the budget, and its full length is charged. Besides the
// numbers that is 4 characters for two coordinates and 6 for three.
int to_text(cell_t* p, cell_t* buffer, int part) {
    int n = dims(p);
    std::string text = "(";
    for (int i = 0; i < n; i++) {
        if (i) text += ", ";
        text += float_::format(coordinate(p, i), 5);
    }
    text += ')';
    string::append_text(buffer, text.c_str());
    return part - static_cast<int>(text.size());
}

int form(cell_t* value, cell_t* buffer, cell_t*, int part) { return to_text(value, buffer, part); }
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return to_text(value, buffer, opts.part);
}

// Without step.value this reads, pushing the coordinate as a new float! cell; with it, the
// coordinate is overwritten inside parent and the assigned value is returned. Coordinates are
// numbered from 1 here and from 0 in storage.
cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    int i = field_index(element, parent, dims(parent), step.path);
    if (i < 0) fire(err::script_invalid_path, step.path, element);
    if (!step.value) {
        cell_t v = cell::float_(coordinate(parent, i - 1));
        return stack::push(&v);
    }
    cell_t* v = step.value;
    // number_of does not check types, so this test must come first. A percent! is refused here,
    // although do_math takes one.
    if (!cell::is(v, type::integer) && !cell::is(v, type::float_)) invalid_type(v);
    set_coordinate(parent, i - 1, number_of(v));
    return v;
}

// Only index_cell counts, since it may hold a word such as x; the plain integer argument is
// ignored.
cell_t* pick(cell_t* p, int, cell_t* index_cell) {
    int i = field_index(index_cell, p, dims(p), nullptr);
    if (i < 0) fire(err::script_out_of_range, index_cell);
    cell_t v = cell::float_(coordinate(p, i - 1));
    return stack::push(&v);
}

// Swapping the ends is enough for both sizes: (1, 2, 3) becomes (3, 2, 1) with the middle
// untouched.
cell_t* reverse(cell_t* p, cell_t*, cell_t*) {
    int last = dims(p) - 1;
    float a = coordinate(p, 0), b = coordinate(p, last);
    set_coordinate(p, 0, b);
    set_coordinate(p, last, a);
    return p;
}

// Clears the IEEE sign bit directly, which also turns -0.0 into 0.0.
void absolute() {
    cell_t* p = stack::arguments;
    for (int i = 0; i < dims(p); i++) *word_of(p, i) &= 0x7FFFFFFF;
}

// Subtracting from 0.0f keeps a zero coordinate at positive zero; a unary minus would give -0.0,
// which the same-value comparison treats as different.
cell_t* negate(cell_t* p) {
    for (int i = 0; i < dims(p); i++) set_coordinate(p, i, 0.0f - coordinate(p, i));
    return p;
}

// Rounds one coordinate at a time through float_::round, giving each its own scale when the scale
// is a point or a pair!.
cell_t* round(cell_t* p, const round_opts_t& opts) {
    cell_t* scale = opts.scale;
    if (scale && cell::is(scale, type::money)) {
        cell_t dt = cell::datatype(type::money);
        fire(err::script_not_related, stack::caller_word(), &dt);
    }
    int n = dims(p);
    for (int i = 0; i < n; i++) {
        cell_t s;
        cell_t* sp = scale;
        if (scale) {
            uint32_t st = cell::type_of(scale);
            if (st == type::point2D || st == type::point3D) {
                // A point2D! scale has nothing for the third coordinate, so it counts as 0 there
                // and the zero test below skips the rounding.
                float c = i < dims(scale) ? coordinate(scale, i) : 0.0f;
                s = cell::float_(c);
                sp = &s;
            } else if (st == type::pair) {
                s = cell::integer(static_cast<int32_t>(i == 0 ? scale->w2 : scale->w3));
                sp = &s;
            }
        }
        cell_t v = cell::float_(coordinate(p, i));
        round_opts_t o = opts;
        o.scale = sp;
        // A zero scale of a shorter point leaves the coordinate as it is.
        if (sp && cell::is(sp, type::float_) && cell::get_float(sp) == 0.0) continue;
        cell_t* r = float_::round(&v, o);
        // The rounding may answer with an integer! cell, whose payload has to be read as an
        // integer before it goes back to a float.
        double d = cell::is(r, type::integer) ? static_cast<int32_t>(r->w2) : cell::get_float(r);
        set_coordinate(p, i, static_cast<float>(d));
    }
    return p;
}

// The numbers are do_math's operation codes. The result needs no return value, because it already
// lies in cell 0.
void add() { do_math(0); }
void subtract() { do_math(1); }
void multiply() { do_math(2); }
void divide() { do_math(3); }
void remainder() { do_math(4); }

// The row for both types, with hash left out because the number of bytes to hash depends on the
// type.
action_row_t row() {
    action_row_t r = empty_row();
    r.make = make;
    r.to = make;
    r.random = random;
    r.form = form;
    r.mold = mold;
    r.eval_path = eval_path;
    r.compare = compare;
    r.absolute = absolute;
    r.add = add;
    r.subtract = subtract;
    r.multiply = multiply;
    r.divide = divide;
    r.remainder = remainder;
    r.negate = negate;
    r.round = round;
    r.pick = pick;
    r.reverse = reverse;
    return r;
}

}  // namespace

}  // namespace point

namespace point2D {
// Covers the 8 bytes of the two coordinates and leaves w3 out.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_cell_words(c, 1, 8); }
void init() {
    action_row_t row = point::row();
    row.hash = hash_payload;
    datatype::register_(type::point2D, 0, "point2D!", row);
}
}  // namespace point2D

namespace point3D {
// Takes 12 bytes, so the third coordinate counts as well.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_cell_words(c, 1, 12); }
void init() {
    action_row_t row = point::row();
    row.hash = hash_payload;
    datatype::register_(type::point3D, 0, "point3D!", row);
}
}  // namespace point3D
