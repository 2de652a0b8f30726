// The coders of the `compress` and `decompress` natives: raw deflate, zlib, gzip and Zstandard.
//
// Every coder works on whole buffers in one call and keeps no state between calls. `size` is the
// output's capacity on entry; on return it holds the bytes written (status 0), the bytes needed
// (status 1), or the bytes produced up to the fault. A null output with capacity 0 measures: the
// decoders answer 1 with the exact size (0 with size 0 for an empty result). No coder raises or
// allocates its output; sizes and lengths above 2^31 - 1 are status 2.
#pragma once
#include <cstddef>
#include <cstdint>

namespace compress {

enum status : int32_t {
    ok = 0,
    too_small = 1,       // `size` holds the needed size
    invalid_data = 2,    // corrupt or unsupported input, or a size beyond 2^31 - 1
    stored_cut = 3,      // the input ends inside a stored deflate block
    bad_block_type = 4,  // deflate block type 3
    bad_distance = 5,    // a deflate distance reaches before the start of the output
    not_built = -1,      // the coder is not part of this build (the natives raise for it)
};

// Levels 1 (fastest) to 9 (smallest); any level below 1 selects 6, above 9 selects 9.
int32_t deflate(uint8_t* out, int32_t* size, const uint8_t* in, size_t n, int32_t level);
int32_t inflate(uint8_t* out, int32_t* size, const uint8_t* in, size_t n);
int32_t zlib_compress(uint8_t* out, int32_t* size, const uint8_t* in, size_t n, int32_t level);
int32_t zlib_decompress(uint8_t* out, int32_t* size, const uint8_t* in, size_t n);
int32_t gzip_compress(uint8_t* out, int32_t* size, const uint8_t* in, size_t n, int32_t level);
int32_t gzip_decompress(uint8_t* out, int32_t* size, const uint8_t* in, size_t n);

// Zstandard (services/zstd-*): levels 1 to 19, below 1 selects 3.
int32_t zstd_compress(uint8_t* out, int32_t* size, const uint8_t* in, size_t n, int32_t level);
int32_t zstd_decompress(uint8_t* out, int32_t* size, const uint8_t* in, size_t n);
// A new tracked heap block (heap::alloc) of exactly the decoded size, or null for bad data; the
// decoded size goes to *out_length when it is not null.
uint8_t* zstd_decompress_alloc(const uint8_t* in, size_t n, int32_t* out_length);

// The method words `zlib`, `deflate`, `gzip` and `zstd`: their symbols, made once at start-up.
// A caller compares the canonical symbol of its method word with these.
extern uint32_t zlib_symbol, deflate_symbol, gzip_symbol, zstd_symbol;
void init_method_words();

// Makes the method words and installs the natives' hook to the coders (runtime/hooks.h).
void init();

}  // namespace compress
