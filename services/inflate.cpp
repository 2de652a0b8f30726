// Inflate: a raw deflate stream (RFC 1951) decoded in one call, into a buffer or only measured.
//
// Symbols are decoded by table look-up: a root table indexed by the next 11 (distances 8) bits,
// whose longer codes continue in subtables. A 64-bit bit buffer is refilled eight bytes at a time
// while the input and output are far from their ends; near the ends a careful path checks every
// step, and counts the zero bytes it reads past the input so that a stream cut short is caught.
#include <algorithm>
#include <cstring>

#include "services/compress-internal.h"
#include "services/compress.h"
#include "services/deflate-format.h"

namespace compress {
namespace {

using namespace deflate_format;

// A table entry: bits 0-3 the code length, 4-7 the extra bits that follow the code (for a link,
// the index width of its subtable), 8-10 the kind, 16-31 the value (a literal byte, a length or
// distance base, or a subtable's first index).
enum kind_t : uint32_t { k_literal = 0, k_base = 1, k_end = 2, k_link = 3, k_bad = 4 };

constexpr uint32_t make_entry(uint32_t kind, uint32_t value = 0, uint32_t extra = 0) {
    return value << 16 | kind << 8 | extra << 4;
}
inline uint32_t code_length(uint32_t e) { return e & 15; }
inline uint32_t extra_bits(uint32_t e) { return (e >> 4) & 15; }
inline uint32_t kind(uint32_t e) { return (e >> 8) & 7; }
inline uint32_t value(uint32_t e) { return e >> 16; }

constexpr int lit_root = 11;
constexpr int dist_root = 8;
constexpr int clen_root = 7;
// Every code longer than the root lies in one subtable of at most 2^(15 - root) entries.
constexpr int lit_table_size = (1 << lit_root) + 288 * (1 << (max_bits - lit_root));
constexpr int dist_table_size = (1 << dist_root) + 32 * (1 << (max_bits - dist_root));

uint32_t lit_payload(int s) {
    if (s < 256) return make_entry(k_literal, static_cast<uint32_t>(s));
    if (s == 256) return make_entry(k_end);
    if (s < 257 + length_codes) return make_entry(k_base, length_base[s - 257], length_extra[s - 257]);
    return make_entry(k_bad);  // 286 and 287 have codes in the fixed code, but no meaning
}
uint32_t dist_payload(int s) {
    if (s < distance_codes) return make_entry(k_base, distance_base[s], distance_extra[s]);
    return make_entry(k_bad);
}
uint32_t clen_payload(int s) { return make_entry(k_literal, static_cast<uint32_t>(s)); }

// Fills the table for the code lengths lens[0..n); false when they over-subscribe the code. An
// incomplete code is accepted: its unused bit patterns decode as k_bad.
template <class Payload>
bool build_table(uint32_t* table, int root, const uint8_t* lens, int n, Payload payload) {
    uint16_t remaining[max_bits + 1] = {};
    for (int s = 0; s < n; s++) remaining[lens[s]]++;
    remaining[0] = 0;
    int left = 1, longest = 0;
    for (int l = 1; l <= max_bits; l++) {
        left = (left << 1) - remaining[l];
        if (left < 0) return false;
        if (remaining[l]) longest = l;
    }
    uint16_t start[max_bits + 2] = {};
    for (int l = 1; l <= max_bits; l++) start[l + 1] = static_cast<uint16_t>(start[l] + remaining[l]);
    uint16_t sorted[288];
    for (int s = 0; s < n; s++)
        if (lens[s]) sorted[start[lens[s]]++] = static_cast<uint16_t>(s);

    const uint32_t root_size = 1u << root, root_mask = root_size - 1;
    for (uint32_t i = 0; i < root_size; i++) table[i] = make_entry(k_bad);
    uint32_t code = 0, next_sub = root_size, group = ~0u, sub_start = 0, sub_width = 0;
    int k = 0;
    for (int l = 1; l <= longest; l++, code <<= 1) {
        for (; remaining[l] > 0; remaining[l]--, code++) {
            uint32_t e = payload(sorted[k++]) | static_cast<uint32_t>(l);
            uint32_t rev = reverse_bits(code, l);
            if (l <= root) {
                for (uint32_t i = rev; i < root_size; i += 1u << l) table[i] = e;
                continue;
            }
            if ((rev & root_mask) != group) {
                // A new subtable, wide enough for the codes that share this root prefix: widen
                // while the codes left of each length do not fill it.
                group = rev & root_mask;
                sub_width = static_cast<uint32_t>(l - root);
                int room = 1 << sub_width;
                for (int m = l; m < longest; m++) {
                    room -= remaining[m];
                    if (room <= 0) break;
                    sub_width++;
                    room <<= 1;
                }
                sub_start = next_sub;
                next_sub += 1u << sub_width;
                for (uint32_t i = 0; i < (1u << sub_width); i++) table[sub_start + i] = make_entry(k_bad);
                table[group] = make_entry(k_link, sub_start, sub_width);
            }
            for (uint32_t i = rev >> root; i < (1u << sub_width); i += 1u << (l - root))
                table[sub_start + i] = e;
        }
    }
    return true;
}

struct fixed_tables_t {
    uint32_t lit[lit_table_size];
    uint32_t dist[dist_table_size];
    fixed_tables_t() {
        uint8_t lens[320];
        for (int s = 0; s < 320; s++) lens[s] = fixed_length(s);
        build_table(lit, lit_root, lens, 288, lit_payload);
        build_table(dist, dist_root, lens + 288, 32, dist_payload);
    }
};

const fixed_tables_t& fixed_tables() {
    static const fixed_tables_t tables;
    return tables;
}

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Outcomes of the decoding steps besides the public statuses.
constexpr int32_t block_done = -10;
constexpr int32_t go_on = -11;

// Room the fast path needs after the output position: a longest match copied in 16-byte steps.
constexpr int64_t out_margin = 258 + 16;

struct inflater_t {
    const uint8_t* in;
    const uint8_t* end;
    uint64_t bits = 0;
    unsigned count = 0;    // valid bits in `bits`; the bits above are the next input bytes
    unsigned overrun = 0;  // zero bytes added past the end of the input
    uint8_t* out;
    int64_t pos = 0;  // bytes produced; stored only below `cap`
    int64_t cap;

    // At least 57 bits in the buffer, past the input's end as zero bytes.
    void refill() {
        if (end - in >= 8) {
            bits |= load64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
            return;
        }
        for (; count <= 56; count += 8) {
            if (in < end) bits |= uint64_t{*in++} << count;
            else overrun++;
        }
    }
    uint32_t take(unsigned n) {
        uint32_t v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
        bits >>= n;
        count -= n;
        return v;
    }
    // True when some bit taken so far was not in the input.
    bool cut() const { return count < 8 * overrun; }
    // The next input byte not yet taken into the bit buffer (whole bytes only).
    const uint8_t* byte_position() const { return in - (count >> 3) + overrun; }
};

inline uint32_t look_up(const uint32_t* table, int root, uint64_t bits) {
    uint32_t e = table[bits & ((1u << root) - 1)];
    if (kind(e) == k_link) e = table[value(e) + ((bits >> root) & ((1u << extra_bits(e)) - 1))];
    return e;
}

inline void copy_match(uint8_t* dst, uint32_t dist, uint32_t length) {
    const uint8_t* src = dst - dist;
    uint8_t* stop = dst + length;
    if (dist >= 16) {
        do {
            std::memcpy(dst, src, 16);
            dst += 16;
            src += 16;
        } while (dst < stop);
    } else if (dist >= 8) {
        do {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        } while (dst < stop);
    } else if (dist == 1) {
        std::memset(dst, *src, length);
    } else {
        while (dst < stop) *dst++ = *src++;
    }
}

// The fast path: whole symbols with one refill each, while the input has eight bytes left and
// (when storing) the output has room for any match. Returns go_on when those no longer hold.
template <bool Store>
int32_t decode_fast(inflater_t& z, const uint32_t* lit, const uint32_t* dist) {
    const uint8_t* in = z.in;
    const uint8_t* in_limit = z.end - 8;
    uint64_t bits = z.bits;
    unsigned count = z.count;
    uint8_t* out = z.out;
    int64_t pos = z.pos;
    const int64_t pos_limit = z.cap - out_margin;
    int32_t result = go_on;
    while (in <= in_limit && (!Store || pos <= pos_limit)) {
        bits |= load64(in) << count;
        in += (63 - count) >> 3;
        count |= 56;
        uint32_t e = look_up(lit, lit_root, bits);
        uint32_t n = code_length(e);
        bits >>= n;
        count -= n;
        if (kind(e) == k_literal) {
            if (Store) out[pos] = static_cast<uint8_t>(value(e));
            pos++;
            continue;
        }
        if (kind(e) != k_base) {
            result = kind(e) == k_end ? block_done : invalid_data;
            break;
        }
        n = extra_bits(e);
        uint32_t length = value(e) + static_cast<uint32_t>(bits & ((1u << n) - 1));
        bits >>= n;
        count -= n;
        uint32_t d = look_up(dist, dist_root, bits);
        n = code_length(d);
        bits >>= n;
        count -= n;
        if (kind(d) != k_base) {
            result = invalid_data;
            break;
        }
        n = extra_bits(d);
        uint32_t distance = value(d) + static_cast<uint32_t>(bits & ((1u << n) - 1));
        bits >>= n;
        count -= n;
        if (distance > pos) {
            result = bad_distance;
            break;
        }
        if (Store) copy_match(out + pos, distance, length);
        pos += length;
        if (!Store && pos > size_limit) {
            result = invalid_data;
            break;
        }
    }
    z.in = in;
    z.bits = bits;
    z.count = count;
    z.pos = pos;
    return result;
}

// One symbol, every step checked: near the ends of the input and of the output.
int32_t decode_careful(inflater_t& z, const uint32_t* lit, const uint32_t* dist) {
    z.refill();
    uint32_t e = look_up(lit, lit_root, z.bits);
    z.take(code_length(e));
    if (z.cut()) return invalid_data;
    if (kind(e) == k_literal) {
        if (z.pos < z.cap) z.out[z.pos] = static_cast<uint8_t>(value(e));
        z.pos++;
        return go_on;
    }
    if (kind(e) == k_end) return block_done;
    if (kind(e) != k_base) return invalid_data;
    uint32_t length = value(e) + z.take(extra_bits(e));
    uint32_t d = look_up(dist, dist_root, z.bits);
    z.take(code_length(d));
    if (kind(d) != k_base) return invalid_data;
    uint32_t distance = value(d) + z.take(extra_bits(d));
    if (z.cut()) return invalid_data;
    if (distance > z.pos) return bad_distance;
    int64_t stop = z.pos + length;
    for (; z.pos < stop && z.pos < z.cap; z.pos++) z.out[z.pos] = z.out[z.pos - distance];
    z.pos = stop;
    return go_on;
}

int32_t decode_block(inflater_t& z, const uint32_t* lit, const uint32_t* dist) {
    for (;;) {
        int32_t r = go_on;
        if (z.end - z.in >= 8) {
            if (z.cap - z.pos >= out_margin) r = decode_fast<true>(z, lit, dist);
            else if (z.pos >= z.cap) r = decode_fast<false>(z, lit, dist);
            if (r != go_on) return r;
        }
        r = decode_careful(z, lit, dist);
        if (r != go_on) return r;
        if (z.pos > size_limit) return invalid_data;
    }
}

int32_t stored_block(inflater_t& z) {
    z.take(z.count & 7);
    z.refill();
    if (z.count < 32 + 8 * z.overrun) return stored_cut;
    uint32_t len = z.take(16), nlen = z.take(16);
    if (nlen != (~len & 0xFFFF)) return invalid_data;
    const uint8_t* p = z.byte_position();
    if (static_cast<size_t>(z.end - p) < len) return stored_cut;
    if (z.pos < z.cap) std::memcpy(z.out + z.pos, p, static_cast<size_t>(std::min<int64_t>(len, z.cap - z.pos)));
    z.pos += len;
    z.in = p + len;
    z.bits = 0;
    z.count = 0;
    z.overrun = 0;
    return z.pos > size_limit ? invalid_data : block_done;
}

int32_t dynamic_block(inflater_t& z, uint32_t* lit, uint32_t* dist) {
    z.refill();
    uint32_t hlit = z.take(5) + 257, hdist = z.take(5) + 1, hclen = z.take(4) + 4;
    if (hlit > 286 || hdist > 30) return invalid_data;
    uint8_t lens[320] = {};
    for (uint32_t i = 0; i < hclen; i++) {
        z.refill();
        lens[code_length_order[i]] = static_cast<uint8_t>(z.take(3));
    }
    if (z.cut()) return invalid_data;
    uint32_t clen[1 << clen_root];
    if (!build_table(clen, clen_root, lens, 19, clen_payload)) return invalid_data;

    std::memset(lens, 0, sizeof lens);
    for (uint32_t i = 0; i < hlit + hdist;) {
        z.refill();
        uint32_t e = clen[z.bits & ((1u << clen_root) - 1)];
        if (kind(e) == k_bad) return invalid_data;
        z.take(code_length(e));
        uint32_t sym = value(e), repeat, fill = 0;
        if (sym < 16) {
            lens[i++] = static_cast<uint8_t>(sym);
            continue;
        }
        if (sym == 16) {
            if (i == 0) return invalid_data;
            fill = lens[i - 1];
            repeat = 3 + z.take(2);
        } else if (sym == 17) {
            repeat = 3 + z.take(3);
        } else {
            repeat = 11 + z.take(7);
        }
        if (i + repeat > hlit + hdist) return invalid_data;
        while (repeat--) lens[i++] = static_cast<uint8_t>(fill);
    }
    if (z.cut()) return invalid_data;
    // Without a code for the end of the block, the block could never end.
    if (lens[256] == 0) return invalid_data;
    if (!build_table(lit, lit_root, lens, static_cast<int>(hlit), lit_payload)) return invalid_data;
    if (!build_table(dist, dist_root, lens + hlit, static_cast<int>(hdist), dist_payload)) return invalid_data;
    return decode_block(z, lit, dist);
}

}  // namespace

inflate_result_t inflate_raw(uint8_t* out, int64_t capacity, const uint8_t* in, size_t n) {
    if (n > static_cast<size_t>(size_limit)) return {invalid_data, 0, 0};
    inflater_t z{.in = in, .end = in + n, .out = out, .cap = out && capacity > 0 ? capacity : 0};
    uint32_t lit[lit_table_size], dist[dist_table_size];
    int32_t r;
    bool final;
    do {
        z.refill();
        final = z.take(1);
        uint32_t type = z.take(2);
        // A stream that ends before its final block is cut short, whatever the zero bits say.
        if (z.cut()) return {invalid_data, z.pos, n};
        if (type == 0) {
            r = stored_block(z);
        } else if (type == 1) {
            const fixed_tables_t& fixed = fixed_tables();
            r = decode_block(z, fixed.lit, fixed.dist);
        } else if (type == 2) {
            r = dynamic_block(z, lit, dist);
        } else {
            r = bad_block_type;
        }
        if (r == block_done && z.pos > size_limit) r = invalid_data;
        if (r != block_done) return {r, z.pos, n};
    } while (!final);
    size_t consumed = static_cast<size_t>(z.byte_position() - in);
    return {z.pos > z.cap ? too_small : ok, z.pos, consumed};
}

int32_t inflate(uint8_t* out, int32_t* size, const uint8_t* in, size_t n) {
    inflate_result_t r = inflate_raw(out, *size, in, n);
    *size = static_cast<int32_t>(std::min<int64_t>(r.produced, size_limit));
    return r.status;
}

}  // namespace compress
