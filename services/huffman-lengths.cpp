// Minimum-redundancy code lengths, limited to a maximum length.
#include "services/huffman-lengths.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace huffman {
namespace {

// Moffat and Katajainen's in-place method: a holds the n >= 2 frequencies in ascending order and
// receives the code lengths, the longest first.
void minimum_redundancy(uint32_t* a, int n) {
    // Phase 1: build the tree bottom-up; internal nodes overwrite the leaves already consumed,
    // each keeping its weight until it is itself consumed, then its parent's index.
    a[0] += a[1];
    int root = 0, leaf = 2;
    for (int next = 1; next < n - 1; next++) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] += a[leaf++];
        }
    }
    // Phase 2: parent indices become depths of the internal nodes.
    a[n - 2] = 0;
    for (int next = n - 3; next >= 0; next--) a[next] = a[a[next]] + 1;
    // Phase 3: depths of the internal nodes become depths of the leaves.
    int avail = 1, used = 0, next = n - 1;
    root = n - 2;
    for (uint32_t depth = 0; avail > 0; depth++) {
        while (root >= 0 && a[root] == depth) {
            used++;
            root--;
        }
        while (avail > used) {
            a[next--] = depth;
            avail--;
        }
        avail = 2 * used;
        used = 0;
    }
}

}  // namespace

void build_lengths(const uint32_t* freq, int count, int limit, uint8_t* lengths) {
    assert(count >= 2 && count <= max_symbols && limit >= 1 && limit <= 15);
    std::memset(lengths, 0, static_cast<size_t>(count));

    // The used symbols by ascending frequency, equal ones in symbol order: sorted as keys of the
    // frequency above the symbol (an insertion sort took 200,000 instructions over 256 symbols,
    // once per Zstandard block).
    uint16_t order[max_symbols];
    uint32_t weight[max_symbols];
    uint64_t keys[max_symbols];
    int n = 0;
    for (int s = 0; s < count; s++)
        if (freq[s]) keys[n++] = uint64_t{freq[s]} << 16 | static_cast<uint32_t>(s);
    std::sort(keys, keys + n);
    for (int i = 0; i < n; i++) {
        weight[i] = static_cast<uint32_t>(keys[i] >> 16);
        order[i] = static_cast<uint16_t>(keys[i]);
    }

    if (n < 2) {
        // One code of one bit is not decodable by every reader: pair the symbol with another.
        lengths[0] = 1;
        lengths[1] = 1;
        if (n == 1 && order[0] > 1) {
            lengths[1] = 0;
            lengths[order[0]] = 1;
        }
        return;
    }
    assert(n <= (1 << limit));

    minimum_redundancy(weight, n);

    // Count the codes of each length, clipping at the limit, then repair the Kraft sum: each step
    // drops one code of the longest length and splits the deepest shorter leaf into two.
    uint32_t per_length[16] = {};
    for (int i = 0; i < n; i++) per_length[weight[i] > static_cast<uint32_t>(limit) ? limit : weight[i]]++;
    uint64_t kraft = 0;
    for (int k = 1; k <= limit; k++) kraft += static_cast<uint64_t>(per_length[k]) << (limit - k);
    for (; kraft > (uint64_t{1} << limit); kraft--) {
        per_length[limit]--;
        int k = limit - 1;
        while (per_length[k] == 0) k--;
        per_length[k]--;
        per_length[k + 1] += 2;
    }

    // The shortest lengths go to the most frequent symbols, at the end of the sorted list.
    int i = n - 1;
    for (int k = 1; k <= limit; k++)
        for (uint32_t c = per_length[k]; c > 0; c--) lengths[order[i--]] = static_cast<uint8_t>(k);
}

}  // namespace huffman
