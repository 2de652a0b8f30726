// The Zstandard encoder: one frame of a whole buffer in memory, at a level from 1 to 19.
#pragma once
#include <cstdint>

namespace compress {

// The most a frame of n input bytes can take: n + 3 per block of 128 KB (at least one) + 10.
int64_t zstd_compress_bound(int64_t n);

// Compresses input[0, length) into one frame at the level (below 1: 3). Status 0 with the frame's
// size in *size; 1 with the bound in *size when output is null or *size is below the bound (the
// encoder always asks for the whole bound); 2 when the bound exceeds 2^31 - 1.
int32_t zstd_compress(uint8_t* output, int32_t* size, const uint8_t* input, int32_t length,
                      int32_t level);

}  // namespace compress
