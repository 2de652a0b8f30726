// Unaligned loads of the little-endian words the compressed formats and their checksum read (the
// program runs on little-endian machines only, so a plain copy is the decoding).
#pragma once
#include <cstdint>
#include <cstring>

namespace unaligned {

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace unaligned
