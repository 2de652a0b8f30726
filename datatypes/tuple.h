// tuple!: 3 to 12 byte components held in the cell (cell::tuple in runtime/cell.h): version
// numbers and colours. Arithmetic works per component and saturates at 0 and 255.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace tuple {

cell_t of_components(const int32_t* items, int32_t n);  // the low bytes, as push_components
// A tuple of the components (fewer than 3 are padded with zeros to 3; more than 12 are cut).
may_allocate cell_t* push_components(const int32_t* items, int32_t n);
cell_t* make_at_rgba(cell_t* c, int r, int g, int b, int a);  // a -1: three components
cell_t* from_binary(const cell_t* binary, cell_t* target);
// The colour of a 3-, 6- or 8-digit hexadecimal issue; raises script invalid-data otherwise.
may_allocate cell_t* from_issue(const cell_t* issue);
bool zero_q(const cell_t* t);  // every component is 0

void init();

}  // namespace tuple
