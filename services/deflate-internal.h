// The compressor's workspace and bit writer, shared by its match finder and its block writer.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "services/deflate-format.h"

namespace deflate_coder {

constexpr int block_symbols = 16384;
constexpr int window_mask = 0x7FFF;
// Symbol ranges inside the frequency, code and length arrays.
constexpr int lit_symbols = 288, dist_offset = 288, clen_offset = 320, all_symbols = 340;

// A literal is its byte; a match is distance << 8 | (length - 3).
inline bool is_literal(uint32_t sym) { return sym < 256; }

// Least significant bit first. Bytes are stored only below the capacity, but the position always
// advances, so at the end it is the exact size of the whole stream.
struct bit_writer_t {
    uint8_t* out;
    int64_t cap;
    int64_t pos = 0;
    uint64_t acc = 0;
    unsigned count = 0;

    void put(uint32_t bits, unsigned n) {  // n <= 32
        acc |= uint64_t{bits} << count;
        count += n;
        if (count >= 32) {
            if (pos + 4 <= cap) std::memcpy(out + pos, &acc, 4);
            else store_partly(4);
            pos += 4;
            acc >>= 32;
            count -= 32;
        }
    }
    // Every whole byte out of the accumulator (fewer than 8 bits stay).
    void flush_bytes() {
        unsigned n = count >> 3;
        if (pos + n <= cap) std::memcpy(out + pos, &acc, n);
        else store_partly(n);
        pos += n;
        acc = n == 8 ? 0 : acc >> (8 * n);
        count &= 7;
    }
    // Zero bits up to the byte boundary, then every byte out.
    void align() {
        count = (count + 7) & ~7u;
        flush_bytes();
    }
    void bytes(const uint8_t* p, int64_t n) {  // after align()
        if (pos < cap) std::memcpy(out + pos, p, static_cast<size_t>(std::min(n, cap - pos)));
        pos += n;
    }
    unsigned pending_bits() const { return count & 7; }

  private:
    void store_partly(unsigned n) {
        for (unsigned i = 0; i < n; i++)
            if (pos + i < cap) out[pos + i] = static_cast<uint8_t>(acc >> (8 * i));
    }
};

struct workspace_t {
    uint32_t head[1 << 15];          // per hash value, the latest position (1-based), 0 none
    uint16_t chain[window_mask + 1]; // per position p & 0x7FFF, the previous position of its
                                     // hash, also masked (see the match finder)
    uint32_t symbols[block_symbols];
    uint32_t freq[all_symbols];
    uint32_t codes[all_symbols];
    uint8_t lens[all_symbols];
};

// One block: the first `symbols` of the workspace's symbols, which code input[0..bytes).
struct block_t {
    int symbols;
    const uint8_t* input;
    int64_t bytes;
    bool final;
};

// Writes the block stored, fixed or dynamic, whichever is smallest; clears the frequencies.
void write_block(workspace_t& w, bit_writer_t& out, const block_t& block);

// Length (minus 3) and distance to their code numbers (0-28, 0-29). Distances above 256 are
// looked up by (distance - 1) >> 7: from there on every code starts at a multiple of 128, plus 1.
struct code_tables_t {
    uint8_t length[256];
    uint8_t distance[512];
};

constexpr code_tables_t make_code_tables() {
    using namespace deflate_format;
    code_tables_t t{};
    for (int c = 0; c < length_codes; c++)
        for (int l = length_base[c]; l < length_base[c] + (1 << length_extra[c]) && l <= 258; l++)
            t.length[l - 3] = static_cast<uint8_t>(c);
    for (int c = 0; c < distance_codes; c++)
        for (int d = distance_base[c]; d < distance_base[c] + (1 << distance_extra[c]); d++)
            if (d <= 256) t.distance[d - 1] = static_cast<uint8_t>(c);
            else t.distance[256 + ((d - 1) >> 7)] = static_cast<uint8_t>(c);
    return t;
}

inline constexpr code_tables_t code_tables = make_code_tables();

inline int length_code(uint32_t length_minus_3) { return code_tables.length[length_minus_3]; }
inline int distance_code(uint32_t distance) {
    return distance <= 256 ? code_tables.distance[distance - 1]
                           : code_tables.distance[256 + ((distance - 1) >> 7)];
}

}  // namespace deflate_coder
