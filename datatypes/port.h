// port!: a handle on an outside resource reached through a scheme (port.cpp). The cell is an
// object's (datatypes/object.h: w1 the context's node, w2 the class id, w3 the event record's
// node or 0); read and write it through object::context_of and the rest.
#pragma once
#include "runtime/cell.h"

namespace port {

// The value after the scheme word in `system/schemes` (a scheme is an object there), or null.
// Good until the next allocation.
cell_t* find_scheme(const cell_t* word);
void init();

}  // namespace port
