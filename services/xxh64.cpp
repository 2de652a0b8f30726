// XXH64: four accumulators over 32-byte stripes, then the tail and a final avalanche.
#include "services/xxh64.h"

#include <cstring>

#include "services/byte-loads.h"

namespace xxh64 {

namespace {

// All five multipliers are odd, so multiplying by one of them modulo 2^64 never maps two values to
// the same result. Changing any of them changes the digests, and the frame decoder would then
// refuse frames that carry a checksum.
constexpr uint64_t p1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t p2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t p3 = 0x165667B19E3779F9ull;
constexpr uint64_t p4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t p5 = 0x27D4EB2F165667C5ull;

// r must stay within 1 to 63, since r = 0 would shift right by 64, which is undefined.
inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

using unaligned::load32;
using unaligned::load64;

inline uint64_t round(uint64_t acc, uint64_t lane) {
    acc += lane * p2;
    acc = rotl(acc, 31);
    return acc * p1;
}

inline uint64_t merge(uint64_t h, uint64_t acc) {
    h ^= round(0, acc);
    return h * p1 + p4;
}

// Whole stripes of p; returns the bytes consumed.
size_t stripes(uint64_t* acc, const uint8_t* p, size_t n) {
    uint64_t a = acc[0], b = acc[1], c = acc[2], d = acc[3];
    size_t i = 0;
    // A partial stripe is left to the caller: n = 70 consumes 64 bytes and leaves 6.
    for (; i + 32 <= n; i += 32) {
        a = round(a, load64(p + i));
        b = round(b, load64(p + i + 8));
        c = round(c, load64(p + i + 16));
        d = round(d, load64(p + i + 24));
    }
    acc[0] = a, acc[1] = b, acc[2] = c, acc[3] = d;
    return i;
}

uint64_t finish(uint64_t h, const uint8_t* p, size_t n) {
    // The tail goes by falling widths: 15 bytes are taken as one load of 8, one of 4 and three
    // single bytes.
    for (; n >= 8; p += 8, n -= 8) h = rotl(h ^ round(0, load64(p)), 27) * p1 + p4;
    if (n >= 4) {
        h = rotl(h ^ (load32(p) * p1), 23) * p2 + p3;
        p += 4, n -= 4;
    }
    for (; n > 0; p++, n--) h = rotl(h ^ (*p * p5), 11) * p1;
    h ^= h >> 33;
    h *= p2;
    h ^= h >> 29;
    h *= p3;
    return h ^ (h >> 32);
}

}  // namespace

void init(state_t& s, uint64_t seed) {
    s.acc[0] = seed + p1 + p2;
    s.acc[1] = seed + p2;
    s.acc[2] = seed;
    s.acc[3] = seed - p1;
    s.total = 0;
    s.buffered = 0;
}

void update(state_t& s, const uint8_t* p, size_t n) {
    s.total += n;
    if (s.buffered) {
        size_t take = 32 - s.buffered < n ? 32 - s.buffered : n;
        std::memcpy(s.buffer + s.buffered, p, take);
        s.buffered += static_cast<uint32_t>(take);
        p += take, n -= take;
        // The stripe is still partial and p is used up. Going on would reset buffered and lose the
        // bytes held so far.
        if (s.buffered < 32) return;
        stripes(s.acc, s.buffer, 32);
        s.buffered = 0;
    }
    size_t done = stripes(s.acc, p, n);
    // Fewer than 32 bytes remain, so they fit. With 20 bytes buffered and 50 fed, 12 complete the
    // held stripe, 32 go straight through and 6 are kept.
    std::memcpy(s.buffer, p + done, n - done);
    s.buffered = static_cast<uint32_t>(n - done);
}

uint64_t digest(const state_t& s) {
    uint64_t h;
    // The total decides, not buffered: after exactly 64 bytes the buffer is empty, yet the
    // accumulators hold the data.
    if (s.total >= 32) {
        const uint64_t* a = s.acc;
        h = rotl(a[0], 1) + rotl(a[1], 7) + rotl(a[2], 12) + rotl(a[3], 18);
        for (int i = 0; i < 4; i++) h = merge(h, a[i]);
    } else {
        h = s.acc[2] + p5;  // acc[2] is the seed until a stripe is processed
    }
    return finish(h + s.total, s.buffer, s.buffered);
}

uint64_t hash(const void* p, size_t n, uint64_t seed) {
    state_t s;
    init(s, seed);
    update(s, static_cast<const uint8_t*>(p), n);
    return digest(s);
}

}  // namespace xxh64

namespace compress {
uint32_t xxh64(const void* p, size_t n) { return static_cast<uint32_t>(::xxh64::hash(p, n, 0)); }
}  // namespace compress
