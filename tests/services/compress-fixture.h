// Inputs and stream builders shared by the coder tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "services/compress.h"

namespace compress_fixture {

using bytes_t = std::vector<uint8_t>;

inline bytes_t of(const std::string& s) { return bytes_t(s.begin(), s.end()); }

inline bytes_t random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    bytes_t v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// English-like text: words of a small vocabulary with spaces, punctuation and lines.
inline bytes_t text_bytes(size_t n, uint32_t seed) {
    static const char* words[] = {"the", "of", "and", "value", "block", "word", "series", "to",
                                  "in", "a", "function", "returns", "compress", "is", "string",
                                  "with", "each", "error", "for", "datatype", "that", "binary"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % std::size(words)];
        uint32_t r = rng() % 20;
        s += r == 0 ? ".\n" : r == 1 ? ", " : " ";
    }
    s.resize(n);
    return of(s);
}

// Machine code: the bytes of the running test program, repeated when n is larger.
inline bytes_t code_bytes(size_t n) {
    // Only the bytes used are read: the test program is over 100 MB in the sanitizer build.
    std::ifstream f("/proc/self/exe", std::ios::binary | std::ios::ate);
    size_t size = static_cast<size_t>(f.tellg());
    size_t start = std::min<size_t>(4096, size / 2);  // past the headers
    bytes_t code(std::min(n, size - start));
    f.seekg(static_cast<std::streamoff>(start));
    f.read(reinterpret_cast<char*>(code.data()), static_cast<std::streamsize>(code.size()));
    bytes_t v(n);
    for (size_t i = 0; i < n; i++) v[i] = code[i % code.size()];
    return v;
}

struct coded_t {
    int32_t status;
    bytes_t data;
};

using encoder_t = int32_t (*)(uint8_t*, int32_t*, const uint8_t*, size_t, int32_t);
using decoder_t = int32_t (*)(uint8_t*, int32_t*, const uint8_t*, size_t);

// Encodes with the natives' first capacity and one retry on status 1.
inline coded_t encode(encoder_t f, const bytes_t& in, int32_t level = -1) {
    int32_t size = static_cast<int32_t>(in.size() + (in.size() >> 11) + 32);
    bytes_t out(static_cast<size_t>(size));
    int32_t st = f(out.data(), &size, in.data(), in.size(), level);
    if (st == compress::too_small) {
        out.resize(static_cast<size_t>(size));
        st = f(out.data(), &size, in.data(), in.size(), level);
    }
    if (st == compress::ok) out.resize(static_cast<size_t>(size));
    return {st, out};
}

// Measures, then decodes into a buffer of exactly the measured size.
inline coded_t decode(decoder_t f, const bytes_t& in) {
    int32_t size = 0;
    int32_t st = f(nullptr, &size, in.data(), in.size());
    if (st != compress::too_small) return {st, {}};
    bytes_t out(static_cast<size_t>(size));
    st = f(out.data(), &size, in.data(), in.size());
    out.resize(static_cast<size_t>(size));
    return {st, out};
}

// Builds deflate streams bit by bit, least significant bit first; Huffman codes go most
// significant bit first.
struct stream_t {
    bytes_t bytes;
    unsigned used = 0;  // bits in the last byte

    stream_t& bits(uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; i++, v >>= 1) {
            if (used == 0) bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>((v & 1) << used);
            used = (used + 1) & 7;
        }
        return *this;
    }
    stream_t& code(uint32_t c, unsigned len) {
        for (unsigned i = len; i-- > 0;) bits((c >> i) & 1, 1);
        return *this;
    }
    stream_t& fixed_lit(int s) {
        if (s < 144) return code(0x30 + s, 8);
        if (s < 256) return code(0x190 + s - 144, 9);
        if (s < 280) return code(s - 256, 7);
        return code(0xC0 + s - 280, 8);
    }
    stream_t& fixed_dist(int s) { return code(s, 5); }
};

}  // namespace compress_fixture
