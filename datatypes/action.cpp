// action! values.
#include "datatypes/action.h"

#include "datatypes/callable-text.h"
#include "datatypes/native.h"
#include "datatypes/string.h"
#include "runtime/error.h"
#include "runtime/stack.h"

namespace action {

bool valid_number_q(int32_t n) { return n >= 1 && n <= 62 && n != act::set_path; }

cell_t* make(cell_t* proto, cell_t* spec, int type) {
    cell_t dt = cell::datatype(type);
    if (!cell::is(spec, type::block)) fire(err::script_bad_make_arg, &dt, spec);
    alloc::series_buffer_t* b = alloc::buffer_of(spec->w2);
    if (b->tail / 16 != 2) fire(err::script_bad_make_arg, &dt, spec);
    cell_t first = b->cells()[0];
    cell_t second = b->cells()[1];
    if (!cell::is(&first, type::block) || !cell::is(&second, type::integer) ||
        !valid_number_q(static_cast<int32_t>(second.w2)))
        fire(err::script_bad_make_arg, &dt, spec);
    return native::push(type::action, &first, second.w2);
}

int form(cell_t*, cell_t* buffer, cell_t*, int part) {
    string::append_text(buffer, "?action?");
    return part - 8;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return native::mold_made("make action! [", value, buffer, opts);
}

int compare(cell_t* v1, cell_t* v2, int mode) {
    return callable::compare_word(v1, v2, mode, v1->w1, v2->w1);
}

void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.reflect = inherit_slot<slot::reflect>();
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    datatype::register_(type::action, type::native, "action!", row);
}

}  // namespace action
