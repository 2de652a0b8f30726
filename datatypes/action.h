// action! values: the word-level entry of a generic action, which dispatches on the datatype
// of its first argument. Same cell as native! (datatypes/native.h), w1 the action number; read
// and write it through native::index_of, native::spec_node and the rest.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace action {

// Whether `make action! [spec n]` accepts the action number n (1 to 62; 8 has no entry).
bool valid_number_q(int32_t n);

may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);
may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* v1, cell_t* v2, int mode);

void init();

}  // namespace action
