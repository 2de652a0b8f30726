// The compacting collector (first cut: holders only; collection comes next).
#include "runtime/collector.h"

#include <cstdlib>
#include <vector>

namespace collector {

bool active_q = false;

namespace {
std::vector<alloc::node_t*> held_nodes;
std::vector<cell_t*> held_cells;
std::vector<void**> held_ptrs;
std::vector<mark_callback_t> callbacks;
uint64_t cycles = 0;
int torture = -1;
}  // namespace

int torture_every() {
    if (torture < 0) {
        const char* e = std::getenv("TUL_GC_TORTURE");
#ifdef TUL_GC_TORTURE_DEFAULT
        torture = e ? std::atoi(e) : 1;
#else
        torture = e ? std::atoi(e) : 0;
#endif
        if (torture < 0) torture = 0;
    }
    return torture;
}

void collect() { cycles++; }
void collect_if_enabled() {
    if (active_q) collect();
}
uint64_t collections() { return cycles; }

void mark_cell(const cell_t*) {}
void mark_cells(const cell_t*, const cell_t*) {}
void mark_node(alloc::node_t) {}
void mark_context(alloc::node_t) {}
void add_mark_callback(mark_callback_t cb) { callbacks.push_back(cb); }

held_node::held_node(alloc::node_t n) : node(n) { held_nodes.push_back(&node); }
held_node::~held_node() { held_nodes.pop_back(); }
held_cell::held_cell() : value{type::unset, 0, 0, 0} { held_cells.push_back(&value); }
held_cell::held_cell(const cell_t& c) : value(c) { held_cells.push_back(&value); }
held_cell::~held_cell() { held_cells.pop_back(); }
held_ptr_base::held_ptr_base(void** slot) { held_ptrs.push_back(slot); }
held_ptr_base::~held_ptr_base() { held_ptrs.pop_back(); }

}  // namespace collector
