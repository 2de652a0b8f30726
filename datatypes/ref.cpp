// ref!: a string written after "@"; its form is the text alone.
#include "datatypes/datatype.h"
#include "datatypes/string.h"
#include "runtime/actions.h"

namespace ref {

namespace {

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    string::append_char(buffer, '@');
    return string::form(value, buffer, opts.part_arg, opts.part - 1);
}

}  // namespace

void init() {
    action_row_t row;  // string!'s entries by default
    row.mold = mold;
    row.eval_path = nullptr;
    row.append = nullptr;
    row.put = nullptr;
    row.random = nullptr;
    row.sort = nullptr;
    row.trim = nullptr;
    datatype::register_(type::ref, type::string, "ref!", row);
}

}  // namespace ref
