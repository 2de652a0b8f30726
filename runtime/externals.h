// The externals table: language values kept alive under 1-based handles, for native code that
// must hold a value without a cell of its own. One block the collector always marks.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace externals {

extern cell_t table;  // block! cell of the table

void init();                                 // 100 free cells
may_allocate uint32_t store(const cell_t* value);  // a full table doubles
cell_t* get(uint32_t handle);  // the cell (moves with the block: re-read after allocating)
void free(uint32_t handle);    // 0 is ignored
void init_free_list(uint32_t first);
void mark();  // the collector's root

}  // namespace externals
