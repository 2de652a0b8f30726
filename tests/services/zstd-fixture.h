// Helpers of the Zstandard decoder tests: hex frames, the decompress native's calling pattern,
// sample data of the compression corpus's kinds, and the zstd tool as the reference encoder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "runtime/hooks.h"
#include "services/zstd-decode.h"

namespace zstdtest {

using bytes = std::vector<uint8_t>;

inline bytes hex(const std::string& h) {
    bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

inline bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

struct result_t {
    int status;
    bytes out;
};

// As the decompress native does it: measure, decode into a buffer of that size, and once more
// with the size reported when the buffer was too small.
inline result_t decompress(const bytes& in) {
    int32_t size = 0;
    uint32_t n = static_cast<uint32_t>(in.size());
    int status = compress::zstd_decompress(nullptr, &size, in.data(), n);
    if (status == 0) return {0, {}};
    for (int round = 0; round < 2 && status == 1; round++) {
        bytes out(static_cast<size_t>(size));
        status = compress::zstd_decompress(out.data(), &size, in.data(), n);
        if (status == 0) {
            out.resize(static_cast<size_t>(size));
            return {0, out};
        }
    }
    return {status, {}};
}

// As decompress does it without a size: one pass into an output grown on demand. Each growth
// gives exactly the room asked for and moves both the output and the input (the old copies
// scribbled over), as the collector may move the input binary, so that a stale pointer shows.
inline result_t decompress_growing(const bytes& in) {
    struct moving_t {
        std::vector<bytes> inputs, outputs;
    } m;
    m.inputs.push_back(in);
    hooks::growing_output_t o{nullptr, 0, m.inputs.back().data(), nullptr, &m};
    o.grow = [](hooks::growing_output_t& o, uint32_t produced, uint64_t need) {
        auto& m = *static_cast<moving_t*>(o.context);
        EXPECT_GT(need, o.capacity);
        EXPECT_LE(produced, o.capacity);
        bytes out(static_cast<size_t>(need), 0xEE);
        if (produced) std::copy(o.out, o.out + produced, out.begin());
        if (!m.outputs.empty()) std::fill(m.outputs.back().begin(), m.outputs.back().end(), 0xDD);
        m.outputs.push_back(std::move(out));
        bytes moved = m.inputs.back();
        std::fill(m.inputs.back().begin(), m.inputs.back().end(), 0xCC);
        m.inputs.push_back(std::move(moved));
        o.out = m.outputs.back().data();
        o.capacity = static_cast<uint32_t>(need);
        o.in = m.inputs.back().data();
        return true;
    };
    uint32_t produced = 0;
    int status = compress::zstd_decompress_growing(o, in.size(), &produced);
    if (status != 0) return {status, {}};
    return {0, produced ? bytes(o.out, o.out + produced) : bytes()};
}

// Pseudo-text: words of a small vocabulary in lines, from a fixed seed.
inline bytes words(size_t n, uint32_t seed) {
    static const char* vocabulary[] = {"the",    "of",     "frame",  "block",   "window",
                                       "and",    "to",     "value",  "literal", "match",
                                       "offset", "a",      "series", "in",      "is",
                                       "table",  "symbol", "state",  "header",  "length"};
    std::mt19937 rng(seed);
    bytes out;
    while (out.size() < n) {
        int line = 3 + rng() % 12;
        for (int i = 0; i < line; i++) {
            const char* w = vocabulary[rng() % 20];
            out.insert(out.end(), w, w + std::char_traits<char>::length(w));
            out.push_back(i + 1 < line ? ' ' : '\n');
        }
    }
    out.resize(n);
    return out;
}

// n bytes of a file from offset at (fewer at its end); n = -1: to the end.
inline bytes read_file(const std::string& path, size_t at = 0, size_t n = size_t(-1)) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    size_t size = static_cast<size_t>(f.tellg());
    at = std::min(at, size);
    bytes out(std::min(n, size - at));
    f.seekg(static_cast<std::streamoff>(at));
    f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
}

inline void write_file(const std::string& path, const bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Half text, 40% machine code (this program's own), 5% seeded random bytes, 5% zeros: the
// compression corpus's mix, in n bytes.
inline bytes corpus_sample(size_t n) {
    bytes out = words(n / 2, 7);
    // Only the bytes used are read: the test program is over 100 MB in the sanitizer build.
    size_t c = n * 4 / 10;
    std::ifstream exe("/proc/self/exe", std::ios::binary | std::ios::ate);
    bytes code = read_file("/proc/self/exe", static_cast<size_t>(exe.tellg()) / 3, c);
    for (size_t i = 0; i < c; i++) out.push_back(code[i % code.size()]);
    std::mt19937 rng(11);
    for (size_t i = 0; i < n / 20; i++) out.push_back(static_cast<uint8_t>(rng()));
    out.resize(n, 0);
    return out;
}

// A fresh directory for the zstd tool's files, removed at the end.
struct temp_dir_t {
    std::string path;
    temp_dir_t() {
        char t[] = "/tmp/tul-zstd-XXXXXX";
        path = mkdtemp(t);
    }
    ~temp_dir_t() { std::system(("rm -rf " + path).c_str()); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Runs a shell command of the tests' own making (fixed options and temporary paths).
inline bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace zstdtest
