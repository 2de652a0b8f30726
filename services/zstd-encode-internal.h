// What the parts of the Zstandard encoder share: parameters, the encoder state, the sequence
// store and the bit writer. Only the encoder's own files include this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "services/byte-loads.h"
#include "services/zstd-format.h"

namespace zstd_enc {

constexpr uint32_t block_max = 131072;
constexpr uint32_t opt_span = 4096;  // positions the optimal parser looks ahead at most

enum strategy_t : uint32_t {
    fast = 0, dfast = 1, greedy = 2, lazy = 3, lazy2 = 4, btlazy2 = 5, btopt = 6, btultra = 7,
    btultra2 = 8
};

// One row of the level table, adapted to the input size.
struct params_t {
    uint32_t window_log, chain_log, hash_log, search_log, min_match, strategy, target_length;
    uint32_t hash3_log;   // 3-byte hash table of the optimal parsers; 0 = none
    uint32_t match_min;   // shortest match taken: 3 or 4
    uint32_t hash_bytes;  // bytes hashed: 4 to 7
    uint32_t row_log;     // lazy strategies: log of the entries a row of tags holds; 0 = chains
    bool split;           // the block splitter applies
};

// The row of the table for a level (1-19) and an input size, with the derived limits.
params_t derive_params(uint64_t n, int level);
// The same for a given row (the bench tries rows with it).
params_t derive_from_row(uint64_t n, const uint8_t row[8]);
// One frame of input[0, n) into output, which holds the bound; its size.
size_t compress_frame(uint8_t* output, const uint8_t* input, uint32_t n, const params_t& p);

// A block's sequences: literal length, match length and the offset value as the format codes it
// (1-3 a repeat offset, as shifted when the literal length is 0; d + 3 a new distance d).
struct seq_store_t {
    uint32_t* lit_len;
    uint32_t* match_len;
    uint32_t* off;
    uint32_t count, capacity;
    uint8_t* lits;
    uint32_t lit_count;
};

// Updates the repeat offsets for one sequence with offset value off and literal length ll.
// Returns the distance the sequence uses.
inline uint32_t apply_offset(uint32_t reps[3], uint32_t off, uint32_t ll) {
    uint32_t d;
    if (off > 3) {
        d = off - 3;
        reps[2] = reps[1], reps[1] = reps[0], reps[0] = d;
        return d;
    }
    uint32_t k = off - 1 + (ll == 0);  // 0 rep1, 1 rep2, 2 rep3, 3 rep1 - 1
    if (k == 0) return reps[0];
    d = k == 3 ? reps[0] - 1 : reps[k];
    if (k != 1) reps[2] = reps[1];
    reps[1] = reps[0];
    reps[0] = d;
    return d;
}

// The offset value naming distance d after a literal run of length ll with these repeat offsets.
inline uint32_t offset_value(const uint32_t reps[3], uint32_t d, uint32_t ll) {
    if (ll) {
        if (d == reps[0]) return 1;
        if (d == reps[1]) return 2;
        if (d == reps[2]) return 3;
    } else {
        if (d == reps[1]) return 1;
        if (d == reps[2]) return 2;
        if (d == reps[0] - 1) return 3;
    }
    return d + 3;
}

struct opt_state_t;
struct entropy_t;

// The encoder's state for one call: the input, the match tables and the block being built.
struct ctx_t {
    const uint8_t* src;
    uint32_t n;
    params_t p;
    uint32_t window;     // the largest distance
    uint32_t* hash;      // 2^hash_log positions (1-based; 0 empty)
    uint32_t* chain;     // 2^chain_log: the chain, the short hash (double-fast) or the tree pairs;
                         // with rows of tags, the tags (2^hash_log bytes) and each row's head
    uint32_t* hash3;     // 2^hash3_log, or null
    uint32_t next_fill;  // first position not yet in the chain or tree
    uint32_t reps[3];
    seq_store_t seqs;
    opt_state_t* opt;
    entropy_t* ent;
    uint8_t* scratch;    // trial encodings of the block splitter
    uint32_t scratch_size;
    uint32_t* distances; // the splitter's distance of each sequence
    bool have_stats;     // the optimal parser's statistics are from an earlier block
};

inline uint32_t highbit(uint32_t v) { return 31 - static_cast<uint32_t>(__builtin_clz(v)); }

// Bytes equal from a and b, up to end (the end of b's range; a lies before b).
inline uint32_t count_equal(const uint8_t* a, const uint8_t* b, const uint8_t* end) {
    const uint8_t* start = b;
    while (b + 8 <= end) {
        uint64_t x = unaligned::load64(a) ^ unaligned::load64(b);
        if (x) return static_cast<uint32_t>(b - start) + (__builtin_ctzll(x) >> 3);
        a += 8, b += 8;
    }
    while (b < end && *a == *b) a++, b++;
    return static_cast<uint32_t>(b - start);
}

// The hash of the bytes at p: a 4-byte word and the next `extra` bytes (0-4).
inline uint32_t hash_at(const uint8_t* p, uint32_t extra, uint32_t log) {
    if (extra == 0) return (unaligned::load32(p) * 0x9E3779B1u) >> (32 - log);
    // The 4 + extra bytes moved to the top of a word (the rest shifted out): one multiply.
    uint64_t w = unaligned::load64(p) << (8 * (4 - extra));
    return static_cast<uint32_t>((w * 0x9E3779B185EBCA87ull) >> (64 - log));
}

// The format's length codes: extra bits and baselines of literal-length and match-length codes.
using zstd_format::ll_bits;
using zstd_format::ll_base;
using zstd_format::ml_bits;
using zstd_format::ml_base;
extern const uint8_t ll_code_small[64];
extern const uint8_t ml_code_small[128];

inline uint32_t ll_code(uint32_t ll) { return ll < 64 ? ll_code_small[ll] : highbit(ll) + 19; }
// The code of a match length (3 and more).
inline uint32_t ml_code(uint32_t ml) {
    uint32_t m = ml - 3;
    return m < 128 ? ml_code_small[m] : highbit(m) + 36;
}

// Sequence recording, common to all finders: appends the literals [lit, lit + ll) and the sequence.
inline void record(ctx_t& c, const uint8_t* lit, uint32_t ll, uint32_t ml, uint32_t off,
                   const uint8_t* src_end) {
    seq_store_t& s = c.seqs;
    uint8_t* dst = s.lits + s.lit_count;
    if (lit + ll + 7 <= src_end) {
        for (uint32_t i = 0; i < ll; i += 8) std::memcpy(dst + i, lit + i, 8);
    } else {
        std::memcpy(dst, lit, ll);
    }
    s.lit_count += ll;
    s.lit_len[s.count] = ll;
    s.match_len[s.count] = ml;
    s.off[s.count] = off;
    s.count++;
}

// The literals after the last match of a block.
inline void record_tail(ctx_t& c, const uint8_t* lit, uint32_t ll) {
    std::memcpy(c.seqs.lits + c.seqs.lit_count, lit, ll);
    c.seqs.lit_count += ll;
}

// The same recording for a finder's loop: the literal position and the count in locals, so that
// the literal copies (whose stores may alias any field) do not make them load again; done() puts
// them back. The arrays' starts are loaded at each sequence: three loads, where keeping them
// (and three running pointers) in registers spilled more than that in the finders' loops.
struct seq_sink_t {
    seq_store_t& s;
    uint8_t* lits;
    uint32_t count;
    explicit seq_sink_t(seq_store_t& store)
        : s(store), lits(store.lits + store.lit_count), count(store.count) {}
    void put(const uint8_t* lit, uint32_t n, uint32_t mlen, uint32_t offset, const uint8_t* src_end) {
        if (lit + n + 7 <= src_end) {
            for (uint32_t i = 0; i < n; i += 8) std::memcpy(lits + i, lit + i, 8);
        } else {
            std::memcpy(lits, lit, n);
        }
        lits += n;
        s.lit_len[count] = n, s.match_len[count] = mlen, s.off[count] = offset;
        count++;
    }
    void tail(const uint8_t* lit, uint32_t n) {
        std::memcpy(lits, lit, n);
        lits += n;
    }
    void done() {
        s.lit_count = static_cast<uint32_t>(lits - s.lits);
        s.count = count;
    }
};

// Little-endian bit writer, least significant bit first, flushing whole bytes. The streams that
// the format reads backwards are written forwards like this one and closed by a 1-bit marker.
struct bit_writer_t {
    uint8_t* start;
    uint8_t* pos;
    uint8_t* end;
    uint64_t bits = 0;
    uint32_t count = 0;
    bool overflow = false;

    bit_writer_t(uint8_t* dst, size_t capacity) : start(dst), pos(dst), end(dst + capacity) {}
    // value < 2^n; at most 57 bits between flushes.
    void add(uint64_t value, uint32_t n) { bits |= value << count; count += n; }
    void flush() {
        uint32_t bytes = count >> 3;
        if (pos + 8 <= end) {
            std::memcpy(pos, &bits, 8);
        } else {
            for (uint32_t i = 0; i < bytes; i++) {
                if (pos + i >= end) { overflow = true; break; }
                pos[i] = static_cast<uint8_t>(bits >> (8 * i));
            }
        }
        pos += bytes;
        bits = bytes ? bits >> (8 * bytes) : bits;
        count &= 7;
        if (pos > end) overflow = true;
    }
    // flush() for a caller that has made sure of at least 8 bytes of room past pos.
    void flush_roomy() {
        std::memcpy(pos, &bits, 8);
        pos += count >> 3;
        bits >>= count & ~7u;
        count &= 7;
    }
    // The size written, after the last partial byte; 0 when the stream did not fit.
    size_t finish() {
        flush();
        if (count) {
            if (pos >= end) return 0;
            *pos++ = static_cast<uint8_t>(bits);
            bits = 0, count = 0;
        }
        return overflow ? 0 : static_cast<size_t>(pos - start);
    }
    // Adds the 1-bit end marker and finishes.
    size_t close() { add(1, 1); return finish(); }
    size_t room() const { return pos < end ? static_cast<size_t>(end - pos) : 0; }
};

// Finders: fill c.seqs for the block [start, end) of the input and move the repeat offsets.
void find_fast(ctx_t& c, uint32_t start, uint32_t end);
void find_double_fast(ctx_t& c, uint32_t start, uint32_t end);
void find_lazy(ctx_t& c, uint32_t start, uint32_t end);
void find_optimal(ctx_t& c, uint32_t start, uint32_t end);

// Binary tree over the suffixes (strategies 5-8).
struct match_t {
    uint32_t off;  // offset value (1-3 repeat, d + 3 new)
    uint32_t len;
};
// Inserts position p without collecting; returns how many positions may be skipped (>= 1).
uint32_t tree_insert(ctx_t& c, uint32_t p, uint32_t end);
// Inserts every position from c.next_fill up to p (excluded).
void tree_fill(ctx_t& c, uint32_t p, uint32_t end);
// Inserts p and collects its matches, each longer than all before it and than `best`; returns
// the count written to out (at most 64).
uint32_t tree_matches(ctx_t& c, uint32_t p, uint32_t end, uint32_t best, match_t* out);

// A view of some sequences for the entropy stage; lits holds the literals of exactly these.
struct seq_view_t {
    const uint32_t* lit_len;
    const uint32_t* match_len;
    const uint32_t* off;
    uint32_t count;
    const uint8_t* lits;
    uint32_t lit_count;
};

// Block writing: the block [block, block + size) of the input with the sequences in c.seqs.
// saved_reps are the repeat offsets at the block start (put back for a raw or RLE block).
uint8_t* write_block(ctx_t& c, const uint8_t* block, uint32_t size, bool last, uint8_t* out,
                     const uint32_t saved_reps[3]);
// The same for the sequences of a view, which code exactly the bytes [block, block + size).
uint8_t* write_part(ctx_t& c, const seq_view_t& v, const uint8_t* block, uint32_t size, bool last,
                    uint8_t* out, const uint32_t saved_reps[3]);
uint8_t* split_block(ctx_t& c, const uint8_t* block, uint32_t size, bool last, uint8_t* out,
                     const uint32_t saved_reps[3]);

// The body of a compressed block (literals and sequences sections) within capacity; its size,
// or 0 when it does not fit or would not save anything.
size_t write_body(entropy_t& e, uint8_t* dst, size_t capacity, const seq_view_t& v);

// Bytes of the entropy stage's workspace for a sequence capacity.
size_t entropy_size(uint32_t seq_capacity);
entropy_t* entropy_init(void* memory, uint32_t seq_capacity);

// Sections, exposed for the tests: size written or 0 when it does not fit.
size_t write_literals(entropy_t& e, uint8_t* dst, size_t capacity, const uint8_t* lits,
                      uint32_t count);
size_t write_sequences(entropy_t& e, uint8_t* dst, size_t capacity, const seq_view_t& v);

// FSE: normalized counts summing to 2^log (never -1); the table description; the encoder table.
void fse_normalize(int16_t* norm, const uint32_t* counts, uint32_t max_symbol, uint32_t total,
                   uint32_t log);
uint32_t fse_table_log(uint32_t max_log, uint32_t total, uint32_t max_symbol);
size_t fse_write_description(uint8_t* dst, size_t capacity, const int16_t* norm,
                             uint32_t max_symbol, uint32_t log);

// 8 bytes, so that a symbol's entry is one scaled index away.
struct fse_symbol_t {
    int32_t delta_find_state;
    uint32_t delta_nb_bits;
};
struct fse_ctable_t {
    uint32_t log;
    uint16_t states[1 << 9];
    fse_symbol_t symbols[256];
    uint16_t first_state[256];  // a state of each symbol, to start with
};
void fse_build_ctable(fse_ctable_t& t, const int16_t* norm, uint32_t max_symbol, uint32_t log);

struct fse_state_t {
    uint32_t value;
    const fse_ctable_t* t;
    void init(const fse_ctable_t& table, uint32_t symbol) {
        t = &table;
        value = table.first_state[symbol];
    }
    void encode(bit_writer_t& w, uint32_t symbol) {
        const fse_symbol_t& s = t->symbols[symbol];
        uint32_t nb = (value + s.delta_nb_bits) >> 16;
        w.add(value & ((1u << nb) - 1), nb);
        value = t->states[(value >> nb) + s.delta_find_state];
    }
    void finish(bit_writer_t& w) { w.add(value - (1u << t->log), t->log); }
};

}  // namespace zstd_enc
