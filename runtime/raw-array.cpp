// Raw arrays.
#include "runtime/raw-array.h"

#include <bit>
#include <cstring>

namespace raw_array {

namespace {
alloc::series_buffer_t* buf(node_t a) { return alloc::buffer_of(a); }
}  // namespace

node_t make(uint32_t count, uint32_t width) {
    // The product is taken in 64 bits so it cannot wrap; a size above 0x7FFFFFF0 is requested as
    // 0x7FFFFFFF, never as a truncated small one.
    uint64_t bytes = static_cast<uint64_t>(count) * width;
    node_t a = alloc::alloc_bytes(bytes > 0x7FFFFFF0u ? 0x7FFFFFFFu : static_cast<uint32_t>(bytes));
    alloc::series_buffer_t* b = buf(a);
    // The width is stored as the unit inside the flags, so it must fit the unit mask.
    b->flags = (b->flags & ~alloc::unit_mask) | width;
    return a;
}

uint32_t length(node_t a) {
    alloc::series_buffer_t* b = buf(a);
    // The shift divides only for units that are powers of two: 12 used bytes of unit 4 shift by 2
    // and give 3. A unit of 0 counts as 1.
    return b->used() >> std::countr_zero(b->unit() ? b->unit() : 1u);
}

void clear(node_t a) { buf(a)->tail = buf(a)->head; }

void set_tail_at(node_t a, uint32_t n) {
    alloc::series_buffer_t* b = buf(a);
    // n must be at least 1; n = 3 with unit 4 puts the tail 8 bytes after the head.
    b->tail = b->head + (n - 1) * b->unit();
}

node_t copy(node_t a) { return alloc::copy_series(buf(a)); }

uint8_t* head(node_t a) { return buf(a)->head_ptr(); }

void append_byte(node_t a, uint8_t byte) { *alloc::series_tail_bytes(buf(a), 1) = byte; }

// The source must not lie in this array, because making room may move the buffer before the copy.
// The returned pointer is good only until the buffer moves again.
uint8_t* append_bytes(node_t a, const void* source, uint32_t n) {
    uint8_t* p = alloc::series_tail_bytes(buf(a), n);
    std::memcpy(p, source, n);
    return p;
}

uint8_t pick_byte(node_t a, uint32_t i) { return buf(a)->head_ptr()[i - 1]; }

void append_int(node_t a, uint32_t value) { std::memcpy(alloc::series_tail_bytes(buf(a), 4), &value, 4); }

int32_t find_int(node_t a, uint32_t value) {
    alloc::series_buffer_t* b = buf(a);
    const uint8_t* p = b->head_ptr();
    for (uint32_t off = 0; off + 4 <= b->used(); off += 4) {
        uint32_t v;
        std::memcpy(&v, p + off, 4);
        // This is a byte offset that remove_at takes as it is; offset 8 is index 3 for pick_int.
        if (v == value) return static_cast<int32_t>(off);
    }
    return -1;
}

uint32_t pick_int(node_t a, uint32_t i) {
    uint32_t v;
    std::memcpy(&v, buf(a)->head_ptr() + (i - 1) * 4, 4);
    return v;
}

void poke_int(node_t a, uint32_t i, uint32_t value) { std::memcpy(buf(a)->head_ptr() + (i - 1) * 4, &value, 4); }

void insert_int(node_t a, uint32_t value, uint32_t position) {
    alloc::series_buffer_t* b = buf(a);
    // Growing returns the buffer to use from here on, so the pointers below are taken only
    // afterwards.
    if (b->tail + 4 > static_cast<uint32_t>(b->size)) b = alloc::expand_series_copy(b, 0);
    // A position past the end becomes an append; the 64-bit product keeps a huge position from
    // wrapping under the check.
    if (position * 4ull > b->used()) position = b->used() / 4;
    uint8_t* at = b->head_ptr() + position * 4;
    std::memmove(at + 4, at, b->tail_ptr() - at);
    std::memcpy(at, &value, 4);
    b->tail += 4;
}

void remove_int(node_t a, uint32_t value) {
    int32_t off = find_int(a, value);
    if (off >= 0) remove_at(a, static_cast<uint32_t>(off), 4);
}

void remove_at(node_t a, uint32_t offset, uint32_t n) {
    alloc::series_buffer_t* b = buf(a);
    uint8_t* at = b->head_ptr() + offset;
    // Needs offset + n within the used bytes, or the length wraps. The tail drops only after the
    // move, which measures from the old one.
    std::memmove(at, at + n, b->tail_ptr() - (at + n));
    b->tail -= n;
}

}  // namespace raw_array
