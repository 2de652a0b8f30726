// unset!: the value of nothing.
#include "datatypes/block.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/stack.h"

namespace unset {

// Gives unset! its construction, text, comparison and hash. One unset value is like another, so
// compare looks only at the other cell's type and the mode, and the hash is a constant.
cell_t value = cell::unset();

cell_t* make_at(cell_t* c) {
    cell::set_type(c, type::unset);
    return c;
}
cell_t* push() {
    cell_t* c = stack::push_slot();
    *c = cell::unset();
    return c;
}

// The prototype and the spec are ignored; the result is a fresh stack slot.
cell_t* make(cell_t*, cell_t*, int) { return push(); }

// Writes nothing, so the budget comes back whole.
int form(cell_t*, cell_t*, cell_t*, int part) { return part; }

int mold(cell_t*, cell_t* buffer, mold_opts_t opts) {
    const char* text = opts.all ? "#(unset)" : "unset";
    string::append_text(buffer, text);
    // The text is never cut to the budget: "unset" with part 3 is written in full and answers -2.
    return opts.part - static_cast<int>(std::strlen(text));
}

// Only its own type, and only under the equality and sort modes.
int compare(cell_t*, cell_t* other, int mode) {
    if (!cell::is(other, type::unset)) return cmp::incomparable;
    switch (mode) {
        case cmp::equal: case cmp::not_equal: case cmp::strict_equal: case cmp::sort:
        case cmp::case_sort: case cmp::same: case cmp::find:
            return 0;
        default: return cmp::incomparable;
    }
}

namespace {
uint32_t hash_payload(const cell_t*, bool) { return 0xFFFFFFFEu; }
}  // namespace

void init() {
    value = cell::unset();
    action_row_t row = empty_row();
    row.make = make;
    row.to = make;
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.hash = hash_payload;
    datatype::register_(type::unset, 0, "unset!", row);
}

}  // namespace unset
