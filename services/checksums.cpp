// CRC-32 by carry-less multiplication where the processor has it, else by slicing eight bytes at
// a time; Adler-32 in 32-byte chunks with the modulo deferred.
#include "services/checksums.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace crypto {
namespace {

// table[0] is the classic byte table; table[k][b] is the CRC of b followed by k zero bytes, so
// eight table look-ups advance the CRC over eight bytes at once.
using crc_tables_t = std::array<std::array<uint32_t, 256>, 8>;

constexpr crc_tables_t make_crc_tables() {
    crc_tables_t t{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++)
        for (int k = 1; k < 8; k++) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr crc_tables_t crc_tables = make_crc_tables();

uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;  // the platform is little-endian (x86-64)
}

// The table method, eight bytes a step; c is the running register (inverted CRC).
uint32_t crc32_tables(const uint8_t* data, size_t n, uint32_t c) {
    const auto& t = crc_tables;
    for (; n >= 8; n -= 8, data += 8) {
        uint64_t v = load_le64(data) ^ c;
        c = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^
            t[4][(v >> 24) & 0xFF] ^ t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^
            t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    }
    while (n--) c = (c >> 8) ^ t[0][(c ^ *data++) & 0xFF];
    return c;
}

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes at a time into four 128-bit remainders, then into one,
// and a Barrett reduction gives the 32-bit register. The constants are x^k mod P for the fold
// distances (512 + 64 and 512, 128 + 64 and 128, 64 bits), and floor(x^64 / P) with P itself,
// all bit-reflected as the CRC is.
#define TUL_CLMUL __attribute__((target("pclmul,sse4.1")))

TUL_CLMUL inline __m128i load(const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }

// x times x^(distance) mod P, added to the next 128 bits.
TUL_CLMUL inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

TUL_CLMUL uint32_t crc32_folded(const uint8_t* p, size_t n, uint32_t c) {
    const __m128i k12 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k34 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i mu_p = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
        x0 = fold(x0, k12, load(p));
        x1 = fold(x1, k12, load(p + 16));
        x2 = fold(x2, k12, load(p + 32));
        x3 = fold(x3, k12, load(p + 48));
    }
    __m128i x = fold(fold(fold(x0, k34, x1), k34, x2), k34, x3);
    for (; n >= 16; p += 16, n -= 16) x = fold(x, k34, load(p));
    // 128 bits to 64, 64 to 32, then Barrett.
    x = _mm_xor_si128(_mm_clmulepi64_si128(x, k34, 0x10), _mm_srli_si128(x, 8));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00), _mm_srli_si128(x, 4));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), mu_p, 0x10), low32);
    x = _mm_xor_si128(x, _mm_clmulepi64_si128(t, mu_p, 0x00));
    return crc32_tables(p, n, static_cast<uint32_t>(_mm_extract_epi32(x, 1)));
}

const bool have_clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif

}  // namespace

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc) {
#if defined(__x86_64__)
    if (n >= 64 && have_clmul) return ~crc32_folded(data, n, ~crc);
#endif
    return ~crc32_tables(data, n, ~crc);
}

uint32_t adler32(const uint8_t* data, size_t n, uint32_t adler) {
    constexpr uint32_t base = 65521;
    // The longest run whose sums cannot overflow 32 unsigned bits before they are reduced.
    constexpr size_t run_max = 5552;
    uint64_t a = adler & 0xFFFF, b = adler >> 16;
    while (n > 0) {
        size_t run = n < run_max ? n : run_max;
        n -= run;
#if defined(__x86_64__)
        // 16 bytes a step: a gains their sum; b gains 16 times the a before them plus each
        // byte weighted by the number of sums it enters (16 down to 1).
        size_t chunks = run / 16;
        if (chunks > 0) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i w_first = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i w_last = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sums = zero, earlier = zero, weighted = zero;
            for (size_t c = 0; c < chunks; c++, data += 16) {
                __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
                earlier = _mm_add_epi32(earlier, sums);
                sums = _mm_add_epi32(sums, _mm_sad_epu8(x, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), w_first));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), w_last));
            }
            uint32_t s[4], e[4], w[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s), sums);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(e), earlier);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), weighted);
            b += 16 * (a * chunks + uint64_t{e[0]} + e[1] + e[2] + e[3]) + uint64_t{w[0]} + w[1] + w[2] + w[3];
            a += uint64_t{s[0]} + s[1] + s[2] + s[3];
            run -= chunks * 16;
        }
#endif
        while (run--) {
            a += *data++;
            b += a;
        }
        a %= base;
        b %= base;
    }
    return static_cast<uint32_t>(b << 16 | a);
}

uint32_t tcp_checksum(const uint8_t* data, size_t n) {
    // The ones'-complement sum does not depend on byte order or word width (RFC 1071): the bytes
    // are summed as little-endian 32-bit words, which the compiler vectorises, and the folded
    // sum's two bytes swapped at the end. An odd last byte, the high byte of a big-endian word,
    // is the low byte of a little-endian one. The 64-bit sum is folded every 2^30 words, so no
    // length can overflow it.
    static_assert(std::endian::native == std::endian::little);
    uint64_t sum = 0;
    size_t i = 0;
    while (n - i >= 4) {
        size_t words = (n - i) / 4;
        if (words > (size_t{1} << 30)) words = size_t{1} << 30;
        uint64_t part = 0;
        for (size_t w = 0; w < words; w++) {
            uint32_t v;
            std::memcpy(&v, data + i + 4 * w, 4);
            part += v;
        }
        i += 4 * words;
        sum += (part & 0xFFFFFFFF) + (part >> 32);
    }
    for (; i + 1 < n; i += 2) sum += data[i] | (static_cast<uint32_t>(data[i + 1]) << 8);
    if (i < n) sum += data[i];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    uint32_t folded = static_cast<uint32_t>(sum);
    uint32_t swapped = ((folded & 0xFF) << 8) | (folded >> 8);
    return ~swapped & 0xFFFF;
}

}  // namespace crypto
