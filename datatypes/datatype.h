// datatype!: values that name a type. Cell: header type 1, w1 the type id it names.
#pragma once
#include "runtime/actions.h"
#include "runtime/cell.h"

namespace datatype {

may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* value, cell_t* other, int mode);

}  // namespace datatype
