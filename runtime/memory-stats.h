// Memory statistics for the `stats` native.
#pragma once
#include "runtime/cell.h"

namespace stats {

// Verbosity 1: the bytes in use (nodes, series-frame contents, big buffers), nothing appended.
// Verbosity 2 or more: 0.0, and appends to the block: a block of node frames, each a new-line
// block [free used count]; a block of series frames, each [free used total] in bytes; a block of
// big-frame footprints; the bytes obtained from the system; the tracked heap's figure. The
// collector is off meanwhile.
may_allocate double memory_info(cell_t* block, int verbosity);

}  // namespace stats
