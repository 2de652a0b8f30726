// What the framing of zlib and gzip needs of the raw deflate coders beyond their entries.
#pragma once
#include <cstddef>
#include <cstdint>

namespace compress {

constexpr int64_t size_limit = INT32_MAX;

struct inflate_result_t {
    int32_t status;
    int64_t produced;  // bytes decoded (stored only below the capacity), also on a fault
    size_t consumed;   // input bytes up to the end of the final block (whole bytes)
};

// Raw inflate into out[0..capacity) (out may be null when capacity is 0). Status 1 when the
// data is larger than the capacity, with `produced` its full size.
inflate_result_t inflate_raw(uint8_t* out, int64_t capacity, const uint8_t* in, size_t n);

// Raw deflate into out[0..capacity); the result is the stream's full size in bytes, which may
// exceed the capacity (then only the first capacity bytes are written).
int64_t deflate_raw(uint8_t* out, int64_t capacity, const uint8_t* in, size_t n, int32_t level);

}  // namespace compress
