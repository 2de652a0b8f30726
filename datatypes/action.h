// action! values: the word-level entry of a generic action, which dispatches on the datatype
// of its first argument. Same cell as native! (datatypes/native.h), w1 the action number.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace action {

// The generic action table: the evaluator's word-level entry of each action (1-based by
// action number); entry 8 stays empty.
using entry_t = void (*)();
constexpr int table_size = 62;
extern entry_t table[table_size];

may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);
may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg,
                      int part, int indent);
int compare(cell_t* v1, cell_t* v2, int mode);

void init();

}  // namespace action
