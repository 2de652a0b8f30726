// Decoding into a buffer of exactly the decoded size, for callers that hold no value stack
// (the Tulbin reader). The buffer comes from the operating system in whole pages, its mapped
// size kept in the 16 bytes before it.
#include "runtime/error.h"
#include "runtime/platform/platform.h"
#include "services/zstd-decode.h"

namespace compress {

namespace {

constexpr size_t page = 4096, prefix = 16;

uint8_t* os_alloc(size_t bytes) {
    size_t mapped = (bytes + prefix + page - 1) & ~(page - 1);
    void* p = platform::alloc_virtual(mapped);
    if (!p) fire(err::internal_no_memory);
    *static_cast<size_t*>(p) = mapped;
    return static_cast<uint8_t*>(p) + prefix;
}

}  // namespace

uint8_t* zstd_decompress_alloc(const uint8_t* input, uint32_t length, uint32_t* out_length) {
    if (out_length) *out_length = 0;
    int32_t size = 0;
    if (zstd_decompress(nullptr, &size, input, length) != 1 || size <= 0) return nullptr;
    uint8_t* buffer = os_alloc(static_cast<size_t>(size));
    int32_t produced = size;
    if (zstd_decompress(buffer, &produced, input, length) != 0 || produced != size) {
        zstd_free(buffer);
        return nullptr;
    }
    if (out_length) *out_length = static_cast<uint32_t>(size);
    return buffer;
}

void zstd_free(uint8_t* buffer) {
    if (!buffer) return;
    uint8_t* block = buffer - prefix;
    if (!platform::free_virtual(block, *reinterpret_cast<size_t*>(block)))
        fire(err::internal_wrong_mem);
}

}  // namespace compress
