// percent!: a float! shown in percent (0.5 is 50%); everything but the text form is float!'s.
#include <cstring>

#include "datatypes/float.h"
#include "datatypes/string.h"

namespace percent {

namespace {

int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    const char* text = float_::format(cell::get_float(value) * 100.0, 3);
    string::append_text(buffer, text);
    return part - static_cast<int>(std::strlen(text));
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return form(value, buffer, opts.part_arg, opts.part);
}

}  // namespace

void init() {
    action_row_t row;  // float!'s actions
    row.form = form;
    row.mold = mold;
    datatype::register_(type::percent, type::float_, "percent!", row);
}

}  // namespace percent
