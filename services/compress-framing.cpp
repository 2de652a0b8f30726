// zlib (RFC 1950) and gzip (RFC 1952) framing around the raw deflate coders.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "services/checksums.h"
#include "services/compress-internal.h"
#include "services/compress.h"

namespace compress {
namespace {

constexpr int zlib_overhead = 6;   // 2-byte header, 4-byte Adler-32
constexpr int gzip_header = 10;
constexpr int gzip_trailer = 8;    // CRC-32 and ISIZE
constexpr int gzip_overhead = gzip_header + gzip_trailer;

enum gzip_flag : uint8_t { f_hcrc = 0x02, f_extra = 0x04, f_name = 0x08, f_comment = 0x10, f_reserved = 0xE0 };

uint32_t load_le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void store_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t clamp_size(int64_t n) { return static_cast<int32_t>(std::min(n, size_limit)); }

// What a framed encoder reports: the deflate stream's size plus the framing, status 1 when it
// does not all fit.
int32_t framed_result(int32_t* size, int64_t capacity, int64_t need) {
    if (need > size_limit) return invalid_data;
    *size = static_cast<int32_t>(need);
    return need > capacity ? too_small : ok;
}

// One gzip member decoded into out[0..capacity).
struct member_t {
    int32_t status;  // 0: decoded and checked; 1: larger than the capacity (the CRC unchecked)
    int64_t need;    // the capacity the member's deflate data needs (on a fault: bytes produced)
    int64_t size;    // the member's size by its trailer
    size_t end;      // the input offset after the member
};

member_t gzip_member(uint8_t* out, int64_t capacity, const uint8_t* in, size_t n, size_t at) {
    member_t bad{invalid_data, 0, 0, n};
    if (n - at < static_cast<size_t>(gzip_overhead)) return bad;
    const uint8_t* m = in + at;
    size_t left = n - at;
    if (m[0] != 0x1F || m[1] != 0x8B || m[2] != 8 || (m[3] & f_reserved)) return bad;
    uint8_t flags = m[3];
    // The optional fields must end before the trailer.
    size_t body_end = left - gzip_trailer, h = gzip_header;
    if (flags & f_extra) {
        if (h + 2 > body_end) return bad;
        h += 2 + (m[h] | size_t{m[h + 1]} << 8);
        if (h > body_end) return bad;
    }
    for (uint8_t field : {f_name, f_comment}) {
        if (!(flags & field)) continue;
        const void* zero = std::memchr(m + h, 0, body_end - h);
        if (!zero) return bad;
        h = static_cast<size_t>(static_cast<const uint8_t*>(zero) - m) + 1;
    }
    if (flags & f_hcrc) {
        if (h + 2 > body_end) return bad;
        if ((m[h] | uint32_t{m[h + 1]} << 8) != (crypto::crc32(m, h) & 0xFFFF)) return bad;
        h += 2;
    }
    inflate_result_t r = inflate_raw(out, capacity, m + h, body_end - h);
    if (r.status != ok && r.status != too_small) return {r.status, r.produced, 0, n};
    const uint8_t* trailer = m + h + r.consumed;
    uint32_t crc = load_le32(trailer), isize = load_le32(trailer + 4);
    // The size is kept modulo 2^32, but no member here is 2^31 bytes or more.
    if (isize > static_cast<uint32_t>(size_limit) || isize > r.produced) return bad;
    if (r.status == ok && crypto::crc32(out, isize) != crc) return bad;
    return {r.status, r.produced, isize, at + h + r.consumed + gzip_trailer};
}

// True when in[0..n) is exactly one whole gzip member that decodes and checks.
bool one_valid_member(const uint8_t* in, size_t n) {
    member_t probe = gzip_member(nullptr, 0, in, n, 0);
    if ((probe.status != ok && probe.status != too_small) || probe.end != n) return false;
    if (probe.need == 0) return true;
    std::unique_ptr<uint8_t, decltype(&std::free)> scratch(static_cast<uint8_t*>(std::malloc(probe.need)), &std::free);
    return scratch && gzip_member(scratch.get(), probe.need, in, n, 0).status == ok;
}

}  // namespace

int32_t zlib_compress(uint8_t* out, int32_t* size, const uint8_t* in, size_t n, int32_t level) {
    if (n > static_cast<size_t>(size_limit)) return invalid_data;
    int64_t capacity = out ? *size : 0;
    if (capacity < zlib_overhead) {
        *size = clamp_size(static_cast<int64_t>(n) + zlib_overhead);
        return invalid_data;
    }
    out[0] = 0x78;  // deflate with a 32K window
    // FLG by the level as given: the header of no level (-1) says "fastest" though the data is
    // made at the default level.
    out[1] = level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 ? 0x9C : 0xDA;
    int64_t need = deflate_raw(out + 2, capacity - 2, in, n, level) + zlib_overhead;
    if (need <= capacity) {
        uint32_t adler = crypto::adler32(in, n);
        for (int i = 0; i < 4; i++) out[need - 4 + i] = static_cast<uint8_t>(adler >> (24 - 8 * i));
    }
    return framed_result(size, capacity, need);
}

int32_t zlib_decompress(uint8_t* out, int32_t* size, const uint8_t* in, size_t n) {
    if (n < static_cast<size_t>(zlib_overhead) || n > static_cast<size_t>(size_limit)) return invalid_data;
    uint8_t cmf = in[0], flg = in[1];
    if ((cmf * 256 + flg) % 31 != 0 || (cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20)) return invalid_data;
    inflate_result_t r = inflate_raw(out, *size, in + 2, n - zlib_overhead);
    *size = clamp_size(r.produced);
    if (r.status != ok) return r.status;
    const uint8_t* t = in + n - 4;
    uint32_t expected = uint32_t{t[0]} << 24 | uint32_t{t[1]} << 16 | uint32_t{t[2]} << 8 | t[3];
    return crypto::adler32(out, static_cast<size_t>(r.produced)) == expected ? ok : invalid_data;
}

int32_t gzip_compress(uint8_t* out, int32_t* size, const uint8_t* in, size_t n, int32_t level) {
    if (n > static_cast<size_t>(size_limit)) return invalid_data;
    int64_t capacity = out ? *size : 0;
    // Data that is already one whole gzip member passes through unchanged.
    if (n > 2 && in[0] == 0x1F && in[1] == 0x8B && in[2] == 8 && one_valid_member(in, n)) {
        if (static_cast<int64_t>(n) <= capacity) std::memcpy(out, in, n);
        return framed_result(size, capacity, static_cast<int64_t>(n));
    }
    if (capacity < gzip_overhead) {
        *size = clamp_size(static_cast<int64_t>(n) + gzip_overhead);
        return invalid_data;
    }
    const uint8_t xfl = level <= 1 ? 4 : level == 9 ? 2 : 0;
    const uint8_t header[gzip_header] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, xfl, 4};
    std::memcpy(out, header, gzip_header);
    int64_t need = deflate_raw(out + gzip_header, capacity - gzip_header, in, n, level) + gzip_overhead;
    if (need <= capacity) {
        store_le32(out + need - 8, crypto::crc32(in, n));
        store_le32(out + need - 4, static_cast<uint32_t>(n));
    }
    return framed_result(size, capacity, need);
}

int32_t gzip_decompress(uint8_t* out, int32_t* size, const uint8_t* in, size_t n) {
    if (n < static_cast<size_t>(gzip_overhead) || n > static_cast<size_t>(size_limit)) return invalid_data;
    int64_t capacity = out && *size > 0 ? *size : 0;
    // Members decode in turn, each after the last one's output; the capacity the last needed
    // is what a retry must offer.
    int64_t produced = 0, need = 0;
    size_t at = 0;
    bool fits = true;
    do {
        int64_t room = std::max<int64_t>(capacity - produced, 0);
        member_t m = gzip_member(room ? out + produced : nullptr, room, in, n, at);
        if (m.status != ok && m.status != too_small) {
            *size = clamp_size(produced + m.need);
            return m.status;
        }
        fits = fits && m.status == ok;
        need = std::max(need, produced + m.need);
        produced += m.size;
        if (need > size_limit) return invalid_data;
        at = m.end;
    } while (at < n);
    *size = static_cast<int32_t>(fits ? produced : need);
    return fits ? ok : too_small;
}

}  // namespace compress
