// Raw arrays: series of plain elements of one width (bytes or 32-bit words), for hash-table
// indexes and the text UI's records. Every operation takes the node, so it works after the
// buffer has moved. Indexes are 1-based; offsets are bytes from the head.
#pragma once
#include <cstdint>

#include "runtime/memory.h"

namespace raw_array {

using alloc::node_t;

may_allocate node_t make(uint32_t count, uint32_t width);
uint32_t length(node_t a);
void clear(node_t a);
void set_tail_at(node_t a, uint32_t n);  // keeps the first n - 1 elements
may_allocate node_t copy(node_t a);
uint8_t* head(node_t a);

may_allocate void append_byte(node_t a, uint8_t byte);
may_allocate uint8_t* append_bytes(node_t a, const void* source, uint32_t n);
uint8_t pick_byte(node_t a, uint32_t i);

may_allocate void append_int(node_t a, uint32_t value);
int32_t find_int(node_t a, uint32_t value);  // byte offset of the first equal element, or -1
uint32_t pick_int(node_t a, uint32_t i);
void poke_int(node_t a, uint32_t i, uint32_t value);
may_allocate void insert_int(node_t a, uint32_t value, uint32_t position);  // 0-based position
void remove_int(node_t a, uint32_t value);  // the first equal element
void remove_at(node_t a, uint32_t offset, uint32_t n);

// The "ptr" family is the same on 32-bit record handles.
inline void append_ptr(node_t a, uint32_t v) { append_int(a, v); }
inline int32_t find_ptr(node_t a, uint32_t v) { return find_int(a, v); }
inline uint32_t pick_ptr(node_t a, uint32_t i) { return pick_int(a, i); }
inline void remove_ptr(node_t a, uint32_t v) { remove_int(a, v); }

}  // namespace raw_array
