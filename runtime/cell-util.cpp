// Cell utilities: filling a buffer with repeated copies of its first bytes.
#include <cstring>

#include "runtime/memory.h"

namespace util {

// Doubling: each copy step copies everything written so far, so m copies take log2(m) steps.
uint8_t* repeat_fill(uint8_t* buf, uint32_t n, uint32_t m) {
    uint64_t total = static_cast<uint64_t>(n) * m;
    uint64_t done = n;
    if (m == 0) return buf;
    while (total - done >= done) {
        std::memcpy(buf + done, buf, done);
        done *= 2;
    }
    if (total > done) std::memcpy(buf + done, buf, total - done);
    return buf + total;
}

}  // namespace util
