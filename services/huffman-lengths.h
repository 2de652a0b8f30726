// Length-limited Huffman code lengths, shared by the deflate and Zstandard encoders.
#pragma once
#include <cstdint>

namespace huffman {

constexpr int max_symbols = 288;

// Code lengths for the frequencies freq[0..count): 0 for an unused symbol, else 1..limit.
// The lengths are minimum-redundancy (Moffat and Katajainen, in place over the symbols sorted by
// frequency) and then limited to `limit` bits by repairing the Kraft sum. With fewer than two
// used symbols, two symbols get length 1 (the used one and symbol 0 or 1), so the code is
// always complete. Needs 2 <= count <= max_symbols and 2^limit >= the number of used symbols.
void build_lengths(const uint32_t* freq, int count, int limit, uint8_t* lengths);

}  // namespace huffman
