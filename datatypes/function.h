// function! and routine! values. The cell:
//   header  function!: the no-trace and trace flags; routine!: the arity (runtime/cell.h)
//   w1      node of the function's context (kind function, values on the value stack)
//   w2      node of the spec block
//   w3      node of the more block, five cells:
//           [0] body (a deep copy, bound to the context; none without one) — routine!: the body
//               itself, not copied
//           [1] unset
//           [2] integer! code entry of compiled code, else unset
//           [3] a copy of the function once an op! wraps it, else unset
//           [4] function!: integer! owner object's context node (methods), else unset;
//               routine!: integer! return type (-1 for no value, else a datatype id)
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace function {

using alloc::node_t;

using cell::no_trace_flag;
using cell::trace_flag;
enum more_cell : int { more_body = 0, more_code = 2, more_op = 3, more_owner = 4 };

// function! and routine! cells, and an op! wrapping either.
inline bool function_cell_q(const cell_t* f) {
    uint32_t t = cell::type_of(f);
    if (t == type::op) t = cell::op_wrapped_type(f);
    return t == type::function || t == type::routine;
}
inline node_t context_of(const cell_t* f) {
    TUL_ASSERT(function_cell_q(f));
    return f->w1;
}
inline node_t spec_node(const cell_t* f) {
    TUL_ASSERT(function_cell_q(f));
    return f->w2;
}
inline node_t more_node(const cell_t* f) {
    TUL_ASSERT(function_cell_q(f));
    return f->w3;
}
inline void set_context(cell_t* f, node_t ctx) {
    TUL_ASSERT(function_cell_q(f));
    f->w1 = ctx;
}
inline void set_spec(cell_t* f, node_t spec) {
    TUL_ASSERT(function_cell_q(f));
    f->w2 = spec;
}
inline void set_more(cell_t* f, node_t more) {
    TUL_ASSERT(function_cell_q(f));
    f->w3 = more;
}
cell_t* more_of(const cell_t* f);  // the more block's first cell
cell_t* body_of(const cell_t* f);  // more cell 0

// What a new function! is made with besides its spec and body; func leaves all of it out, object
// making passes the method's context and owner.
struct push_opts_t {
    node_t ctx = 0;      // its context, 0: made from the spec (and the body bound to it)
    int32_t code = 0;    // a compiled entry, 0: none
    node_t owner = 0;    // the owner object's context of a method, 0: none
    uint32_t flags = 0;  // header flags
};
may_allocate node_t push(const cell_t* spec, const cell_t* body, const push_opts_t& opts = {});
may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);
uint32_t validate_spec(const cell_t* spec);  // the flags; raises on a bad spec
may_allocate cell_t* collect_words(cell_t* spec, cell_t* body);
int32_t count_locals(node_t spec, int32_t start, bool ask);

cell_t* reflect(cell_t* value, int field_symbol);
may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* v1, cell_t* v2, int mode);

void init();

}  // namespace function

namespace routine {

using entry_t = void (*)();

may_allocate cell_t* push(const cell_t* spec, const cell_t* body, int32_t code, int32_t return_type,
                          uint32_t flag);
inline uint32_t arity(const cell_t* r) { return cell::routine_arity(r); }

may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* v1, cell_t* v2, int mode);

void init();

}  // namespace routine
