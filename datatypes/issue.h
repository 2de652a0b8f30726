// issue! (#abc): the word payload, bound to the global context with index -1; the evaluator
// takes it as a literal.
#pragma once
#include "runtime/actions.h"
#include "runtime/cell.h"

namespace issue {

may_allocate cell_t* make_at(cell_t* c, const char* text);
may_allocate cell_t* load(const char* text);  // in the root block while booting, else pushed

may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* v1, cell_t* v2, int mode);

void init();

}  // namespace issue
