// port!: a handle on an outside resource reached through a scheme (port.cpp).
#pragma once
#include "runtime/cell.h"

namespace port {

// The value after the scheme word in `system/schemes` (a scheme is an object there), or null.
// Good until the next allocation.
cell_t* find_scheme(const cell_t* word);
void init();

}  // namespace port
