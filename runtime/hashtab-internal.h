// Shared by the hash table's source files: bucket states and record access.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/hashtab.h"

namespace hashtab {
const uint32_t* upper_latin1();  // code points 0-255 in upper case, as hashes and keys fold them

// A string's characters from its index as they are stored (units of 1, 2 or 4 bytes), read
// inline: every text key lookup reads two or three of them.
struct text_ref_t {
    const uint8_t* p;
    uint32_t unit, n;
};
[[gnu::always_inline]] inline text_ref_t text_ref(const cell_t* str) {
    alloc::series_buffer_t* b = alloc::buffer_of(str->w2);
    uint32_t u = b->unit();
    uint64_t offset = static_cast<uint64_t>(b->head) + static_cast<uint64_t>(str->w1) * u;
    if (offset > b->tail) offset = b->tail;
    return {b->data() + offset, u, static_cast<uint32_t>(b->tail - offset) >> (u >> 1)};
}

inline uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
// One 4-byte step of MurmurHash3 x86_32.
inline uint32_t block_step(uint32_t h, uint32_t k) {
    k *= 0xCC9E2D51u;
    k = rotl(k, 15);
    k *= 0x1B873593u;
    h ^= k;
    h = rotl(h, 13);
    return h * 5 + 0xE6546B64u;
}
// a-z to A-Z in the four ASCII bytes of k, all at once (no byte of k may be 0x80 or above).
inline uint32_t upper4_ascii(uint32_t k) {
    uint32_t lower = (k + 0x1F1F1F1Fu) & ~(k + 0x05050505u) & 0x80808080u;
    return k - (lower >> 2);
}
// hash_text's slower cases (hashtab-hash.cpp).
uint32_t hash_bytes_from(uint32_t h, const uint8_t* p, uint32_t i, uint32_t chars, bool case_sensitive);
uint32_t hash_wide(const uint8_t* p, uint32_t unit, uint32_t chars, bool case_sensitive);

// hash_string of the text located, inline: a map's lookup of a text key hashes it in place.
//
// The hash of a text is defined on its characters' code points, folded to upper case unless
// case-sensitive, so that one text hashes alike in every unit: taken in groups of four from the
// first (the last group may be shorter), a group whose code points are all below 256 is one
// step on their bytes packed low first, any other group one step per code point.
[[gnu::always_inline]] inline uint32_t hash_text(text_ref_t text, bool case_sensitive) {
    const uint32_t chars = text.n;
    const uint8_t* p = text.p;
    if (text.unit != 1) return hash_wide(p, text.unit, chars, case_sensitive);
    // Bytes never exceed 255: packed four at a time (the first byte lowest), ASCII folded at
    // once; from the first group with a byte above ASCII on, the table folds.
    uint32_t h = seed;
    uint32_t i = 0;
    for (; i + 4 <= chars; i += 4) {
        uint32_t k;
        std::memcpy(&k, p + i, 4);
        if (!case_sensitive) {
            if (k & 0x80808080u) break;
            k = upper4_ascii(k);
        }
        h = block_step(h, k);
    }
    if (i + 4 <= chars) {
        h = hash_bytes_from(h, p, i, chars, case_sensitive);
    } else if (i < chars) {
        uint32_t k = 0;
        switch (chars - i) {
            case 3: k = static_cast<uint32_t>(p[i + 2]) << 16; [[fallthrough]];
            case 2: k |= static_cast<uint32_t>(p[i + 1]) << 8; [[fallthrough]];
            default: k |= p[i];
        }
        if (case_sensitive) h = block_step(h, k);
        else if ((k & 0x80808080u) == 0) h = block_step(h, upper4_ascii(k));
        else h = hash_bytes_from(h, p, i, chars, false);
    }
    h ^= 4 * chars;
    return hash_int(h);
}
}  // namespace hashtab

namespace hashtab::detail {

constexpr uint32_t used = 0, deleted = 1, empty = 2;

inline uint32_t* words(node_t n) { return reinterpret_cast<uint32_t*>(alloc::buffer_of(n)->data()); }
// A table's buckets are one buffer, which the record's slots and flags fields both name: a
// 32-bit slot per bucket, then the buckets' 2-bit states (one series instead of two halves the
// overhead of the many small tables that maps and contexts have).
//
// A map's buckets keep each key's full hash beside its slot (slot, hash: one cache line a
// probe): a lookup passes over a bucket of another hash without reading its key, which is a
// cache miss or two in a large table (the key cell, its series' node and buffer), and growth
// reads no key. A symbol or a node compares no slower than its hash: hash! tables and the
// others keep the plain walk. The hashes come with the map's first key other than an integer, or
// with its growth to hashed_buckets if later (a map of integers keeps buckets of the plain size);
// a buckets buffer has them when it is large enough. `shift` is 1 for buckets with hashes:
// bucket i's slot is word i << shift, its hash the word after.
//
// A smaller map keeps none: its walk is short and its keys likely in the cache, and a loaded JSON
// document is hundreds of thousands of such maps, for which the hashes cost 32 bytes each and a
// second buckets series, made at the first text key (bench/README.md, "JSON and CSV").
constexpr uint32_t hashed_buckets = 16;
inline uint32_t state_words(uint32_t buckets) { return (buckets + 15) / 16; }
inline bool hashed_kind(uint32_t kind) { return kind == kind_map; }
// Whether a table's buckets buffer b has the hashes: a map's, large enough for them.
inline bool hashes_in(const table_t* r, const alloc::series_buffer_t* b) {
    return hashed_kind(r->kind) && static_cast<uint64_t>(b->size) >= 4ull * (2 * r->buckets + state_words(r->buckets));
}
inline bool has_hashes(const table_t* r) { return hashes_in(r, alloc::buffer_of(r->flags)); }
inline uint32_t shift_of(const table_t* r) { return has_hashes(r) ? 1 : 0; }
// A table's bucket words, their shift and the states, from one look at the buffer.
struct bucket_words_t {
    uint32_t* w;
    uint32_t shift;
    uint32_t* states;
};
inline bucket_words_t bucket_words(const table_t* r) {
    alloc::series_buffer_t* b = alloc::buffer_of(r->flags);
    uint32_t* w = reinterpret_cast<uint32_t*>(b->data());
    const uint32_t shift = hashes_in(r, b) ? 1 : 0;
    return {w, shift, w + (r->buckets << shift)};
}
inline uint32_t* states(node_t n, uint32_t buckets, uint32_t shift = 0) { return words(n) + (buckets << shift); }
inline uint32_t* states(const table_t* r) { return states(r->flags, r->buckets, shift_of(r)); }
inline uint32_t state(const uint32_t* f, uint32_t i) { return (f[i >> 4] >> ((i & 15) * 2)) & 3; }
inline void set_state(uint32_t* f, uint32_t i, uint32_t s) {
    uint32_t sh = (i & 15) * 2;
    f[i >> 4] = (f[i >> 4] & ~(3u << sh)) | (s << sh);
}
// Double hashing: the walk starts at h & mask and moves by an odd step taken from all the bits
// of h, so it visits every bucket once before it comes back to its start, and keys that share a
// first bucket (integers equal in their low bits) take different walks.
inline uint32_t probe_step(uint32_t h) { return hash_int(h ^ 0x9E3779B9u) | 1; }
inline uint32_t next_bucket(uint32_t b, uint32_t step, uint32_t mask) { return (b + step) & mask; }

// A new buckets buffer for n buckets: slots (and hashes) zero, states all empty, and with
// `hashed` a hash beside each slot; flags and slots both name it.
may_allocate void new_buckets(uint32_t n, node_t* flags, node_t* slots, bool hashed = false);
uint32_t key_count(const table_t* r);  // cells in the key block (kinds 0-2)

}  // namespace hashtab::detail
