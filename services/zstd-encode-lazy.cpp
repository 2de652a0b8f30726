// The lazy match finder: greedy, lazy and lazy2 over hash chains or rows of tags, and lazy2 over
// the binary tree. Before taking a match it looks one or two positions further for a better one,
// weighing length against the cost of the offset.
#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services/zstd-encode-internal.h"

namespace zstd_enc {

namespace {

// Any count of extra hashed bytes, read from the parameters.
constexpr uint32_t any_extra = 8;

// rl: the rows' log (4 or 5), or 0 for chains and the tree. ex: the bytes hashed beyond four
// (the row levels take 1), or any_extra. Constants let the shifts of the hashes and of the row
// positions fold into the code.
template <uint32_t rl, uint32_t ex>
struct finder_t {
    ctx_t& c;
    const uint8_t* src;
    uint32_t end;
    uint32_t extra, hlog, cmask;
    bool tree;
    // Rows of tags: row r holds 2^rl recent positions in c.hash[r << rl ...] with a
    // byte of their hash each in tags (same index), newest at heads[r], older ones after it
    // (wrapping). A search reads one row of tags and touches the data only on equal tags.
    uint8_t* tags = nullptr;
    uint8_t* heads = nullptr;
    match_t found[(1u << 9) + 1];

    // The row and tag of position q: the hash's top bits pick the row, its low byte is the tag.
    uint32_t ext() const { return ex == any_extra ? extra : ex; }
    uint32_t row_hash(uint32_t q) const { return hash_at(src + q, ext(), hlog - rl + 8); }

    // Row hashes of the 8 positions before hashed_to, by position modulo 8: made (and their rows
    // loaded) a few positions before they are inserted or searched, so that the misses overlap
    // with the work on the positions before them. Positions only grow.
    uint32_t hashed[8];
    uint32_t hashed_to = 0;

    // Hashes up to q + 8 (or the last hashable position), from `to` on; the new `to`.
    uint32_t hash_ahead(uint32_t q, uint32_t to) {
        if (to < q) to = q;
        for (uint32_t stop = std::min(q + 8, c.n - 7); to < stop; to++) {
            uint32_t h = row_hash(to), r = h >> 8;
            hashed[to & 7] = h;
            __builtin_prefetch(heads + r);
            __builtin_prefetch(tags + (r << rl));
            __builtin_prefetch(c.hash + (r << rl));
        }
        return to;
    }

    // Inserts the positions from c.next_fill up to p (excluded): each goes to the head of its
    // row, a step before the newest. All in locals: the byte stores of tags and heads may alias
    // any member, which would be loaded again after each.
    __attribute__((always_inline)) void fill_rows(uint32_t p) {
        uint32_t q = c.next_fill;
        if (q >= p) return;
        const uint8_t* const s = src;
        uint8_t* const tg = tags;
        uint8_t* const hd = heads;
        uint32_t* const slots = c.hash;
        uint32_t* const ring = hashed;
        const uint32_t mask = (1u << rl) - 1, bits = hlog - rl + 8;
        const uint32_t last = c.n - 7;
        uint32_t to = hashed_to;
        if (to < q) to = q;
        auto hash_one = [&](uint32_t x) {
            uint32_t h = hash_at(s + x, ext(), bits), r = h >> 8;
            ring[x & 7] = h;
            __builtin_prefetch(hd + r);
            __builtin_prefetch(tg + (r << rl));
            __builtin_prefetch(slots + (r << rl));
        };
        auto insert = [&](uint32_t x) {
            uint32_t h = ring[x & 7], r = h >> 8;
            uint32_t head = (hd[r] - 1u) & mask;
            uint32_t at = (r << rl) + head;
            slots[at] = x + 1;
            tg[at] = static_cast<uint8_t>(h);
            hd[r] = static_cast<uint8_t>(head);
        };
        for (uint32_t stop = std::min(q + 8, last); to < stop; to++) hash_one(to);
        // While q + 8 is hashable, `to` stays at q + 8: one insertion and one hash a position
        // (q's ring entry is free for q + 8 once q is in), with no bounds loop.
        if (to == q + 8) {
            uint32_t steady = std::min(p, last - 8);
            for (; q < steady; q++) {
                insert(q);
                hash_one(q + 8);
            }
            to = q + 8;
        }
        for (; q < p; q++) {
            for (uint32_t stop = std::min(q + 8, last); to < stop; to++) hash_one(to);
            insert(q);
        }
        hashed_to = to;
        c.next_fill = p;
    }

    // Bit i set when entry i of the row at `row` (2^rl entries) carries tag t.
    static uint32_t tag_mask(const uint8_t* row, uint8_t t) {
#if defined(__SSE2__)
        __m128i want = _mm_set1_epi8(static_cast<char>(t));
        uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(row)), want)));
        if constexpr (rl == 5)
            m |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                     _mm_load_si128(reinterpret_cast<const __m128i*>(row + 16)), want)))
                 << 16;
        return m;
#else
        uint32_t m = 0;
        for (uint32_t i = 0; i < (1u << rl); i++) m |= uint32_t{row[i] == t} << i;
        return m;
#endif
    }

    void fill_chain(uint32_t p) {
        for (uint32_t q = c.next_fill; q < p; q++) {
            // Buckets a few positions on load while these are linked in.
            if (q + 4 < p) __builtin_prefetch(c.hash + hash_at(src + q + 4, ext(), hlog));
            uint32_t h = hash_at(src + q, ext(), hlog);
            c.chain[q & cmask] = c.hash[h];
            c.hash[h] = q + 1;
        }
        if (c.next_fill < p) c.next_fill = p;
    }

    // The best match at p of at least 4 bytes; its length (0 when none) and distance.
    uint32_t search(uint32_t p, uint32_t& dist) {
        if constexpr (rl != 0) {
            return c.p.search_log < rl ? search_row<true>(p, dist) : search_row<false>(p, dist);
        } else {
            return tree ? search_tree(p, dist) : search_chain(p, dist);
        }
    }

    // With or without a cap below the row's size on the candidates compared.
    template <bool capped>
    __attribute__((always_inline)) uint32_t search_row(uint32_t p, uint32_t& dist) {
        fill_rows(p);
        const uint8_t* ip = src + p;
        const uint8_t* iend = src + end;
        uint32_t lowest = p > c.window ? p - c.window : 0;
        hashed_to = hash_ahead(p, hashed_to);
        uint32_t h = hashed[p & 7];
        constexpr uint32_t size = 1u << rl;
        uint32_t r = h >> 8;
        uint32_t head = heads[r];
        uint32_t m = tag_mask(tags + (r << rl), static_cast<uint8_t>(h));
        // Newest first: the entries from the head on, then those before it.
        if constexpr (rl == 5) m = std::rotr(m, static_cast<int>(head));
        else m = ((m << size | m) >> head) & ((1u << size) - 1);
        const uint32_t* slots = c.hash + (r << rl);
        const uint8_t* const s = src;  // locals: a store to dist may alias any member
        uint32_t best = 3, best_dist = 0;
        [[maybe_unused]] uint32_t left = 1u << c.p.search_log;
        const uint32_t first = unaligned::load32(ip);
        uint8_t next_byte = ip[best];  // a longer match must agree here
        while (m) {
            uint32_t idx = slots[(head + static_cast<uint32_t>(__builtin_ctz(m))) & (size - 1)];
            m &= m - 1;
            if (idx <= lowest) break;  // empty or out of the window (1-based), and older ones too
            const uint8_t* cand = s + idx - 1;
            if (cand[best] == next_byte && unaligned::load32(cand) == first) {
                uint32_t len = 4 + count_equal(cand + 4, ip + 4, iend);
                if (len > best) {
                    best = len, best_dist = static_cast<uint32_t>(ip - cand);
                    if (ip + len == iend) break;
                    next_byte = ip[best];
                }
            }
            if constexpr (capped)
                if (--left == 0) break;
        }
        if (best >= 4) dist = best_dist;
        return best >= 4 ? best : 0;
    }

    uint32_t search_chain(uint32_t p, uint32_t& dist) {
        fill_chain(p);
        const uint8_t* ip = src + p;
        const uint8_t* iend = src + end;
        uint32_t lowest = p > c.window ? p - c.window : 0;
        uint32_t chain_low = p > cmask ? p - cmask : 0;
        uint32_t best = 3;
        // The next position's bucket loads while this one's chain is walked.
        if (p + 1 + 8 <= end) __builtin_prefetch(c.hash + hash_at(ip + 1, ext(), hlog));
        uint32_t idx = c.hash[hash_at(ip, ext(), hlog)];
        for (uint32_t left = 1u << c.p.search_log; left && idx; left--) {
            uint32_t q = idx - 1;
            if (q < lowest) break;
            // The next link loads while this candidate is compared: two misses at once.
            uint32_t next = q >= chain_low ? c.chain[q & cmask] : 0;
            if (src[q + best] == ip[best] && unaligned::load32(src + q) == unaligned::load32(ip)) {
                uint32_t len = 4 + count_equal(src + q + 4, ip + 4, iend);
                if (len > best) {
                    best = len, dist = p - q;
                    if (ip + len == iend) break;
                }
            }
            if (q < chain_low) break;
            idx = next;
        }
        return best >= 4 ? best : 0;
    }

    uint32_t search_tree(uint32_t p, uint32_t& dist) {
        uint32_t n = tree_matches(c, p, end, 3, found);
        uint32_t best = 0, best_code = 0;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t d = found[i].off - 3, len = found[i].len;
            if (!best || 4 * (static_cast<int>(len) - static_cast<int>(best)) >
                             static_cast<int>(highbit(d + 1)) - static_cast<int>(highbit(best_code))) {
                best = len, best_code = found[i].off;
            }
        }
        if (best) dist = best_code - 3;
        return best;
    }

    uint32_t repeat_at(uint32_t p, uint32_t rep) const {
        if (p < rep || unaligned::load32(src + p) != unaligned::load32(src + p - rep)) return 0;
        return 4 + count_equal(src + p + 4 - rep, src + p + 4, src + end);
    }
};

template <uint32_t rl, uint32_t ex>
void find_lazy_with(ctx_t& c, uint32_t start, uint32_t end) {
    const uint8_t* src = c.src;
    const uint8_t* src_end = src + c.n;
    if (end - start < 9) {
        record_tail(c, src + start, end - start);
        return;
    }
    const uint32_t depth = c.p.strategy == greedy ? 0 : c.p.strategy == lazy ? 1 : 2;
    finder_t<rl, ex> f{c, src, end, c.p.hash_bytes - 4, c.p.hash_log, (1u << c.p.chain_log) - 1,
                       c.p.strategy == btlazy2, nullptr, nullptr, {}, {}, 0};
    if constexpr (rl != 0) {
        f.tags = reinterpret_cast<uint8_t*>(c.chain);
        f.heads = f.tags + (size_t{1} << c.p.hash_log);
    }
    const uint32_t ilimit = end - 8;
    uint32_t* reps = c.reps;
    uint32_t p = start, anchor = start;

    while (p < ilimit) {
        uint32_t mlen = 0, off = 0, mstart = p;
        if (uint32_t l = f.repeat_at(p + 1, reps[0])) {
            mlen = l, off = 1, mstart = p + 1;
        }
        if (!(mlen && depth == 0)) {
            uint32_t d = 0;
            uint32_t l = f.search(p, d);
            if (l > mlen) mlen = l, off = d + 3, mstart = p;
            if (mlen < 4) {
                uint32_t step = ((p - anchor) >> 8) + 1;
                p += step;
                if (step > 8) c.next_fill = p;  // the skipped positions stay out
                continue;
            }
            // Look ahead: a later start wins when its length outweighs its dearer offset.
            for (uint32_t q = p; depth >= 1 && q + 1 < ilimit;) {
                q++;
                int gain_now = 3 * static_cast<int>(mlen) - static_cast<int>(highbit(off)) + 1;
                if (uint32_t l2 = f.repeat_at(q, reps[0]); l2 >= 4 && 3 * static_cast<int>(l2) > gain_now)
                    mlen = l2, off = 1, mstart = q;
                uint32_t d2 = 0;
                if (uint32_t l2 = f.search(q, d2); l2 >= 4 &&
                    4 * static_cast<int>(l2) - static_cast<int>(highbit(d2 + 3)) >
                        4 * static_cast<int>(mlen) - static_cast<int>(highbit(off)) + 4) {
                    mlen = l2, off = d2 + 3, mstart = q;
                    continue;
                }
                if (depth == 2 && q + 1 < ilimit) {
                    q++;
                    int gain2 = 4 * static_cast<int>(mlen) - static_cast<int>(highbit(off));
                    if (uint32_t l3 = f.repeat_at(q, reps[0]); l3 >= 4 && 4 * static_cast<int>(l3) > gain2 + 1)
                        mlen = l3, off = 1, mstart = q;
                    gain2 = 4 * static_cast<int>(mlen) - static_cast<int>(highbit(off));
                    uint32_t d3 = 0;
                    if (uint32_t l3 = f.search(q, d3); l3 >= 4 &&
                        4 * static_cast<int>(l3) - static_cast<int>(highbit(d3 + 3)) > gain2 + 7) {
                        mlen = l3, off = d3 + 3, mstart = q;
                        continue;
                    }
                }
                break;
            }
        }
        if (off > 3) {
            uint32_t d = off - 3;
            while (mstart > anchor && mstart > d && src[mstart - 1] == src[mstart - 1 - d])
                mstart--, mlen++;
        }
        record(c, src + anchor, mstart - anchor, mlen, off, src_end);
        apply_offset(reps, off, mstart - anchor);
        p = anchor = mstart + mlen;
        while (p < ilimit) {
            uint32_t l = f.repeat_at(p, reps[1]);
            if (!l) break;
            record(c, src + p, 0, l, 1, src_end);
            apply_offset(reps, 1, 0);
            p = anchor = p + l;
        }
    }
    record_tail(c, src + anchor, end - anchor);
}

}  // namespace

void find_lazy(ctx_t& c, uint32_t start, uint32_t end) {
    bool one = c.p.hash_bytes == 5;
    if (c.p.row_log == 5)
        return one ? find_lazy_with<5, 1>(c, start, end) : find_lazy_with<5, any_extra>(c, start, end);
    if (c.p.row_log == 4)
        return one ? find_lazy_with<4, 1>(c, start, end) : find_lazy_with<4, any_extra>(c, start, end);
    find_lazy_with<0, any_extra>(c, start, end);
}

}  // namespace zstd_enc
