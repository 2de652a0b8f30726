// op! values: a native!, action!, function! or routine! of exactly two arguments, called infix.
// The cell is a copy of the wrapped value's cell with the header cell::op_header(wrapped type):
// its payload is the wrapped type's, read through that type's accessors (native::, function::,
// or callable:: for any of them), which accept an op! cell.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace op {

inline uint32_t wrapped_type(const cell_t* v) { return cell::op_wrapped_type(v); }

bool valid_spec_q(alloc::node_t spec);  // exactly two arguments, none quoted on the left

may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);
may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* v1, cell_t* v2, int mode);

void init();

}  // namespace op
