/*
 * Hands out C-allocator blocks with a header just before the payload, so stepping back one header
 * from a caller's pointer reaches the block's list entry. Those headers form a doubly linked list
 * from `first`, which lets a block leave without a search. The list and its count are plain
 * globals with no lock, so calls must come one at a time.
 */
#include "runtime/heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/raise.h"
#include "runtime/throw.h"

namespace heap {
namespace {

// 16-byte header keeps the payload aligned for any use.
struct alignas(16) header_t {
    header_t* prev;
    header_t* next;
};
static_assert(sizeof(header_t) == 16);

header_t* first = nullptr;
std::size_t blocks = 0;

void link(header_t* h) {
    h->prev = nullptr;
    h->next = first;
    if (first) first->prev = h;
    first = h;
    blocks++;
}

void unlink(header_t* h) {
    if (h->prev) h->prev->next = h->next; else first = h->next;
    if (h->next) h->next->prev = h->prev;
    blocks--;
}

}  // namespace

void* alloc(std::size_t n) {
    // Keeps the sum below from wrapping: n = SIZE_MAX - 15 plus the 16-byte header would come to
    // 0.
    if (n > SIZE_MAX - sizeof(header_t)) fire(err::internal_no_memory);
    auto* h = static_cast<header_t*>(std::calloc(1, sizeof(header_t) + n));
    if (!h) fire(err::internal_no_memory);
    link(h);
    return h + 1;
}

void* try_alloc(std::size_t n) {
    if (n > SIZE_MAX - sizeof(header_t)) return nullptr;
    auto* h = static_cast<header_t*>(std::malloc(sizeof(header_t) + n));
    if (!h) return nullptr;
    link(h);
    return h + 1;
}

void* realloc(void* p, std::size_t n) {
    if (!p) return alloc(n);
    if (n > SIZE_MAX - sizeof(header_t)) fire(err::internal_no_memory);
    header_t* h = static_cast<header_t*>(p) - 1;
    // Taken off the list first, because a moved block would leave its neighbours pointing at the
    // old header.
    unlink(h);
    auto* g = static_cast<header_t*>(std::realloc(h, sizeof(header_t) + n));
    if (!g) {
        link(h);  // still the caller's
        fire(err::internal_no_memory);
    }
    link(g);
    return g + 1;
}

void free(void* p) {
    if (!p) return;
    header_t* h = static_cast<header_t*>(p) - 1;
    unlink(h);
    std::free(h);
}

void free_all() {
    while (first) {
        header_t* h = first;
        first = h->next;
        std::free(h);
    }
    blocks = 0;
}

std::size_t count() { return blocks; }

}  // namespace heap
