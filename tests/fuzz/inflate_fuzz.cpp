// libFuzzer target over the three decoders: raw deflate, zlib and gzip. The first byte picks the
// format, the rest is the stream. Each stream is decoded three ways (measured, into a buffer of
// exactly the measured size, and into one of half that size) and the outcome is checked against
// zlib's inflate, which this target alone links (as a test oracle, in zlib-oracle.cpp).
//
//   build-fuzz/tests/fuzz/inflate-fuzz -max_len=16384 -max_total_time=600 CORPUS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "services/compress-internal.h"
#include "services/compress.h"
#include "tests/fuzz/zlib-oracle.h"

namespace {

using decoder_t = int32_t (*)(uint8_t*, int32_t*, const uint8_t*, size_t);

#define check(ok) (ok ? void() : fail(__LINE__))

[[noreturn]] void fail(int line) {
    std::fprintf(stderr, "inflate-fuzz: check failed at line %d\n", line);
    std::abort();
}

// Where this system is more lenient than zlib, by design: incomplete Huffman codes are accepted
// until their unused bit patterns occur; a zlib header's window size is not enforced, and the
// Adler-32 is read from the last four bytes, whatever lies between it and the deflate data; a
// gzip member whose ISIZE is below its data's size gives the first ISIZE bytes when their CRC-32
// matches.
bool lenient_here(const oracle_t& z, int format, const uint8_t* in, size_t n) {
    for (const char* m : {"invalid code lengths set", "invalid literal/lengths set", "invalid distances set"})
        if (std::strcmp(z.message, m) == 0) return true;
    if (format == 2) return std::strcmp(z.message, "incorrect data check") == 0 || std::strcmp(z.message, "incorrect length check") == 0;
    if (format != 1) return false;
    if (std::strcmp(z.message, "invalid distance too far back") == 0) return true;
    return compress::inflate_raw(nullptr, 0, in + 2, n - 6).consumed != n - 6;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int format = data[0] % 3;
    const uint8_t* in = data + 1;
    size_t n = size - 1;
    decoder_t decode = format == 0 ? compress::inflate : format == 1 ? compress::zlib_decompress : compress::gzip_decompress;

    int32_t measured = 0;
    int32_t st = decode(nullptr, &measured, in, n);
    check(measured >= 0);
    bool ours = false;
    std::vector<uint8_t> exact;
    if (st == compress::ok) {
        check(measured == 0);
        ours = true;
    } else if (st == compress::too_small) {
        exact.resize(static_cast<size_t>(measured));
        int32_t size = measured;
        st = decode(exact.data(), &size, in, n);
        if (format == 2 && st == compress::ok) exact.resize(static_cast<size_t>(size));
        else check(st != compress::ok || size == measured);
        ours = st == compress::ok;
        if (ours && measured > 1) {
            std::vector<uint8_t> half(static_cast<size_t>(measured / 2));
            int32_t hsize = measured / 2;
            int32_t hst = decode(half.data(), &hsize, in, n);
            check(hst == compress::too_small && hsize == measured);
            if (format != 2) check(std::memcmp(half.data(), exact.data(), half.size()) == 0);
        }
    }
    oracle_t z = oracle(in, n, format);
    if (z.ok) check(ours && exact == z.out);
    else if (ours) check(lenient_here(z, format, in, n));
    return 0;
}
