// The fast match finders: one table hashed over the min-match bytes (strategy fast), and the
// double-fast one with a long table hashed over 8 bytes beside it (strategy dfast); one candidate
// each per position.
#include "services/zstd-encode-internal.h"

namespace zstd_enc {

namespace {

// hash_at of the bytes in the low end of w.
inline uint32_t hash_word(uint64_t w, uint32_t extra, uint32_t log) {
    if (extra == 0) return (static_cast<uint32_t>(w) * 0x9E3779B1u) >> (32 - log);
    return static_cast<uint32_t>(((w << (8 * (4 - extra))) * 0x9E3779B185EBCA87ull) >> (64 - log));
}

// One body per count of bytes the short hash takes beyond the first four, so that both hashes
// fold into straight code; hl, when not 0, is the table's log (level 1's), so that the hash's
// shift is a constant too. This table holds 0-based positions: an empty entry names position 0,
// a real position whose bytes are compared like any other's, so that one unsigned comparison of
// the distance tests both the window and the order (a distance of 0 wraps around).
template <uint32_t extra, uint32_t hl = 0>
void find_fast_with(ctx_t& c, uint32_t start, uint32_t end) {
    const uint8_t* src = c.src;
    const uint8_t* iend = src + end;
    const uint32_t n = c.n;  // in a local: the literal copies' stores may alias any field
    const uint8_t* src_end = src + n;
    if (end - start < 9) {
        record_tail(c, src + start, end - start);
        return;
    }
    const uint32_t hlog = hl ? hl : c.p.hash_log;
    uint32_t* const t = c.hash;
    const uint32_t window = c.window;
    const uint32_t ilimit = end - 8;  // the block's last 8 bytes never start a match
    // The first repeat offset never exceeds p + 1 (it is 1 at the start; later it is a distance
    // taken or tested before p), so its test at p + 1 needs no bounds test.
    uint32_t rep1 = c.reps[0], rep2 = c.reps[1], rep3 = c.reps[2];
    uint32_t p = start, anchor = start;
    seq_sink_t out(c.seqs);

    while (p < ilimit) {
        // The scan: positions without a match go round this inner loop alone, with few values
        // live. It takes two positions a round, p and p + 1, both hashed from one load of 8
        // bytes, and tests the first repeat offset one byte after each (it always has a literal
        // before it). The step grows by one every 16 bytes without a match (so a position in
        // 1 + d / 32 is seen at a distance d from the last match): incompressible runs pass
        // quickly.
        uint32_t cand;
        bool repeat;
        for (;;) {
            if (__builtin_expect(p + 1 >= ilimit, 0)) goto scanned;
            const uint8_t* ip = src + p;
            uint64_t w = unaligned::load64(ip);
            uint32_t ha = hash_word(w, extra, hlog), hb = hash_word(w >> 8, extra, hlog);
            uint32_t ca = t[ha];
            t[ha] = p;
            uint32_t cb = t[hb];  // after p went in: it may be p
            t[hb] = p + 1;
            if (__builtin_expect(unaligned::load32(ip + 1) == unaligned::load32(ip + 1 - rep1), 0)) {
                repeat = true;
                break;
            }
            if (__builtin_expect(p - ca - 1 < window, 1) &&
                __builtin_expect(unaligned::load32(src + ca) == static_cast<uint32_t>(w), 0)) {
                cand = ca, repeat = false;
                break;
            }
            if (__builtin_expect(unaligned::load32(ip + 2) == unaligned::load32(ip + 2 - rep1), 0)) {
                p++, repeat = true;
                break;
            }
            if (__builtin_expect(p - cb < window, 1) &&
                __builtin_expect(unaligned::load32(src + cb) == static_cast<uint32_t>(w >> 8), 0)) {
                p++, cand = cb, repeat = false;
                break;
            }
            p += ((p - anchor) >> 4) + 2;
        }
        const uint8_t* ip = src + p;
        uint32_t mstart, mlen;
        if (repeat) {
            mstart = p + 1;
            mlen = 4 + count_equal(ip + 5 - rep1, ip + 5, iend);
            out.put(src + anchor, mstart - anchor, mlen, 1, src_end);
        } else {
            uint32_t d = p - cand;
            mstart = p;
            mlen = 4 + count_equal(src + cand + 4, ip + 4, iend);
            while (mstart > anchor && mstart > d && src[mstart - 1] == src[mstart - 1 - d])
                mstart--, mlen++;
            out.put(src + anchor, mstart - anchor, mlen, d + 3, src_end);
            rep3 = rep2, rep2 = rep1, rep1 = d;
        }
        uint32_t mend = mstart + mlen;
        // p + 2 <= mend - 2: both are hashable when the second one is.
        if (uint64_t{mend} - 2 + 8 <= n) {
            t[hash_at(src + p + 2, extra, hlog)] = p + 2;
            t[hash_at(src + mend - 2, extra, hlog)] = mend - 2;
        } else if (uint64_t{p} + 2 + 8 <= n) {
            t[hash_at(src + p + 2, extra, hlog)] = p + 2;
        }
        // No test of the second repeat offset straight after the match: with the scan's two
        // positions a round (each tested with the first repeat offset) it took 3% more
        // instructions for 0.2-0.6% less output.
        p = anchor = mend;
    }
scanned:
    out.tail(src + anchor, end - anchor);
    out.done();
    c.reps[0] = rep1, c.reps[1] = rep2, c.reps[2] = rep3;
}

// long_log and short_log, when not 0, are the logs of the two tables (the rows of levels 2-4 for
// large inputs), so that the hashes' shifts are constants.
template <uint32_t extra, uint32_t long_log = 0, uint32_t short_log = 0>
void find_double_fast_with(ctx_t& c, uint32_t start, uint32_t end) {
    const uint8_t* src = c.src;
    const uint8_t* iend = src + end;
    const uint32_t n = c.n;  // in a local: the literal copies' stores may alias any field
    const uint8_t* src_end = src + n;
    if (end - start < 9) {
        record_tail(c, src + start, end - start);
        return;
    }
    const uint32_t hlog = long_log ? long_log : c.p.hash_log;
    const uint32_t slog = short_log ? short_log : c.p.chain_log;
    uint32_t* const lt = c.hash;
    uint32_t* const st = c.chain;
    const uint32_t window = c.window;
    const uint32_t ilimit = end - 8;  // the block's last 8 bytes never start a match
    // Positions q may be hashed when their 8 bytes lie inside the input.
    auto hashable = [&](uint32_t q) { return uint64_t{q} + 8 <= n; };
    uint32_t rep1 = c.reps[0], rep2 = c.reps[1], rep3 = c.reps[2];
    uint32_t p = start, anchor = start;
    seq_sink_t out(c.seqs);
    uint32_t hl = hash_at(src + p, 4, hlog), hs = hash_at(src + p, extra, slog);
    // As in the fast finder: 0-based positions in both tables (an empty entry names position 0),
    // one comparison for the window and the order, and no bounds test for the first repeat
    // offset.

    while (p < ilimit) {
        // The scan, as in the fast finder: an inner loop of few live values. The next
        // position's hashes are made (and its table slots loaded) while this one is examined;
        // they serve the next round when nothing matches here.
        uint32_t next, hl_next, cl, cs;
        int found;  // 0 the repeat offset, 1 the long table, 2 the short one
        for (;;) {
            next = p + ((p - anchor) >> 8) + 1;
            const uint8_t* at_next = src + (next < ilimit ? next : p);
            hl_next = hash_at(at_next, 4, hlog);
            uint32_t hs_next = hash_at(at_next, extra, slog);
            __builtin_prefetch(lt + hl_next);
            __builtin_prefetch(st + hs_next);
            cl = lt[hl], cs = st[hs];
            lt[hl] = st[hs] = p;
            const uint8_t* ip = src + p;
            // The first repeat offset, one byte on: it always has a literal before it.
            if (__builtin_expect(unaligned::load32(ip + 1) == unaligned::load32(ip + 1 - rep1), 0)) {
                found = 0;
                break;
            }
            if (__builtin_expect(p - cl - 1 < window && unaligned::load64(src + cl) == unaligned::load64(ip), 0)) {
                found = 1;
                break;
            }
            if (__builtin_expect(p - cs - 1 < window && unaligned::load32(src + cs) == unaligned::load32(ip), 0)) {
                found = 2;
                break;
            }
            if (__builtin_expect(next >= ilimit, 0)) goto scanned;
            p = next, hl = hl_next, hs = hs_next;
        }
        const uint8_t* ip = src + p;
        uint32_t mstart, mlen;
        if (found == 0) {
            mstart = p + 1;
            mlen = 4 + count_equal(ip + 5 - rep1, ip + 5, iend);
            out.put(src + anchor, mstart - anchor, mlen, 1, src_end);
        } else {
            uint32_t d;
            if (found == 1) {
                d = p - cl;
                mstart = p;
                mlen = 8 + count_equal(src + cl + 8, ip + 8, iend);
            } else {
                uint32_t hl1 = next == p + 1 && next < ilimit ? hl_next : hash_at(ip + 1, 4, hlog);
                uint32_t cl1 = lt[hl1];
                lt[hl1] = p + 1;
                if (p - cl1 < window && unaligned::load64(src + cl1) == unaligned::load64(ip + 1)) {
                    d = p + 1 - cl1;
                    mstart = p + 1;
                    mlen = 8 + count_equal(src + cl1 + 8, ip + 9, iend);
                } else {
                    d = p - cs;
                    mstart = p;
                    mlen = 4 + count_equal(src + cs + 4, ip + 4, iend);
                }
            }
            while (mstart > anchor && mstart > d && src[mstart - 1] == src[mstart - 1 - d])
                mstart--, mlen++;
            out.put(src + anchor, mstart - anchor, mlen, d + 3, src_end);
            rep3 = rep2, rep2 = rep1, rep1 = d;
        }
        uint32_t mend = mstart + mlen;
        // p + 2 <= mend - 2 (every match ends 4 or more bytes past p): all are hashable when the
        // last one is. Both tables take the match's last two positions: output 0.3-1% smaller
        // for 4% more instructions.
        bool all = hashable(mend - 1);
        if (all || hashable(p + 2))
            lt[hash_at(src + p + 2, 4, hlog)] = st[hash_at(src + p + 2, extra, slog)] = p + 2;
        if (all || hashable(mend - 2)) {
            lt[hash_at(src + mend - 2, 4, hlog)] = mend - 2;
            st[hash_at(src + mend - 2, extra, slog)] = mend - 2;
        }
        if (all) {
            lt[hash_at(src + mend - 1, 4, hlog)] = mend - 1;
            st[hash_at(src + mend - 1, extra, slog)] = mend - 1;
        }
        p = anchor = mend;
        // The second repeat offset straight after the match: no literals, so its code is 1. It
        // never exceeds p (it starts at 4, every match ends at 4 or more, and later it is a
        // distance taken before), so it needs no bounds test.
        while (p < ilimit && unaligned::load32(src + p) == unaligned::load32(src + p - rep2)) {
            mlen = 4 + count_equal(src + p + 4 - rep2, src + p + 4, iend);
            out.put(src + p, 0, mlen, 1, src_end);
            uint32_t t = rep1;
            rep1 = rep2, rep2 = t;
            lt[hash_at(src + p, 4, hlog)] = st[hash_at(src + p, extra, slog)] = p;
            p = anchor = p + mlen;
        }
        if (p < ilimit) hl = hash_at(src + p, 4, hlog), hs = hash_at(src + p, extra, slog);
    }
scanned:
    out.tail(src + anchor, end - anchor);
    out.done();
    c.reps[0] = rep1, c.reps[1] = rep2, c.reps[2] = rep3;
}

}  // namespace

void find_fast(ctx_t& c, uint32_t start, uint32_t end) {
    switch (c.p.hash_bytes) {
        case 4: return find_fast_with<0>(c, start, end);
        case 5: return find_fast_with<1>(c, start, end);
        case 6: return c.p.hash_log == 14 ? find_fast_with<2, 14>(c, start, end)
                                          : find_fast_with<2>(c, start, end);
        default: return find_fast_with<3>(c, start, end);
    }
}

void find_double_fast(ctx_t& c, uint32_t start, uint32_t end) {
    switch (c.p.hash_bytes) {
        case 4: return find_double_fast_with<0>(c, start, end);
        case 5:
            if (c.p.hash_log == 17 && c.p.chain_log == 16) return find_double_fast_with<1, 17, 16>(c, start, end);
            if (c.p.hash_log == 18 && c.p.chain_log == 18) return find_double_fast_with<1, 18, 18>(c, start, end);
            return find_double_fast_with<1>(c, start, end);
        case 6:
            if (c.p.hash_log == 16 && c.p.chain_log == 15) return find_double_fast_with<2, 16, 15>(c, start, end);
            return find_double_fast_with<2>(c, start, end);
        default: return find_double_fast_with<3>(c, start, end);
    }
}

}  // namespace zstd_enc
