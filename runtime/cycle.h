// The cycle stack: the series being walked right now (mold, form, copy, compare, binding), so
// that a series containing itself is met once, not forever.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace cycle {

constexpr uint32_t capacity = 1000;

void init();
// Entering the 1000th series empties the stack and raises internal too-deep.
void push(alloc::node_t n);
void pop();
void pop_n(uint32_t n);
void reset();
bool find(alloc::node_t n);
uint32_t depth();
// The node a walker pushes for a value. Object-like values (object!, error!, port!) name their context in w1; series in w2.
inline alloc::node_t node_of(const cell_t* v) {
    uint32_t t = cell::type_of(v);
    return (t == type::object || t == type::error || t == type::port) ? v->w1 : v->w2;
}
// The text a molder emits for a value met again: the type's cycle slot when molding, "..."
// when forming or for a type without one.
const char* elision(const cell_t* v, bool mold);
// When the value's node is being walked: appends its elision text to the string! buffer,
// lowers *part by its length and returns true; otherwise appends nothing.
may_allocate bool detect(const cell_t* v, cell_t* buffer, int* part, bool mold);

// Pushes on construction, pops on every way out (an error after too-deep finds it empty).
class guard {
public:
    explicit guard(alloc::node_t n) { push(n); }
    ~guard() { pop(); }
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;
};

}  // namespace cycle
