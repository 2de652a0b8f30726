// Deflate compressor: hash chains and one lazy matcher for every level, blocks of 16,384 symbols.
#include <cstdlib>
#include <memory>

#include "runtime/throw.h"
#include "services/compress-internal.h"
#include "services/compress.h"
#include "services/deflate-internal.h"

namespace compress {
namespace {

using namespace deflate_coder;

struct level_t {
    uint32_t good, lazy, nice, chain;
};

constexpr level_t levels[10] = {
    {0, 0, 0, 0},        {4, 4, 8, 4},          {4, 5, 16, 8},     {4, 6, 32, 32},
    {4, 4, 16, 16},      {8, 16, 32, 32},       {8, 16, 128, 128}, {8, 32, 128, 256},
    {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

constexpr uint32_t too_far = 4096;  // a match of 3 bytes from further back costs more than it saves
constexpr uint32_t max_match = 258;

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// How many bytes a and b (a before b) share, up to limit; limit bytes from b exist.
inline uint32_t match_length(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t len = 0;
    while (len + 8 <= limit) {
        uint64_t x = load64(a + len) ^ load64(b + len);
        if (x) return len + (static_cast<uint32_t>(__builtin_ctzll(x)) >> 3);
        len += 8;
    }
    while (len < limit && a[len] == b[len]) len++;
    return len;
}

struct matcher_t {
    const uint8_t* in;
    const uint16_t* chain;
    level_t lv;

    // The longest match for position i, starting from the candidate position `candidate`
    // (1-based) and the best length so far; `lookahead` exceeds `best`. Sets *distance when it
    // finds a longer match.
    uint32_t search(uint32_t i, uint32_t candidate, uint32_t best, uint32_t lookahead, uint32_t* distance) const {
        uint32_t budget = best >= lv.good ? lv.chain >> 2 : lv.chain;
        uint32_t target = lv.nice < lookahead ? lv.nice : lookahead;
        const uint8_t* scan = in + i;
        const uint16_t scan_start = load16(scan);
        uint16_t scan_end = load16(scan + best - 1);
        // The walk follows masked positions, so each step waits on one load only; the distance
        // is summed beside it.
        uint32_t back = i + 1 - candidate, at = candidate & window_mask;
        for (;;) {
            const uint8_t* m = scan - back;
            if (load16(m + best - 1) == scan_end && load16(m) == scan_start) {
                uint32_t len = match_length(m, scan, lookahead);
                if (len > best) {
                    best = len;
                    *distance = back;
                    if (len >= target) break;
                    scan_end = load16(scan + best - 1);
                }
            }
            uint32_t next = chain[at];
            back += (at - next) & window_mask;
            if (back >= 32768 || --budget == 0) break;
            at = next;
        }
        return best;
    }
};

struct compressor_t {
    workspace_t& w;
    bit_writer_t& out;
    const uint8_t* in;
    int nsym = 0;
    int64_t block_start = 0, emitted_end = 0;

    void literal(uint32_t at) {
        uint8_t b = in[at];
        w.symbols[nsym++] = b;
        w.freq[b]++;
        emitted_end = at + 1;
    }
    void match(uint32_t at, uint32_t length, uint32_t distance) {
        w.symbols[nsym++] = distance << 8 | (length - 3);
        w.freq[257 + length_code(length - 3)]++;
        w.freq[dist_offset + distance_code(distance)]++;
        emitted_end = int64_t{at} + length;
    }
    void block(bool final) {
        write_block(w, out, {.symbols = nsym, .input = in + block_start, .bytes = emitted_end - block_start, .final = final});
        block_start = emitted_end;
        nsym = 0;
    }
};

void compress_all(workspace_t& w, bit_writer_t& out, const uint8_t* in, uint32_t n, const level_t& lv) {
    int bits = 8;
    while (bits < 15 && (uint32_t{1} << bits) < n) bits++;
    const uint32_t mask = (uint32_t{1} << bits) - 1;
    std::memset(w.head, 0, sizeof(uint32_t) << bits);
    std::memset(w.freq, 0, sizeof w.freq);

    compressor_t c{.w = w, .out = out, .in = in};
    matcher_t finder{.in = in, .chain = w.chain, .lv = lv};
    uint32_t hash = n > 2 ? (uint32_t{in[0]} << 5) ^ in[1] : 0;
    bool pending = false;             // byte i - 1 waits for the outcome at i
    uint32_t pending_len = 2, pending_dist = 0, skip = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t candidate = 0;
        if (i + 3 <= n) {
            hash = ((hash << 5) ^ in[i + 2]) & mask;
            candidate = w.head[hash];
            w.head[hash] = i + 1;
            // The previous position, masked; one 32,767 back stands for none, as no candidate
            // that far back is ever taken.
            uint32_t back = i + 1 - candidate;
            uint32_t link = candidate && back < 32768 ? candidate : i + 2;
            w.chain[(i + 1) & window_mask] = static_cast<uint16_t>(link & window_mask);
        }
        if (skip > 0) {
            skip--;
            continue;
        }
        uint32_t len = 2, dist = 0;
        if (candidate && i + 1 - candidate <= 32767 && pending_len < lv.lazy) {
            uint32_t lookahead = n - i < max_match ? n - i : max_match;
            // A pending match as long as the look-ahead cannot be beaten, and comparing at its
            // length would read past the input.
            if (pending_len < lookahead) {
                len = finder.search(i, candidate, pending_len, lookahead, &dist);
            }
            if (len == 3 && dist > too_far) len = 2;
        }
        if (pending_len >= 3 && len <= pending_len) {
            c.match(i - 1, pending_len, pending_dist);
            skip = pending_len - 2;
            pending = false;
            pending_len = 2;
        } else {
            if (pending) c.literal(i - 1);
            pending = true;
            pending_len = len;
            pending_dist = dist;
        }
        if (c.nsym == block_symbols) c.block(false);
    }
    if (pending) c.literal(n - 1);
    c.block(true);
    out.align();
}

}  // namespace

int64_t deflate_raw(uint8_t* out, int64_t capacity, const uint8_t* in, size_t n, int32_t level) {
    if (level < 1) level = 6;
    if (level > 9) level = 9;
    std::unique_ptr<workspace_t, decltype(&std::free)> w(static_cast<workspace_t*>(std::malloc(sizeof(workspace_t))), &std::free);
    if (!w) rt::fatal(94);
    bit_writer_t writer{.out = out, .cap = out && capacity > 0 ? capacity : 0};
    compress_all(*w, writer, in, static_cast<uint32_t>(n), levels[level]);
    return writer.pos;
}

int32_t deflate(uint8_t* out, int32_t* size, const uint8_t* in, size_t n, int32_t level) {
    if (n > static_cast<size_t>(size_limit)) return invalid_data;
    int64_t need = deflate_raw(out, *size, in, n, level);
    if (need > size_limit) return invalid_data;
    int32_t capacity = *size;
    *size = static_cast<int32_t>(need);
    return need > capacity ? too_small : ok;
}

}  // namespace compress
