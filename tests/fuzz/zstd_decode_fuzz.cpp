// libFuzzer target over the Zstandard decoder, in its five uses: measuring (null output), an
// exact buffer (with each of the sequence loop's bit readers), a buffer one byte short, the
// allocating entry, and one pass into an output grown on demand. The uses must agree with
// each other, and wherever libzstd decodes an input our bytes must be the same, except where
// one of our own stricter rules refused it (zstd_decode::strict_refusal names it).
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_decompressBound
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/hooks.h"
#include "services/zstd-decode-internal.h"

namespace {

constexpr int32_t output_max = 32 << 20;  // larger outputs are only measured

#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            std::fprintf(stderr, "zstd fuzz: check failed: %s\n", #cond);     \
            std::abort();                                                  \
        }                                                                  \
    } while (0)

// The growing output: a vector given exactly the room asked for, up to output_max.
struct grown_t {
    std::vector<uint8_t> v;
    bool refused = false;
};
bool grow_vector(hooks::growing_output_t& o, uint32_t produced, uint64_t need) {
    auto& g = *static_cast<grown_t*>(o.context);
    CHECK(need > o.capacity && produced <= o.capacity);
    if (need > static_cast<uint64_t>(output_max)) return !(g.refused = true);
    g.v.resize(static_cast<size_t>(need));
    o.out = g.v.data();
    o.capacity = static_cast<uint32_t>(need);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    uint32_t n = static_cast<uint32_t>(size);
    int32_t needed = 0;
    int measured = compress::zstd_decompress(nullptr, &needed, data, n);
    zstd_decode::strict_t strict = zstd_decode::strict_refusal;
    CHECK(measured == 0 || measured == 1 || measured == 2);
    if (measured == 0) CHECK(needed == 0);
    if (measured == 1) CHECK(needed > 0);

    std::vector<uint8_t> ours;
    bool ours_ok = false;
    if (measured == 0) {
        // An empty result: decoding it (into no room) still checks what measuring skips, such
        // as the content checksum.
        uint8_t none[1];
        int32_t got = 0;
        int s = compress::zstd_decompress(none, &got, data, n);
        CHECK(s == 0 || s == 2);
        ours_ok = s == 0;
        if (ours_ok) CHECK(got == 0);
    } else if (measured == 1 && needed <= output_max) {
        // An exact buffer: success fills it, anything else is corrupt.
        std::vector<uint8_t> out(needed);
        int32_t got = needed;
        int s = compress::zstd_decompress(out.data(), &got, data, n);
        strict = zstd_decode::strict_refusal;
        CHECK(s == 0 || s == 2);
        if (s == 0) {
            CHECK(got == needed);
            ours = std::move(out);
            ours_ok = true;
        }
        // The sequence loop's other bit reader (where the processor has BMI2, the plain one):
        // the same verdict, the same refusal and the same bytes.
        if (zstd_decode::bmi2_reader) {
            std::vector<uint8_t> plain(needed);
            int32_t plain_got = needed;
            zstd_decode::bmi2_reader = false;
            int p = compress::zstd_decompress(plain.data(), &plain_got, data, n);
            zstd_decode::bmi2_reader = true;
            CHECK(p == s && zstd_decode::strict_refusal == strict);
            if (s == 0) CHECK(plain == ours);
        }
        // One byte short: the size needed again, or corrupt. malloc(0) is a valid address
        // that the sanitizer guards.
        uint8_t* shorter = static_cast<uint8_t*>(std::malloc(needed - 1));
        int32_t room = needed - 1;
        s = compress::zstd_decompress(shorter, &room, data, n);
        std::free(shorter);
        CHECK(s == 1 || s == 2);
        if (s == 1) CHECK(room == needed);
        if (ours_ok) CHECK(s == 1);
        // The allocating entry gives the same bytes, or null exactly when decoding failed.
        int32_t length = 12345;
        uint8_t* buffer = compress::zstd_decompress_alloc(data, n, &length);
        CHECK((buffer != nullptr) == ours_ok);
        if (buffer) {
            CHECK(length == needed);
            CHECK(std::memcmp(buffer, ours.data(), length) == 0);
            compress::zstd_free(buffer);
        } else {
            CHECK(length == 0);
        }
    }

    // One pass, growing: the same bytes, or corrupt exactly when the others failed.
    if (measured != 1 || needed <= output_max) {
        grown_t grown;
        hooks::growing_output_t o{nullptr, 0, data, grow_vector, &grown};
        uint32_t produced = 0;
        int s = compress::zstd_decompress_growing(o, n, &produced);
        CHECK(s == 0 || s == 2);
        if (s == 0) {
            CHECK(ours_ok && produced == ours.size());
            CHECK(produced == 0 || std::memcmp(grown.v.data(), ours.data(), produced) == 0);
        } else {
            CHECK(!ours_ok || grown.refused);
        }
    }

    // libzstd as the oracle.
    size_t bound = ZSTD_decompressBound(data, size);
    if (ZSTD_isError(bound) || bound > static_cast<size_t>(output_max)) return 0;
    std::vector<uint8_t> theirs(bound + 1);
    size_t r = ZSTD_decompress(theirs.data(), theirs.size(), data, size);
    if (ZSTD_isError(r)) return 0;
    if (!ours_ok) {
        if (strict != zstd_decode::strict_t::none) return 0;
        if (measured == 1 && needed > output_max) return 0;
        std::fprintf(stderr, "zstd fuzz: libzstd decodes %zu bytes, ours gives status %d\n", r,
                         measured);
        std::abort();
    }
    CHECK(ours.size() == r);
    CHECK(r == 0 || std::memcmp(ours.data(), theirs.data(), r) == 0);
    return 0;
}
