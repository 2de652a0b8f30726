// Decoding into a buffer of exactly the decoded size, for the Tulbin reader, which needs the
// data outside the collected memory: a tracked heap block, so that it counts in the memory
// figures and the exit paths release it.
#include "runtime/heap.h"
#include "services/zstd-decode.h"

namespace compress {

uint8_t* zstd_decompress_alloc(const uint8_t* input, size_t length, int32_t* out_length) {
    if (out_length) *out_length = 0;
    int32_t size = 0;
    if (zstd_decompress(nullptr, &size, input, length) != too_small || size <= 0) return nullptr;
    auto* buffer = static_cast<uint8_t*>(heap::alloc(static_cast<size_t>(size)));
    int32_t produced = size;
    if (zstd_decompress(buffer, &produced, input, length) != ok || produced != size) {
        heap::free(buffer);
        return nullptr;
    }
    if (out_length) *out_length = size;
    return buffer;
}

void zstd_free(uint8_t* buffer) { heap::free(buffer); }

}  // namespace compress
