// datatype!: values that name a type. Cell: header type 1, w1 the type id it names.
#pragma once
#include "runtime/actions.h"
#include "runtime/cell.h"

namespace datatype {

// The type id the value names (w1).
inline uint32_t id_of(const cell_t* dt) {
    TUL_ASSERT(cell::is(dt, type::datatype));
    return dt->w1;
}
inline void set_id(cell_t* dt, uint32_t type_id) {
    TUL_ASSERT(cell::is(dt, type::datatype));
    dt->w1 = type_id;
}

may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* value, cell_t* other, int mode);

}  // namespace datatype
