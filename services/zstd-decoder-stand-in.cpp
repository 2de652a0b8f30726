// The Zstandard decoder's entries until it is built: not_built for every input, so the natives
// can say so. The decoder's own files replace this one (delete it with them: the
// link fails on the duplicates otherwise).
#include "services/compress.h"

namespace compress {

int32_t zstd_decompress(uint8_t*, int32_t*, const uint8_t*, size_t) { return not_built; }

uint8_t* zstd_decompress_alloc(const uint8_t*, size_t, int32_t* out_length) {
    if (out_length) *out_length = 0;
    return nullptr;
}

}  // namespace compress
