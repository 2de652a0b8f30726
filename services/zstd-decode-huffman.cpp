// Huffman-coded literals: the tree description (direct or FSE-compressed weights) and the
// decoding of one stream or four.
#include "services/zstd-decode-internal.h"

namespace zstd_decode {

namespace {

// FSE-compressed weights: two states over one stream, taking turns. When an update runs past
// the stream's start, the other state's symbol is the last one.
bool read_fse_weights(workspace_t& ws, const uint8_t* src, size_t n, uint32_t& count) {
    uint32_t log, max_symbol;
    size_t used = read_fse_counts(ws, src, n, 6, 255, log, max_symbol);
    if (used == 0 || !build_fse_table(ws, ws.weight_table, log, max_symbol)) return false;
    bits_t b;
    if (!b.init(src + used, n - used)) return false;
    const fse_entry_t* t = ws.weight_table;
    uint32_t state[2];
    state[0] = b.read(log);
    state[1] = b.read(log);
    b.reload();
    count = 0;
    for (int turn = 0;; turn ^= 1) {
        if (count > huffman_weights_max - 2) return false;
        const fse_entry_t& e = t[state[turn]];
        ws.weights[count++] = e.symbol;
        state[turn] = e.next + b.read(e.nb_bits);
        b.reload();
        if (b.remaining() < 0) {
            ws.weights[count++] = t[state[turn ^ 1]].symbol;
            return true;
        }
    }
}

// One stream's literals from dst to end, one symbol per refill.
inline void decode_tail(bits_t& b, const huffman_entry_t* table, uint32_t log, uint8_t* dst,
                        const uint8_t* end) {
    while (dst < end) {
        b.reload();
        const huffman_entry_t& e = table[b.peek(log)];
        *dst++ = e.symbol;
        b.skip(e.length);
    }
}

}  // namespace

size_t read_huffman_tree(workspace_t& ws, const uint8_t* src, size_t n) {
    if (n < 1) return 0;
    uint32_t header = src[0], count;
    size_t used;
    if (header < 128) {
        used = 1 + static_cast<size_t>(header);
        if (header == 0 || used > n || !read_fse_weights(ws, src + 1, header, count)) return 0;
    } else {
        count = header - 127;
        used = 1 + (count + 1) / 2;
        if (used > n) return 0;
        for (uint32_t i = 0; i < count; i++) {
            uint8_t b = src[1 + i / 2];
            ws.weights[i] = i & 1 ? b & 15 : b >> 4;
        }
    }
    uint32_t rank[huffman_log_max + 1] = {};
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t w = ws.weights[i];
        if (w > huffman_log_max) return 0;
        rank[w]++;
        if (w) total += 1u << (w - 1);
    }
    if (total == 0) return 0;
    uint32_t log = high_bit(total) + 1;
    if (log > huffman_log_max) return 0;
    // The last symbol's weight completes the code to a power of two.
    uint32_t rest = (1u << log) - total;
    if (rest & (rest - 1)) return 0;
    uint32_t last = high_bit(rest) + 1;
    ws.weights[count] = static_cast<uint8_t>(last);
    rank[last]++;
    // A complete code has an even number of longest codes, at least two.
    if (rank[1] < 2 || (rank[1] & 1)) return 0;
    // Longest codes first, by symbol within one length: each symbol of weight w covers
    // 2^(w-1) cells of the table indexed by the next log bits. The symbols are sorted by
    // weight first, so that each weight's cells go in a loop of a fixed length (four cells to
    // a store from weight 3 on), not one whose length changes from symbol to symbol.
    uint32_t first[huffman_log_max + 2];
    first[1] = 0;
    for (uint32_t w = 1; w <= huffman_log_max; w++) first[w + 1] = first[w] + rank[w];
    uint8_t sorted[huffman_weights_max + 1];
    uint32_t next[huffman_log_max + 1];
    for (uint32_t w = 1; w <= huffman_log_max; w++) next[w] = first[w];
    for (uint32_t s = 0; s <= count; s++) {
        uint32_t w = ws.weights[s];
        if (w) sorted[next[w]++] = static_cast<uint8_t>(s);
    }
    huffman_entry_t* cell = ws.huffman;
    for (uint32_t w = 1; w <= log; w++) {
        const uint8_t length = static_cast<uint8_t>(log + 1 - w);
        const uint32_t cells = 1u << (w - 1);
        for (uint32_t i = first[w]; i < first[w + 1]; i++) {
            huffman_entry_t e{sorted[i], length};
            if (cells >= 4) {
                uint16_t half;
                std::memcpy(&half, &e, 2);
                uint64_t four = half * uint64_t{0x0001000100010001};
                for (uint32_t k = 0; k < cells; k += 4) std::memcpy(cell + k, &four, 8);
            } else {
                cell[0] = e;
                if (cells == 2) cell[1] = e;
            }
            cell += cells;
        }
    }
    ws.huffman_log = static_cast<int>(log);
    return used;
}

bool decode_huffman_1(const workspace_t& ws, const uint8_t* src, size_t n, uint8_t* dst,
                      size_t count) {
    bits_t b;
    if (!b.init(src, n)) return refuse_false(strict_t::stream_end);
    const huffman_entry_t* t = ws.huffman;
    uint32_t log = static_cast<uint32_t>(ws.huffman_log), shift = 64 - log;
    uint8_t* end = dst + count;
    // Four codes of at most 12 bits fit in the 57 bits a refill guarantees.
    while (end - dst >= 4 && b.fast()) {
        b.reload_fast();
        for (int i = 0; i < 4; i++) {
            const huffman_entry_t& e = t[b.c >> shift];
            *dst++ = e.symbol;
            b.skip(e.length);
        }
    }
    decode_tail(b, t, log, dst, end);
    return b.remaining() == 0 || refuse_false(strict_t::stream_end);
}

namespace {

struct jump_table_t {
    size_t sizes[4];
};

bool read_jump_table(const uint8_t* src, size_t n, jump_table_t& j) {
    if (n < 10) return false;
    j.sizes[0] = load16(src);
    j.sizes[1] = load16(src + 2);
    j.sizes[2] = load16(src + 4);
    size_t first3 = 6 + j.sizes[0] + j.sizes[1] + j.sizes[2];
    if (first3 >= n) return false;
    j.sizes[3] = n - first3;
    return true;
}

}  // namespace

bool check_huffman_4(const uint8_t* src, size_t n) {
    jump_table_t j;
    if (!read_jump_table(src, n, j)) return false;
    const uint8_t* p = src + 6;
    for (size_t k = 0; k < 4; p += j.sizes[k++]) {
        bits_t b;
        if (!b.init(p, j.sizes[k])) return refuse_false(strict_t::stream_end);
    }
    return true;
}

namespace {

// The four streams' common run while every stream has 8 bytes behind its window and the
// shortest (fourth) segment a round to go. Each stream is two registers: its container, whose
// lowest set bit marks how far it has been read (the bit set at each refill below the window's
// data, shifted up with it; a refill leaves at least 56 bits of data above it and the mark's
// place is never reached before the next), and its position. So no count is kept per code, and
// the four streams, the output and the table stay in registers. The table's log is a constant
// here: the index is a shift by an immediate, and a round takes as many codes from each stream
// as a refill covers.
struct marked_t {
    uint64_t c;
    uintptr_t ip;
    // From a stream fresh from init(): consumed < 8.
    explicit marked_t(const bits_t& b)
        : c(b.c | uint64_t{1} << b.consumed),
          ip(reinterpret_cast<uintptr_t>(b.start) + static_cast<uintptr_t>(b.pos)) {}
    void to(bits_t& b) const {
        b.c = c & (c - 1);
        b.consumed = static_cast<uint32_t>(__builtin_ctzll(c));
        b.pos = static_cast<ptrdiff_t>(ip - reinterpret_cast<uintptr_t>(b.start));
    }
    [[gnu::always_inline]] void refill() {
        uint32_t used = static_cast<uint32_t>(__builtin_ctzll(c));
        ip -= used >> 3;
        c = (load64(reinterpret_cast<const uint8_t*>(ip)) | 1) << (used & 7);
    }
    template <uint32_t Log>
    [[gnu::always_inline]] void decode(const huffman_entry_t* t, uint8_t* out) {
        const huffman_entry_t* e = t + (c >> (64 - Log));
        *out = e->symbol;
        c <<= e->length;
    }
};

template <uint32_t Log>
void decode_4_fast(const huffman_entry_t* t, bits_t* b, uint8_t*& d0, size_t segment,
                   const uint8_t* end3) {
    constexpr int per_refill = 56 / Log < 8 ? 56 / Log : 8;
    uint8_t* d = d0;
    // A round may start at d while the fourth segment has per_refill codes to go.
    const uintptr_t last = reinterpret_cast<uintptr_t>(end3) - 3 * segment - per_refill;
    if (reinterpret_cast<uintptr_t>(d) > last || !b[0].fast() || !b[1].fast() || !b[2].fast() ||
        !b[3].fast())
        return;
    marked_t s0(b[0]), s1(b[1]), s2(b[2]), s3(b[3]);
    const uintptr_t limit0 = reinterpret_cast<uintptr_t>(b[0].start) + 8,
                    limit1 = reinterpret_cast<uintptr_t>(b[1].start) + 8,
                    limit2 = reinterpret_cast<uintptr_t>(b[2].start) + 8,
                    limit3 = reinterpret_cast<uintptr_t>(b[3].start) + 8;
    const size_t to3 = 3 * segment;
    do {
        s0.refill();
        s1.refill();
        s2.refill();
        s3.refill();
#pragma GCC unroll 8
        for (int i = 0; i < per_refill; i++) {
            s0.decode<Log>(t, d + i);
            s1.decode<Log>(t, d + segment + i);
            s2.decode<Log>(t, d + 2 * segment + i);
            s3.decode<Log>(t, d + to3 + i);
        }
        d += per_refill;
    } while (reinterpret_cast<uintptr_t>(d) <= last && s0.ip >= limit0 && s1.ip >= limit1 &&
             s2.ip >= limit2 && s3.ip >= limit3);
    s0.to(b[0]);
    s1.to(b[1]);
    s2.to(b[2]);
    s3.to(b[3]);
    d0 = d;
}

using fast_4_t = void (*)(const huffman_entry_t*, bits_t*, uint8_t*&, size_t, const uint8_t*);
constexpr fast_4_t fast_4[huffman_log_max + 1] = {
    nullptr,           decode_4_fast<1>,  decode_4_fast<2>, decode_4_fast<3>, decode_4_fast<4>,
    decode_4_fast<5>,  decode_4_fast<6>,  decode_4_fast<7>, decode_4_fast<8>, decode_4_fast<9>,
    decode_4_fast<10>, decode_4_fast<11>, decode_4_fast<12>};

}  // namespace

bool decode_huffman_4(const workspace_t& ws, const uint8_t* src, size_t n, uint8_t* dst,
                      size_t count) {
    jump_table_t j;
    if (!read_jump_table(src, n, j)) return false;
    const uint8_t* p = src + 6;
    bits_t b[4];
    for (int k = 0; k < 4; p += j.sizes[k++])
        if (!b[k].init(p, j.sizes[k])) return refuse_false(strict_t::stream_end);
    const huffman_entry_t* t = ws.huffman;
    uint32_t log = static_cast<uint32_t>(ws.huffman_log);
    size_t segment = (count + 3) / 4;
    uint8_t* end = dst + count;
    uint8_t* d = dst;
    fast_4[log](t, b, d, segment, end);
    size_t done = static_cast<size_t>(d - dst);
    for (int k = 0; k < 4; k++) {
        uint8_t* from = dst + static_cast<size_t>(k) * segment;
        decode_tail(b[k], t, log, from + done, k == 3 ? end : from + segment);
    }
    bool exact = b[0].remaining() == 0 && b[1].remaining() == 0 && b[2].remaining() == 0 &&
                 b[3].remaining() == 0;
    return exact || refuse_false(strict_t::stream_end);
}

}  // namespace zstd_decode
