// action! values.
#include "datatypes/action.h"

#include "datatypes/callable-text.h"
#include "datatypes/native.h"
#include "datatypes/string.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace action {

bool valid_number_q(int32_t n) { return n >= 1 && n <= 62 && n != act::set_path; }

// proto plays no part here. native::make_checked builds the cell, with valid_number_q handed to it
// as the test for the action number.
cell_t* make(cell_t* proto, cell_t* spec, int type) { return native::make_checked(spec, type, valid_number_q); }

int form(cell_t*, cell_t* buffer, cell_t*, int part) {
    string::append_text(buffer, "?action?");
    // "?action?" is 8 characters long, so a part of 20 comes back as 12, and a part below 8 comes
    // back negative.
    return part - 8;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return native::mold_made("make action! [", value, buffer, opts);
}

int compare(cell_t* v1, cell_t* v2, int mode) {
    // Both w1 fields are action numbers, so the values are compared by number.
    return callable::compare_word(v1, v2, mode, v1->w1, v2->w1);
}

void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.reflect = inherit_slot<slot::reflect>();
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.mark = inherit_slot<slot::mark>();  // native!'s
    row.hash = inherit_slot<slot::hash>();
    row.reference = reference_t::inherit;
    datatype::register_(type::action, type::native, "action!", row);
}

}  // namespace action
