// The parse stacks: two blocks in the root block shared by every run, each run owning the part
// above the enclosing run's top.
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/series.h"
#include "evaluator/parse-internal.h"
#include "runtime/root.h"

namespace parse {

cell_t* rule_stack = nullptr;
cell_t* series_stack = nullptr;

void init() {
    if (rule_stack) return;
    series_stack = boot::root_append();
    block::make_at(series_stack, 8);
    rule_stack = boot::root_append();
    block::make_at(rule_stack, 100);
}

void push_cells_grow(cell_t* stack, const cell_t* cells, uint32_t n) {
    cell_t copy[record_cells];  // the cells may come from a buffer that the growth moves
    std::memcpy(copy, cells, n * sizeof(cell_t));
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(stack));
    uint8_t* p = alloc::series_tail_bytes(b, n * sizeof(cell_t));
    std::memcpy(p, copy, n * sizeof(cell_t));
}

}  // namespace parse
