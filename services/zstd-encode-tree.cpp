// The binary tree of suffixes (strategies 5-8): the hash table gives each hash's newest position,
// the root of a tree of earlier positions ordered by the suffixes that start there. Each node is
// a pair (smaller, larger) at slot position & mask; the walk keeps the common prefix already
// known on either side, so each comparison resumes where the shorter of the two left off.
#include <algorithm>

#include "services/zstd-encode-internal.h"

namespace zstd_enc {

namespace {

struct walk_t {
    uint32_t* smaller;
    uint32_t* larger;
    uint32_t common_smaller = 0, common_larger = 0;
    uint32_t dummy = 0;
};

// Puts p at the root of its hash's tree, walking at most 2^search_log earlier positions.
// `met(q, len)` hears of each position q and the length its suffix shares with p's, and
// answers true to end the walk there.
template <class Met>
inline void walk_tree(ctx_t& c, uint32_t p, uint32_t end, Met met) {
    const uint8_t* src = c.src;
    const uint8_t* ip = src + p;
    const uint8_t* iend = src + end;
    const uint32_t mask = (1u << (c.p.chain_log - 1)) - 1;
    uint32_t* bt = c.chain;
    uint32_t h = hash_at(ip, c.p.hash_bytes - 4, c.p.hash_log);
    uint32_t idx = c.hash[h];
    const uint32_t pi = p + 1;
    c.hash[h] = pi;
    const uint32_t bt_low = mask >= pi ? 0 : pi - mask;
    const uint32_t window_low = pi > c.window ? pi - c.window : 0;
    walk_t w{bt + 2 * (p & mask), bt + 2 * (p & mask) + 1};
    for (uint32_t left = 1u << c.p.search_log; left && idx > window_low; left--) {
        uint32_t q = idx - 1;
        uint32_t* next = bt + 2 * (q & mask);
        uint32_t len = std::min(w.common_smaller, w.common_larger);
        len += count_equal(src + q + len, ip + len, iend);
        if (met(q, len)) break;
        if (ip + len == iend) break;  // equal up to the end: no order, drop the rest
        if (src[q + len] < ip[len]) {
            *w.smaller = idx;
            w.common_smaller = len;
            if (idx <= bt_low) { w.smaller = &w.dummy; break; }
            w.smaller = next + 1;
            idx = next[1];
        } else {
            *w.larger = idx;
            w.common_larger = len;
            if (idx <= bt_low) { w.larger = &w.dummy; break; }
            w.larger = next;
            idx = next[0];
        }
    }
    *w.smaller = *w.larger = 0;
}

}  // namespace

uint32_t tree_insert(ctx_t& c, uint32_t p, uint32_t end) {
    const uint32_t pi = p + 1;
    uint32_t best = 8, match_end = pi + 9;
    walk_tree(c, p, end, [&](uint32_t q, uint32_t len) {
        uint32_t idx = q + 1;
        if (len > best) {
            best = len;
            if (len > match_end - idx) match_end = idx + len;
        }
        return false;
    });
    uint32_t skip = best > 384 ? std::min(192u, best - 384) : 1;
    if (match_end > pi + 8) skip = std::max(skip, match_end - pi - 8);
    return skip;
}

void tree_fill(ctx_t& c, uint32_t p, uint32_t end) {
    for (uint32_t q = c.next_fill; q < p;) q += tree_insert(c, q, end);
    if (c.next_fill < p) c.next_fill = p;
}

uint32_t tree_matches(ctx_t& c, uint32_t p, uint32_t end, uint32_t best, match_t* out) {
    tree_fill(c, p, end);
    if (p < c.next_fill) return 0;  // already in the tree: inserting again would make a loop
    c.next_fill = p + 1;
    uint32_t count = 0;
    walk_tree(c, p, end, [&](uint32_t q, uint32_t len) {
        if (len <= best) return false;
        best = len;
        out[count++] = {p - q + 3, len};
        return len > 4096;  // long enough: stop, the rest is cut off
    });
    return count;
}

}  // namespace zstd_enc
