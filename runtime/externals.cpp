// The externals table. A free cell is an integer! whose w2 links to the next free cell.
#include "runtime/externals.h"

#include "runtime/collector.h"
#include "runtime/memory.h"

namespace externals {

// Hands out cells of one block under handles, a handle being the cell's index plus one, so 0 names
// no cell. store pops the head of the free list and overwrites its link with the value; free
// writes a link back and makes that cell the new head. init must run before every other call
// except mark, which does nothing until the table exists.
cell_t table = cell::block(0);

namespace {
int32_t free_head = -1;

alloc::series_buffer_t* buffer() { return alloc::buffer_of(table.w2); }
uint32_t capacity() { return static_cast<uint32_t>(buffer()->size) / 16; }
}  // namespace

void init() {
    if (table.w2) return;
    table.w2 = alloc::alloc_cells(100);
    init_free_list(0);
}

void init_free_list(uint32_t first) {
    alloc::series_buffer_t* b = buffer();
    uint32_t cap = capacity();
    for (uint32_t i = first; i < cap; i++)
        b->cells()[i] = cell::integer(i + 1 < cap ? static_cast<int32_t>(i + 1) : -1);
    free_head = static_cast<int32_t>(first);
    b->tail = cap * 16;
}

uint32_t store(const cell_t* value) {
    if (free_head < 0) {
        uint32_t old = capacity();
        collector::held_cell keep(*value);  // the value may live in a buffer that moves
        alloc::expand_series_copy(buffer(), old * 32);
        // Chains only the new upper half: a full table of 100 cells grown to 200 gets free_head
        // 100, and the stored values stay untouched.
        init_free_list(old);
        value = &keep.value;
        cell_t* c = buffer()->cells() + free_head;
        uint32_t index = static_cast<uint32_t>(free_head);
        free_head = static_cast<int32_t>(c->w2);
        *c = *value;
        return index + 1;
    }
    cell_t* c = buffer()->cells() + free_head;
    uint32_t index = static_cast<uint32_t>(free_head);
    free_head = static_cast<int32_t>(c->w2);
    copy_cell(value, c);
    return index + 1;
}

cell_t* get(uint32_t handle) { return buffer()->cells() + (handle - 1); }

void free(uint32_t handle) {
    if (handle == 0 || handle > capacity()) return;
    buffer()->cells()[handle - 1] = cell::integer(free_head);
    free_head = static_cast<int32_t>(handle - 1);
}

void mark() {
    // Free cells are integers, so they keep nothing alive.
    if (table.w2) collector::mark_node(table.w2);
}

}  // namespace externals
