// The door: the one way a write gets into a series a program can reach.
//
// Every write into such a series goes through the core of the series' own modifying actions
// (insert and append, change, remove, take, clear, poke, put, move, reverse, sort, trim ...):
// from the actions themselves, from natives that write into a given series (reduce/into,
// compose/into, parse's keep into a collect target, its insert, change and remove, repend
// through reduce/into) and from the library's routines. Each step of that core, in order:
//   1. tells the owner before the change (`series::notify`), as the writer's own rule says:
//      the actions before and after, reduce/into in append mode once after all its values,
//      compose/into not at all;
//   2. re-reads the position and the count after a notification before it moves anything,
//      and clips them to what the handler left (a head beyond the tail is at the tail);
//   3. moves the cells and keeps a hash! index current in the same step, before any later
//      notification, so that however the handler leaves (an error, a throw, a break) the
//      index holds what the block holds;
//   4. tells the owner after the change.
// A series made by the writer itself and seen by nothing else yet (reduce's new block, a
// collect's own block) may be filled directly: no owner, no index.
#pragma once

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace door {

// Whether the owner hears of this write through the door (before and after), or not at all
// (the writer tells it itself, or its rule says nothing is told).
enum tell_t : uint8_t { tell_around, tell_none };

// Inserts (appends with opts.append_q) the value into a series of any type, as the series'
// insert action does: the position moves past what was inserted (append: to the head). A
// block-like series goes through block!'s insert core, telling its owner as `tell` says; any
// other type through its own insert action, which always tells.
may_allocate cell_t* insert(cell_t* series, const cell_t* value, const insert_opts_t& opts,
                            tell_t tell = tell_around);

// Appends n cells at the tail of a block-like series without telling its owner, entering them
// in a hash!'s index. The series' position stays. Several cells must lie where the block's
// growth cannot move them (C++ locals, the value stack); one may lie in any buffer.
may_allocate void append_quiet(cell_t* series, const cell_t* cells, int32_t n);

}  // namespace door
