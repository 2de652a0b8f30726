// Stand-ins for the Zstandard coders until their modules are built: each answers not_built. The
// coders' own definitions (services/zstd-*) replace these at link time.
#include "services/compress.h"

#define TUL_WEAK __attribute__((weak))

namespace compress {

TUL_WEAK int32_t zstd_compress(uint8_t*, int32_t*, const uint8_t*, size_t, int32_t) { return not_built; }
TUL_WEAK int32_t zstd_decompress(uint8_t*, int32_t*, const uint8_t*, size_t) { return not_built; }
TUL_WEAK uint8_t* zstd_decompress_alloc(const uint8_t*, size_t, int32_t* out_length) {
    if (out_length) *out_length = 0;
    return nullptr;
}

}  // namespace compress
