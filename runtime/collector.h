// The compacting collector and the roots C++ code registers with it.
//
// Collections run only inside buffer allocation and on `recycle`. Values in flight belong on
// the value stack, which is scanned. Where C++ must keep something across an allocation:
//   collector::held_node  keeps a series node (and everything reachable from it) alive;
//   collector::held_cell  keeps a whole value alive (a cell the collector marks).
// Holders are scoped objects (normally LIFO, like the frames they stand for). A raw pointer into
// a buffer is not held: re-derive it from (node, index) after anything that may allocate.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace collector {

extern bool active_q;   // the collector runs only when true (off while booting)
extern bool running_q;  // true while a collection runs

may_allocate void collect();            // `recycle`: collects now when active
may_allocate void collect_if_enabled();  // the allocator's trigger
namespace detail {
extern uint64_t cycles;
}
inline uint64_t collections() { return detail::cycles; }  // inline: every identity-keyed table lookup asks
// Collections that emptied a node frame and gave it back (node ids never move, so this stands
// for the collections in which node compaction emptied a frame).
uint64_t node_frame_cycles();
void init();           // reads TUL_GC_TORTURE
bool verify();         // debugging: every node in use names a buffer of a frame; reports the rest
void init_counters();  // start-up: the counters to 0

// Torture mode (TUL_GC_TORTURE=N in the environment): collect and move every live buffer at
// every Nth buffer allocation (N=1: every one), and make vacated memory inaccessible.
namespace detail {
extern int torture;  // -1 until the environment is read
int read_torture();
}  // namespace detail
inline int torture_every() { return detail::torture >= 0 ? detail::torture : detail::read_torture(); }
inline bool torture_off_q() { return detail::torture == 0; }  // false too before it is read
void set_torture(int every);  // the tests' switch; 0 turns it off

// Marking entry points for the mark callbacks of other modules.
void mark_cell(const cell_t* c);
void mark_cells(const cell_t* from, const cell_t* to);
void mark_node(alloc::node_t n);  // a series of any unit; a cell series has its cells marked
void mark_node_only(alloc::node_t n);  // the buffer only, even for a cell series (weak tables)
void mark_context(alloc::node_t n);  // a context node (a plain block node is marked as a block)
void mark_table(alloc::node_t n);    // a hash table's record node (hashtab.h)
bool marked_q(alloc::node_t n);      // during marking: is the node's buffer marked?

// Marking works through an explicit stack: the functions above mark a buffer and queue its
// cells; they never recurse, so nesting depth is bounded only by memory.

// What a cell keeps alive is its type's to say: the collector calls the `mark` slot of the
// type's row (runtime/actions.h) for every cell it meets, and the slot calls the functions above.

// Roots of other modules: every callback is called at each collection, in registration order.
using mark_callback_t = void (*)();
void add_mark_callback(mark_callback_t cb);
// Called at the end of each collection, after the dead nodes were freed and before any can be
// reused (alloc::node_live_q tells which died): for tables outside the heap keyed by node.
// They must not allocate.
void add_after_callback(mark_callback_t cb);

// The holders' registers (inline: making and freeing a function or a context takes several).
namespace detail {
extern std::vector<alloc::node_t*> held_nodes;
extern std::vector<cell_t*> held_cells;
void drop_node(alloc::node_t* slot);  // a holder going away out of order (rare)
void drop_cell(cell_t* slot);
// The debug build checks that holders of every kind go away in reverse order of their creation,
// as the scopes they stand for do: one released out of turn is a holder kept beyond its scope.
#if TUL_ASSERTS
void note_held(const void* slot);
void note_released(const void* slot);
#else
inline void note_held(const void*) {}
inline void note_released(const void*) {}
#endif
}  // namespace detail

class held_node {
public:
    explicit held_node(alloc::node_t n) : node(n) {
        detail::held_nodes.push_back(&node);
        detail::note_held(&node);
    }
    ~held_node() {
        detail::note_released(&node);
        if (!detail::held_nodes.empty() && detail::held_nodes.back() == &node) detail::held_nodes.pop_back();
        else detail::drop_node(&node);
    }
    held_node(const held_node&) = delete;
    held_node& operator=(const held_node&) = delete;
    alloc::node_t node;
    alloc::series_buffer_t* buffer() const { return alloc::buffer_of(node); }
};

class held_cell {
public:
    held_cell() : held_cell(cell::unset()) {}
    explicit held_cell(const cell_t& c) : value(c) {
        detail::held_cells.push_back(&value);
        detail::note_held(&value);
    }
    ~held_cell() {
        detail::note_released(&value);
        if (!detail::held_cells.empty() && detail::held_cells.back() == &value) detail::held_cells.pop_back();
        else detail::drop_cell(&value);
    }
    held_cell(const held_cell&) = delete;
    held_cell& operator=(const held_cell&) = delete;
    cell_t value;
};

}  // namespace collector
