// zlib's inflate as the fuzz oracle. Its header declares a function named like our coders'
// namespace, so it is included only in zlib-oracle.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct oracle_t {
    bool ok;
    std::vector<uint8_t> out;
    const char* message;  // zlib's reason when not ok
};

// format 0 raw deflate, 1 zlib, 2 gzip
oracle_t oracle(const uint8_t* in, size_t n, int format);
