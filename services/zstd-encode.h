// The Zstandard encoder: one frame of a whole buffer in memory, at a level from 1 to 19. Its
// entry, compress::zstd_compress, is declared with the other coders in services/compress.h.
#pragma once
#include <cstdint>

#include "services/compress.h"

namespace compress {

// The most a frame of n input bytes can take: n + 3 per block of 128 KB (at least one) + 10.
// zstd_compress answers status 1 with this bound for a null output or a smaller capacity, and 2
// when it exceeds 2^31 - 1.
int64_t zstd_compress_bound(uint64_t n);

}  // namespace compress
