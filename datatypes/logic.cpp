// logic!: true and false, and the truth test of every condition.
#include "datatypes/none.h"
#include "datatypes/integer.h"
#include "datatypes/series-internal.h"
#include "datatypes/string.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "runtime/random.h"

namespace logic {

// A truth value is 1 or 0 in w1, and comparison, complement, the bitwise actions and hashing work
// on that word directly. Results land in different places: box overwrites the frame's first cell,
// push adds a cell, and complement, the bitwise actions and an unseeded random change their
// operand. make judges numbers by value and hands other types to to, which may return the spec
// itself.
cell_t true_ = cell::logic(true);
cell_t false_ = cell::logic(false);

cell_t* box(bool b) {
    *stack::arguments = cell::logic(b);
    return stack::arguments;
}
cell_t* push(bool b) {
    cell_t* c = stack::push_slot();
    *c = cell::logic(b);
    return c;
}

// make logic! 0 is false, while to logic! 0 is true: make reads numbers.
cell_t* make(cell_t* proto, cell_t* spec, int type) {
    switch (cell::type_of(spec)) {
        case type::integer: return push(integer::get(spec) != 0);
        case type::float_:
        case type::percent: return push(cell::get_float(spec) != 0.0);
        default: return to(proto, spec, type);
    }
}

// Only none and a false logic value give false; an empty string or a zero gives true.
cell_t* to(cell_t*, cell_t* spec, int) {
    if (cell::is(spec, type::logic)) return spec;
    return of(!cell::is(spec, type::none));
}

cell_t* random(cell_t* value, bool seed, bool secure, bool) {
    if (seed) {
        // Only two seeds are possible, 1 and 0.
        random_::seed(value->w1 == 1 ? 1 : 0);
        return unset::push();
    }
    int32_t draw = secure ? random_::next_secure() : random_::next();
    // Draws from 1073741824 up give true, which splits the range 0 to 2147483647 into equal
    // halves.
    value->w1 = draw > 0x3FFFFFFF ? 1 : 0;
    return value;
}

int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    bool b = value->w1 == 1;
    string::append_text(buffer, b ? "true" : "false");
    // The lengths of "true" and "false" are taken from the room left, which may go negative.
    return part - (b ? 4 : 5);
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    if (!opts.all) return form(value, buffer, opts.part_arg, opts.part);
    bool b = value->w1 == 1;
    string::append_text(buffer, b ? "#(true)" : "#(false)");
    return opts.part - (b ? 7 : 8);
}

int compare(cell_t* value, cell_t* other, int mode) {
    if (!cell::is(other, type::logic)) return cmp::incomparable;
    switch (mode) {
        case cmp::equal: case cmp::not_equal: case cmp::strict_equal: case cmp::sort:
        case cmp::case_sort: case cmp::same: case cmp::find: {
            // The words are made signed first so that false against true gives -1 and does not
            // wrap; false therefore sorts before true.
            int d = static_cast<int>(value->w1) - static_cast<int>(other->w1);
            return d < 0 ? -1 : d > 0 ? 1 : 0;
        }
        default: return cmp::incomparable;
    }
}

cell_t* complement(cell_t* value) {
    // Flipping only the lowest bit keeps w1 at 0 or 1, as the tests for 1 elsewhere require.
    value->w1 ^= 1;
    return value;
}

namespace {
void do_bitwise(int op, const char* name) {
    cell_t* a = stack::arguments;
    cell_t* b = stack::arguments + 1;
    // Only the second operand is checked, as the first selected this action. A mismatch is
    // reported under the action's own name and leaves the first operand unchanged.
    if (!cell::is(b, type::logic)) {
        cell_t* w = series_internal::push_word(name);
        cell_t dt = cell::datatype(cell::type_of(b));
        cell_t* d = stack::push(&dt);
        cell_t* arg = series_internal::push_word("value2");
        fire(err::script_expect_arg, w, d, arg);
    }
    // Both words are 0 or 1, so each bitwise result is a valid truth value too.
    switch (op) {
        case 0: a->w1 &= b->w1; break;
        case 1: a->w1 |= b->w1; break;
        default: a->w1 ^= b->w1; break;
    }
}
}  // namespace

void and_() { do_bitwise(0, "and~"); }
void or_() { do_bitwise(1, "or~"); }
void xor_() { do_bitwise(2, "xor~"); }

namespace {
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_int(c->w1); }
}  // namespace

void init() {
    true_ = cell::logic(true);
    false_ = cell::logic(false);
    action_row_t row = empty_row();
    row.make = make;
    row.random = random;
    row.to = to;
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.complement = complement;
    row.and_ = and_;
    row.or_ = or_;
    row.xor_ = xor_;
    row.hash = hash_payload;
    datatype::register_(type::logic, 0, "logic!", row);
}

}  // namespace logic
