// CRC-32 by slicing eight bytes at a time, and Adler-32 with the modulo deferred.
#include "services/checksums.h"

#include <array>
#include <cstring>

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

}  // namespace

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc) {
    const auto& t = crc_tables;
    uint32_t c = ~crc;
    for (; n >= 8; n -= 8, data += 8) {
        uint64_t v = load_le64(data) ^ c;
        c = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^
            t[4][(v >> 24) & 0xFF] ^ t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^
            t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    }
    while (n--) c = (c >> 8) ^ t[0][(c ^ *data++) & 0xFF];
    return ~c;
}

uint32_t adler32(const uint8_t* data, size_t n, uint32_t adler) {
    constexpr uint32_t base = 65521;
    // The longest run whose sums cannot overflow 32 unsigned bits before they are reduced.
    constexpr size_t run_max = 5552;
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (n > 0) {
        size_t run = n < run_max ? n : run_max;
        n -= run;
        for (; run >= 16; run -= 16, data += 16)
            for (int k = 0; k < 16; k++) {
                a += data[k];
                b += a;
            }
        while (run--) {
            a += *data++;
            b += a;
        }
        a %= base;
        b %= base;
    }
    return b << 16 | a;
}

}  // namespace crypto
