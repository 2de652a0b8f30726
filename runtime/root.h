// The root block: a fixed block of 8799 cells that never moves and is always marked. Start-up
// keeps its stacks, tables and every word made while booting in it; the boot image's decoder
// appends the root value table to it.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace boot {

constexpr uint32_t root_capacity = 8799;

extern cell_t root;  // block! cell: w1 0, w2 the root block's node
// Set while the start-up sequence makes the run-time values (until the collector is switched
// on): the words made meanwhile go into the root block.
extern bool loading_q;

// A new cell at the root block's tail, set to the value (unset! when value is null). The cell
// never moves. A full root block raises internal limit-hit.
cell_t* root_append(const cell_t* value = nullptr);
uint32_t root_length();          // cells in use

void make_root();  // the memory manager's start-up

}  // namespace boot
