// none!: the empty value, which also stands in for an empty series.
#include "datatypes/none.h"

#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/stack.h"

namespace none {

// A shared cell that other code copies from, as native::push does for the second cell of its more
// block.
cell_t value = cell::none();

cell_t* make_at(cell_t* c) {
    cell::set_type(c, type::none);
    return c;
}
cell_t* box() {
    // Assigning the whole header also drops flags such as the new-line marker; the payload words
    // keep their old contents.
    stack::arguments->header = type::none;
    return stack::arguments;
}
cell_t* push() {
    cell_t* c = stack::push_slot();
    *c = cell::none();
    return c;
}

// Both arguments are ignored, so make and to give none for any spec.
cell_t* make(cell_t*, cell_t*, int) { return push(); }

int form(cell_t*, cell_t* buffer, cell_t*, int part) {
    string::append_text(buffer, "none");
    return part - 4;
}

int mold(cell_t* v, cell_t* buffer, mold_opts_t opts) {
    // The plain form is 4 characters long and the opts.all form 7, which is what each takes off
    // the remaining part.
    if (!opts.all) return form(v, buffer, opts.part_arg, opts.part);
    string::append_text(buffer, "#(none)");
    return opts.part - 7;
}

int compare(cell_t*, cell_t* other, int mode) {
    if (!cell::is(other, type::none)) return cmp::incomparable;
    switch (mode) {
        // Two nones are equal, so even not_equal answers 0 and leaves the reading of it to the
        // caller. The ordering modes get incomparable.
        case cmp::equal: case cmp::not_equal: case cmp::strict_equal: case cmp::sort:
        case cmp::case_sort: case cmp::same: case cmp::find:
            return 0;
        default: return cmp::incomparable;
    }
}

// These series actions answer none instead of raising, so a chain of them can run on from a
// missing series.
cell_t* clear(cell_t*) { return box(); }
cell_t* find(cell_t*, cell_t*, const find_opts_t&) { return box(); }
cell_t* remove(cell_t*, cell_t*, cell_t*) { return box(); }
cell_t* select(cell_t*, cell_t*, const find_opts_t&) { return box(); }
cell_t* take(cell_t*, cell_t*, bool, bool) { return box(); }
int length_q(cell_t*) { return -1; }

namespace {
// A constant, since all nones are equal and box may leave old payload words in the cell.
uint32_t hash_payload(const cell_t*, bool) { return 0xFFFFFFFFu; }
}  // namespace

void init() {
    value = cell::none();
    action_row_t row = empty_row();
    row.make = make;
    row.to = make;
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.clear = clear;
    row.find = find;
    row.remove = remove;
    row.select = select;
    row.take = take;
    row.length_q = length_q;
    row.hash = hash_payload;
    datatype::register_(type::none, 0, "none!", row);
}

}  // namespace none
