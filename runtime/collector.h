// The compacting collector and the roots C++ code registers with it.
//
// Collections run only inside buffer allocation and on `recycle`. Values in flight belong on
// the value stack, which is scanned. Where C++ must keep something across an allocation:
//   collector::held_node  keeps a series node (and everything reachable from it) alive;
//   collector::held_cell  keeps a whole value alive (a cell the collector marks);
//   collector::held_ptr   a raw pointer into a buffer, rewritten when the buffer moves.
// Holders are strictly scoped (LIFO), like the frames they stand for.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace collector {

extern bool active_q;  // the collector runs only when true (off while booting)

may_allocate void collect();            // `recycle`: collects now when active
may_allocate void collect_if_enabled();  // the allocator's trigger
uint64_t collections();

// Torture mode (TUL_GC_TORTURE=N in the environment): collect and move every live buffer at
// every Nth buffer allocation (N=1: every one), and make vacated memory inaccessible.
int torture_every();

// Marking entry points for the mark callbacks of other modules.
void mark_cell(const cell_t* c);
void mark_cells(const cell_t* from, const cell_t* to);
void mark_node(alloc::node_t n);  // a series of any unit; a cell series has its cells marked
void mark_context(alloc::node_t n);

using mark_callback_t = void (*)();
void add_mark_callback(mark_callback_t cb);

class held_node {
public:
    explicit held_node(alloc::node_t n);
    ~held_node();
    held_node(const held_node&) = delete;
    held_node& operator=(const held_node&) = delete;
    alloc::node_t node;
    alloc::series_buffer_t* buffer() const { return alloc::buffer_of(node); }
};

class held_cell {
public:
    held_cell();
    explicit held_cell(const cell_t& c);
    ~held_cell();
    held_cell(const held_cell&) = delete;
    held_cell& operator=(const held_cell&) = delete;
    cell_t value;
};

// A raw pointer into a series buffer (anywhere from the header to its end), rewritten by the
// collector when the buffer moves. Re-deriving from (node, index) is usually simpler.
class held_ptr_base {
protected:
    explicit held_ptr_base(void** slot);
    ~held_ptr_base();
    held_ptr_base(const held_ptr_base&) = delete;
    held_ptr_base& operator=(const held_ptr_base&) = delete;
};
template <class T>
class held_ptr : held_ptr_base {
public:
    explicit held_ptr(T* p = nullptr) : held_ptr_base(reinterpret_cast<void**>(&ptr)), ptr(p) {}
    T* ptr;
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    operator T*() const { return ptr; }
    held_ptr& operator=(T* p) { ptr = p; return *this; }
};

}  // namespace collector
