/*
 * Checks crc32 and adler32 against published values, against plain byte-at-a-time loops, and in
 * chained pieces. The long test keeps the reference values crc, a and b from its first loop for
 * the chained check, then restarts them for a sweep over short lengths.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "services/checksums.h"

namespace {
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
}  // namespace

TEST(Checksums, PublishedValues) {
    EXPECT_EQ(crypto::crc32(bytes("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(crypto::crc32(nullptr, 0), 0u);
    EXPECT_EQ(crypto::adler32(bytes("Wikipedia"), 9), 0x11E60398u);
    EXPECT_EQ(crypto::adler32(nullptr, 0), 1u);
}

TEST(Checksums, LongRunsMatchTheByteAtATimeDefinitions) {
    std::mt19937 rng(3);
    std::vector<uint8_t> data(100000);
    // About two bytes in three are 0xFF, so the Adler sums grow almost as fast as they can between
    // reductions.
    for (auto& b : data) b = static_cast<uint8_t>(rng() % 3 ? 0xFF : rng());
    uint32_t crc = 0xFFFFFFFF, a = 1, b = 0;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(crypto::crc32(data.data(), data.size()), ~crc);
    EXPECT_EQ(crypto::adler32(data.data(), data.size()), b << 16 | a);
    // Summed in pieces of odd sizes, the values are the same.
    uint32_t c = 0, d = 1;
    // Pieces run 1, 4, 13, 40 and so on. The value returned for one piece seeds the next, starting
    // from 0 for CRC-32 and 1 for Adler-32.
    for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 9001 + 1) {
        size_t n = std::min(step, data.size() - at);
        c = crypto::crc32(data.data() + at, n, c);
        d = crypto::adler32(data.data() + at, n, d);
    }
    EXPECT_EQ(c, ~crc);
    EXPECT_EQ(d, b << 16 | a);
    // Every length around the 16- and 64-byte steps of the fast paths, at odd offsets.
    crc = 0xFFFFFFFF, a = 1, b = 0;
    // Compares before folding in the next byte, so the references cover exactly n bytes; n = 0
    // expects 0 and 1.
    for (size_t n = 0; n < 300; n++) {
        EXPECT_EQ(crypto::crc32(data.data() + 3, n), ~crc) << n;
        EXPECT_EQ(crypto::adler32(data.data() + 3, n), b << 16 | a) << n;
        crc ^= data[3 + n];
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        a = (a + data[3 + n]) % 65521;
        b = (b + a) % 65521;
    }
}
