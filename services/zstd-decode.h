// The Zstandard decoder: whole frames held in memory, no dictionaries, no heap use while
// decoding. Statuses: 0 success, 1 output too small (the size word holds the exact size
// needed), 2 corrupt or unsupported input.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zstd_decode {
struct workspace_t;
}

namespace compress {

// output may be null (measuring). *size: the capacity in; the bytes produced (status 0 or 2)
// or needed (status 1) out.
int zstd_decompress(uint8_t* output, int32_t* size, const uint8_t* input, uint32_t length);

// Every frame of the input into output[0, capacity), or counted when output is null; with
// counting set, frames whose header gives their size are decoded (without writing) too.
int zstd_decode_frames(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t capacity,
                       uint32_t* produced, zstd_decode::workspace_t& ws, bool counting);

// A buffer of exactly the decoded size from the operating system (release it with zstd_free),
// its length stored through length when that is not null; null when the input is corrupt or
// decodes to nothing. A refusal of memory raises internal no-memory.
uint8_t* zstd_decompress_alloc(const uint8_t* input, uint32_t length, uint32_t* out_length);
void zstd_free(uint8_t* buffer);

}  // namespace compress
