// The path types (path!, lit-path!, set-path!, get-path!) and paren!: block-shaped cells
// (w1 head index, w2 node of a cell series, w3 0) that take most actions from block!.
#pragma once
#include "datatypes/series.h"
#include "runtime/actions.h"
#include "runtime/cell.h"

#define TUL_PATH_TYPE_API                                                                     \
    may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);                   \
    void init();

namespace path {
TUL_PATH_TYPE_API
may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);
may_allocate cell_t* to(cell_t* proto, cell_t* spec, int type);
may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
// The path! at the same place as a path-type cell (a lit-path! evaluates to it), its header's
// other bits (the new-line marker) kept.
inline cell_t plain_of(const cell_t* p) {
    cell_t r = cell::series(type::path, series::node_of(p), series::index_of(p));
    r.header |= p->header & ~cell::type_mask;
    return r;
}
}  // namespace path
namespace lit_path { TUL_PATH_TYPE_API }
namespace set_path { TUL_PATH_TYPE_API }
namespace get_path { TUL_PATH_TYPE_API }
namespace paren { TUL_PATH_TYPE_API }
#undef TUL_PATH_TYPE_API
