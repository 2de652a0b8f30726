// libFuzzer target over the Zstandard encoder. The first byte picks the level (-1 to 19); with
// bit 7 of the second byte set, the rest is tiled, each copy slightly changed, up to (byte & 127)
// x 4 KB (8 KB up to level 5), so that long inputs cross blocks and windows. Every frame must
// decode to the input through our decoder and through libzstd's one-call decoder, which the
// fuzz targets alone link (as a test oracle, declared here by its documented interface).
//
//   build-fuzz/tests/fuzz/zstd-encode-fuzz -max_len=65536 -max_total_time=600 CORPUS
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "services/zstd-decode.h"
#include "services/zstd-encode.h"

extern "C" size_t ZSTD_decompress(void* dst, size_t capacity, const void* src, size_t size);
extern "C" unsigned ZSTD_isError(size_t code);

namespace {

#define check(ok) ((ok) ? void() : fail(__LINE__))

[[noreturn]] void fail(int line) {
    std::fprintf(stderr, "zstd-encode-fuzz: check failed at line %d\n", line);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int level = data[0] % 21 - 1;
    std::vector<uint8_t> in(data + 2, data + size);
    if ((data[1] & 0x80) && !in.empty()) {
        size_t target = static_cast<size_t>(data[1] & 0x7F) * (level <= 5 ? 8192 : 4096);
        for (uint8_t round = 1; in.size() < target; round++) {
            size_t n = std::min(size - 2, target - in.size());
            size_t at = in.size();
            in.insert(in.end(), data + 2, data + 2 + n);
            in[at + round % n] ^= round;
        }
    }
    // Exactly sized, so that the sanitizers catch a read past the input.
    std::vector<uint8_t> input(in);
    int32_t bound = 0;
    check(compress::zstd_compress(nullptr, &bound, input.data(), input.size(), level) == compress::too_small);
    check(bound == compress::zstd_compress_bound(input.size()));
    std::vector<uint8_t> frame(static_cast<size_t>(bound));
    int32_t produced = bound;
    check(compress::zstd_compress(frame.data(), &produced, input.data(), input.size(), level) == compress::ok);
    check(produced > 0 && produced <= bound);
    std::vector<uint8_t> ours(input.size() + 1);
    int32_t decoded = static_cast<int32_t>(ours.size());
    check(compress::zstd_decompress(ours.data(), &decoded, frame.data(), static_cast<uint32_t>(produced)) == 0);
    // std::equal, not memcmp: an empty input has no data pointer to hand memcmp.
    check(static_cast<size_t>(decoded) == input.size() && std::equal(input.begin(), input.end(), ours.begin()));
    std::vector<uint8_t> back(input.size() + 1);
    size_t got = ZSTD_decompress(back.data(), back.size(), frame.data(), static_cast<size_t>(produced));
    if (ZSTD_isError(got)) fail(__LINE__);
    check(got == input.size() && std::equal(input.begin(), input.end(), back.begin()));
    return 0;
}
