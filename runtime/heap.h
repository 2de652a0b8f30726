// The tracked heap: blocks from the C allocator that live until they are freed or the process
// ends. Every block is on one list, so the exit paths release them all.
#pragma once
#include <cstddef>

namespace heap {

// A block of n bytes (zeroed). A refusal raises the language's internal no-memory error (the
// block realloc was given stays as it was).
void* alloc(std::size_t n);
void* realloc(void* p, std::size_t n);
// A block of n bytes, not zeroed, or nullptr when it cannot be had (raises nothing).
void* try_alloc(std::size_t n);
void free(void* p);
void free_all();
std::size_t count();  // blocks currently allocated

}  // namespace heap
