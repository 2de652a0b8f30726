// The root block, made by the memory manager's start-up right after the first frames.
#include "runtime/root.h"

#include "runtime/raise.h"

namespace boot {

cell_t root = cell::block(0);
bool loading_q = false;

void make_root() { root.w2 = alloc::alloc_fixed_series(root_capacity, 16, 0); }

cell_t* root_append(const cell_t* value) {
    alloc::series_buffer_t* b = alloc::buffer_of(root.w2);
    if (b->tail + 16 > static_cast<uint32_t>(b->size)) {
        cell_t what = cell::integer(root_capacity);
        fire(err::internal_limit_hit, &what);
    }
    cell_t* c = b->tail_cell();
    *c = value ? *value : cell::unset();
    b->tail += 16;
    return c;
}

uint32_t root_length() { return alloc::buffer_of(root.w2)->used() / 16; }

}  // namespace boot
