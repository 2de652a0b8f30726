// The Zstandard decoder (services/zstd-decode*.cpp): whole frames held in memory, no
// dictionaries, no heap use while decoding. compress::zstd_decompress and
// compress::zstd_decompress_alloc are declared with the other coders in services/compress.h;
// here are the frame loop they share and the allocating entry's release.
#pragma once
#include <cstddef>
#include <cstdint>

#include "services/compress.h"

namespace zstd_decode {
struct workspace_t;
}
namespace hooks {
struct growing_output_t;
}

namespace compress {

// Every frame of the input into output[0, capacity), or counted when output is null; with
// counting set, frames whose header gives their size are decoded (without writing) too.
// Statuses of zstd_decompress; produced gets the bytes written or counted.
int32_t zstd_decode_frames(const uint8_t* input, size_t length, uint8_t* output,
                           uint32_t capacity, uint32_t* produced, zstd_decode::workspace_t& ws,
                           bool counting);

// Every frame of o.in[0, length) in one pass into an output grown as blocks need room (a frame
// whose header gives a size plausible for the input asks for all of it at once). Statuses of
// zstd_decompress, never 1; produced gets the bytes written.
int32_t zstd_decompress_growing(hooks::growing_output_t& o, size_t length, uint32_t* produced);

// Releases a buffer of zstd_decompress_alloc (null is ignored).
void zstd_free(uint8_t* buffer);

}  // namespace compress
