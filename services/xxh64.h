// XXH64, the 64-bit hash that Zstandard frames carry as their content checksum.
#pragma once
#include <cstddef>
#include <cstdint>

namespace xxh64 {

// Incremental form: the frame decoder feeds each block while it is still in the cache.
struct state_t {
    uint64_t acc[4];
    uint64_t total;     // bytes fed so far
    uint8_t buffer[32];  // a partial stripe
    uint32_t buffered;
};

void init(state_t& s, uint64_t seed);
void update(state_t& s, const uint8_t* p, size_t n);
uint64_t digest(const state_t& s);

uint64_t hash(const void* p, size_t n, uint64_t seed = 0);

}  // namespace xxh64

namespace compress {
// The low 32 bits of the XXH64 digest (seed 0) of n bytes.
uint32_t xxh64(const void* p, size_t n);
}  // namespace compress
