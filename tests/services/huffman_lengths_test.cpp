/*
 * Checks the code lengths that huffman::build_lengths assigns to symbol frequencies under a
 * maximum length. The tests get their lengths through lengths_of, then compare them with exact
 * values or check their properties: kraft shows whether the code is complete, and cost against
 * optimal_cost whether it is the cheapest. The random rounds use a fixed seed, so they can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "services/huffman-lengths.h"

namespace {

std::vector<uint8_t> lengths_of(const std::vector<uint32_t>& freq, int limit) {
    // Prefilled with 0xEE, which is no valid length, so an entry left unwritten shows up.
    std::vector<uint8_t> len(freq.size(), 0xEE);
    huffman::build_lengths(freq.data(), static_cast<int>(freq.size()), limit, len.data());
    return len;
}

// Sum of 2^-length over the used symbols, scaled by 2^15: a complete prefix code gives 2^15.
uint64_t kraft(const std::vector<uint8_t>& len) {
    // Lengths must not exceed 15, or the shift count goes negative. {3, 3, 2, 1} gives 4096 + 4096
    // + 8192 + 16384 = 32768.
    uint64_t sum = 0;
    for (uint8_t l : len)
        if (l) sum += uint64_t{1} << (15 - l);
    return sum;
}

uint64_t cost(const std::vector<uint32_t>& freq, const std::vector<uint8_t>& len) {
    uint64_t c = 0;
    for (size_t i = 0; i < freq.size(); i++) c += uint64_t{freq[i]} * len[i];
    return c;
}

// The textbook two-queue Huffman cost: the sum of the weights of the internal nodes.
uint64_t optimal_cost(const std::vector<uint32_t>& freq) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> q;
    for (uint32_t f : freq)
        if (f) q.push(f);
    uint64_t c = 0;
    // Merges the two smallest weights until one is left: 1, 2, 4, 8 give 3 + 7 + 15 = 25, the same
    // as cost with lengths 3, 3, 2, 1.
    while (q.size() > 1) {
        uint64_t a = q.top();
        q.pop();
        uint64_t b = q.top();
        q.pop();
        c += a + b;
        q.push(a + b);
    }
    return c;
}

}  // namespace

TEST(HuffmanLengths, FewerThanTwoUsedSymbolsStillMakeACompleteCode) {
    EXPECT_EQ(lengths_of({0, 0, 0, 0}, 15), (std::vector<uint8_t>{1, 1, 0, 0}));
    EXPECT_EQ(lengths_of({5, 0, 0, 0}, 15), (std::vector<uint8_t>{1, 1, 0, 0}));
    EXPECT_EQ(lengths_of({0, 5, 0, 0}, 15), (std::vector<uint8_t>{1, 1, 0, 0}));
    // The lowest unused symbol becomes the partner, here symbol 0, since two 1-bit codes are
    // needed for completeness.
    EXPECT_EQ(lengths_of({0, 0, 0, 5}, 7), (std::vector<uint8_t>{1, 0, 0, 1}));
}

TEST(HuffmanLengths, SmallExactCases) {
    EXPECT_EQ(lengths_of({1, 1}, 15), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(lengths_of({1, 2, 4, 8, 0}, 15), (std::vector<uint8_t>{3, 3, 2, 1, 0}));
    // Equal frequencies: the later symbol in the sorted order gets the shorter code.
    EXPECT_EQ(lengths_of({3, 3, 3}, 15), (std::vector<uint8_t>{2, 2, 1}));
}

TEST(HuffmanLengths, UnlimitedLengthsAreOptimalAndComplete) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; round++) {
        int n = 2 + static_cast<int>(rng() % (huffman::max_symbols - 1));
        std::vector<uint32_t> freq(n);
        // About a quarter are forced to zero; the rest stay below a random power of two, so sizes
        // vary widely.
        for (auto& f : freq) f = rng() % 4 == 0 ? 0 : rng() % (1u << (rng() % 16));
        int used = 0;
        for (auto f : freq) used += f != 0;
        auto len = lengths_of(freq, 15);
        // A padded code gives a length to a symbol of frequency zero, which the check below would
        // reject.
        if (used < 2) continue;
        uint8_t longest = 0;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(len[i] == 0, freq[i] == 0);
            longest = std::max(longest, len[i]);
        }
        EXPECT_EQ(kraft(len), uint64_t{1} << 15) << round;
        // At 15 the limit may have lengthened the total, so only shorter codes must match the
        // optimum.
        if (longest < 15) {
            EXPECT_EQ(cost(freq, len), optimal_cost(freq)) << round;
        }
    }
}

TEST(HuffmanLengths, LimitRepairKeepsTheCodeCompleteAndOrdered) {
    // Fibonacci weights make the deepest tree: 30 symbols would need 29 bits.
    std::vector<uint32_t> fib{1, 1};
    while (fib.size() < 30) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
    for (int limit : {7, 11, 15}) {
        auto len = lengths_of(fib, limit);
        EXPECT_EQ(kraft(len), uint64_t{1} << 15) << limit;
        for (size_t i = 0; i < len.size(); i++) {
            EXPECT_GE(len[i], 1);
            EXPECT_LE(len[i], limit);
            // The weights never decrease along the index, so the lengths must never increase.
            if (i > 0) {
                EXPECT_LE(len[i], len[i - 1]) << "more frequent, never longer";
            }
        }
    }
    // 19 code-length symbols at the limit 7, and a full alphabet of 256 at 8 bits.
    std::vector<uint32_t> skew(19);
    // Each weight exceeds the sum of those before it, so without a limit the deepest code would
    // take 18 bits.
    for (int i = 0; i < 19; i++) skew[i] = 1u << i;
    auto len = lengths_of(skew, 7);
    EXPECT_EQ(kraft(len), uint64_t{1} << 15);
    std::vector<uint32_t> full(256);
    for (int i = 0; i < 256; i++) full[i] = 1 + i * i * i;
    // 256 codes of at most 8 bits fit only if every one has exactly 8, whatever the weights.
    for (uint8_t l : lengths_of(full, 8)) EXPECT_EQ(l, 8);
}
