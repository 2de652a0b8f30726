// The cycle stack.
#include "runtime/cycle.h"

#include <cstring>

#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/heap.h"

namespace cycle {

namespace {
// The stack is the range from base up to top, with top the next free slot and end one past the
// last. All three stay null until the first init, so find and depth then see an empty stack.
alloc::node_t* base = nullptr;
alloc::node_t* top = nullptr;
alloc::node_t* end = nullptr;
}  // namespace

void init() {
    if (base) return;
    base = static_cast<alloc::node_t*>(heap::alloc(sizeof(alloc::node_t) * capacity));
    top = base;
    end = base + capacity;
}

void push(alloc::node_t n) {
    if (!base) init();
    *top++ = n;
    // Tested after the store, so filling the last slot already raises; top goes back to base
    // first, because the error leaves through fire.
    if (top == end) {
        top = base;
        fire(err::internal_too_deep);
    }
}

void pop() {
    // Outer guards still pop after a too-deep error has emptied the stack, so popping at base does
    // nothing.
    if (top > base) top--;
}

// Clamped: popping 5 at depth 3 leaves top at base.
void pop_n(uint32_t n) { top = n >= static_cast<uint32_t>(top - base) ? base : top - n; }

void reset() { top = base; }

bool find(alloc::node_t n) {
    for (alloc::node_t* p = base; p < top; p++)
        if (*p == n) return true;
    return false;
}

uint32_t depth() { return static_cast<uint32_t>(top - base); }

const char* elision(const cell_t* v, bool mold) {
    uint32_t t = cell::type_of(v);
    slot::cycle text = mold && t < type::max_types ? datatype::value_slots[t].cycle : nullptr;
    return text ? text(v) : "...";
}

bool detect(const cell_t* v, cell_t* buffer, int* part, bool mold) {
    if (!find(node_of(v))) return false;
    const char* text = elision(v, mold);
    uint32_t n = static_cast<uint32_t>(std::strlen(text));
    // The texts are ASCII: one code unit each, in whatever width the string buffer has.
    alloc::series_buffer_t* b = alloc::buffer_of(buffer->w2);
    uint32_t unit = b->unit();
    // Room for the whole text is taken once, so nothing allocates while p is in use.
    uint8_t* p = alloc::series_tail_bytes(b, n * unit);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t cp = static_cast<uint8_t>(text[i]);
        std::memcpy(p + i * unit, &cp, unit);  // little-endian: the low bytes first
    }
    if (part) *part -= static_cast<int>(n);
    return true;
}

}  // namespace cycle
