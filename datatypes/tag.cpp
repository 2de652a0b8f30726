// tag!: a string written between angle brackets; its form keeps the brackets.
#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "runtime/actions.h"

namespace tag {

namespace {

int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    string::append_char(buffer, '<');
    part = string::form(value, buffer, part_arg, part - 1);
    string::append_char(buffer, '>');
    return part - 1;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) { return form(value, buffer, opts.part_arg, opts.part); }

}  // namespace

void init() {
    action_row_t row;  // string!'s entries by default
    row.form = form;
    row.mold = mold;
    row.random = nullptr;
    row.sort = nullptr;
    row.trim = nullptr;
    datatype::register_(type::tag, type::string, "tag!", row);
}

}  // namespace tag
