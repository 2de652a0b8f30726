// native! values: one entry of the native table, with the spec block that names, types and
// documents its arguments. The cell (shared with action!):
//   w1  1-based index of the entry in its table (natives::table for native!, the action number
//       for action!)
//   w2  node of the spec block
//   w3  node of the more block: [0] the argument context (a context! cell of kind function,
//       values on the value stack), [1] none
#pragma once
#include <cstdint>
#include <string>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace native {

// native! and action! cells, and an op! wrapping either.
inline bool native_cell_q(const cell_t* v) {
    uint32_t t = cell::type_of(v);
    if (t == type::op) t = cell::op_wrapped_type(v);
    return t == type::native || t == type::action;
}
inline uint32_t index_of(const cell_t* v) {
    TUL_ASSERT(native_cell_q(v));
    return v->w1;
}
inline alloc::node_t spec_node(const cell_t* v) {
    TUL_ASSERT(native_cell_q(v));
    return v->w2;
}
inline alloc::node_t more_node(const cell_t* v) {
    TUL_ASSERT(native_cell_q(v));
    return v->w3;
}
inline void set_index(cell_t* v, uint32_t index) {
    TUL_ASSERT(native_cell_q(v));
    v->w1 = index;
}
inline void set_spec(cell_t* v, alloc::node_t spec) {
    TUL_ASSERT(native_cell_q(v));
    v->w2 = spec;
}
inline void set_more(cell_t* v, alloc::node_t more) {
    TUL_ASSERT(native_cell_q(v));
    v->w3 = more;
}
alloc::node_t context_of(const cell_t* v);  // the argument context's node (more cell 0)

// Builds a native! or action! (type) on the value stack from a spec block and a table index,
// without the make checks: start-up code that already knows both uses it.
may_allocate cell_t* push(uint32_t type, const cell_t* spec_block, uint32_t index);

may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);
// `make native!` and `make action!`: [spec index], exactly two cells in the spec's series, the
// index one that valid accepts.
may_allocate cell_t* make_checked(cell_t* spec, int type, bool (*valid)(int32_t));
// The C++ entry behind a native! or action! reads its arguments at the positions its first
// spec (the boot's) gave them. The shape of a spec: 'a' for each argument word, 'r' for each
// refinement, in order. Every value made for an entry must have its first value's shape, and a
// call checks that its spec (a series the user may edit) still has it.
std::string spec_shape(alloc::node_t spec);
bool shape_kept_q(const cell_t* v);
// The spec block of the first value made for an entry (the boot's), or 0 when none was made:
// a decoded document's native! takes it, never a spec the document brings.
alloc::node_t first_spec(uint32_t type, uint32_t index);
cell_t* reflect(cell_t* value, int field_symbol);
may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* v1, cell_t* v2, int mode);
// The mold of native! and action!: the prefix ("make native! ["), the spec, "]".
may_allocate int mold_made(const char* prefix, cell_t* value, cell_t* buffer, mold_opts_t opts);

void init();

}  // namespace native
