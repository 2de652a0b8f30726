// The Zstandard encoder's entry until it is built. The encoder's own files replace this one
// (delete it with them: the link fails on the duplicate otherwise).
#include "services/compress.h"

namespace compress {

int32_t zstd_compress(uint8_t*, int32_t*, const uint8_t*, size_t, int32_t) { return not_built; }

}  // namespace compress
