// A map from 32-bit integers to 32-bit integers in the C heap, for the collector's node
// compaction (old node to new node), with the hash tables' bucket states and walk.
#include <cstring>

#include "runtime/hashtab-internal.h"
#include "runtime/hashtab.h"
#include "runtime/heap.h"

namespace intmap {

using hashtab::detail::deleted;
using hashtab::detail::empty;
using hashtab::detail::next_bucket;
using hashtab::detail::set_state;
using hashtab::detail::state;
using hashtab::detail::used;

namespace {
// Sixteen buckets share a word, two state bits each, and the 0xAA fill makes every bucket read as
// empty. The extra word covers sizes below 16: 4 / 16 + 1 is 1.
uint32_t* new_flags(uint32_t buckets) {
    uint32_t words = buckets / 16 + 1;
    auto* f = static_cast<uint32_t*>(heap::alloc(4 * words));
    std::memset(f, 0xAA, 4 * words);
    return f;
}
}  // namespace

map_t* make(uint32_t size) {
    auto* m = static_cast<map_t*>(heap::alloc(sizeof(map_t)));
    // The bucket count must be a power of two, because probing masks with buckets - 1.
    m->buckets = hashtab::round_pow2(static_cast<uint32_t>((size < 4 ? 4 : size) / 0.77));
    m->limit = static_cast<uint32_t>(m->buckets * 0.77);
    m->flags = new_flags(m->buckets);
    m->entries = static_cast<uint32_t*>(heap::alloc(8 * static_cast<size_t>(m->buckets)));
    return m;
}

// Returns the bucket's index, or -1 when absent. Deleted buckets are stepped over, since the key
// may lie further along the probe path.
int32_t find_slot(map_t* m, uint32_t key) {
    uint32_t mask = m->buckets - 1;
    uint32_t h = hashtab::hash_int(key);
    uint32_t i = h & mask, start = i, step = hashtab::detail::probe_step(h);
    for (;;) {
        uint32_t st = state(m->flags, i);
        if (st == empty) return -1;
        if (st == used && m->entries[2 * i] == key) return static_cast<int32_t>(i);
        i = next_bucket(i, step, mask);
        if (i == start) return -1;
    }
}

// The pointer leads into the entries array, so a later put that resizes leaves it dangling.
uint32_t* get(map_t* m, uint32_t key) {
    int32_t i = find_slot(m, key);
    return i < 0 ? nullptr : &m->entries[2 * i + 1];
}

int resize(map_t* m, uint32_t n) {
    n = hashtab::round_pow2(n);
    if (n < 4) n = 4;
    uint32_t limit = static_cast<uint32_t>(n * 0.77 + 0.5);
    // Too small for the live entries: the table stays as it is, and the result is 0 here too.
    if (m->count >= limit) return 0;
    uint32_t* flags = new_flags(n);
    auto* entries = static_cast<uint32_t*>(heap::alloc(8 * static_cast<size_t>(n)));
    uint32_t mask = n - 1;
    // Keys are already distinct, so reinsertion needs no key comparison, just the first empty
    // bucket.
    for (uint32_t b = 0; b < m->buckets; b++) {
        if (state(m->flags, b) != used) continue;
        uint32_t key = m->entries[2 * b];
        uint32_t h = hashtab::hash_int(key);
        uint32_t i = h & mask, step = hashtab::detail::probe_step(h);
        while (state(flags, i) != empty) i = next_bucket(i, step, mask);
        set_state(flags, i, used);
        entries[2 * i] = key;
        entries[2 * i + 1] = m->entries[2 * b + 1];
    }
    heap::free(m->flags);
    heap::free(m->entries);
    m->flags = flags;
    m->entries = entries;
    m->buckets = n;
    m->limit = limit;
    // Deleted buckets were not carried over, so only live ones count now.
    m->occupied = m->count;
    return 0;
}

void put(map_t* m, uint32_t key, uint32_t value) {
    // Occupied includes deleted buckets. With 16 buckets and limit 12, 5 live entries ask for 15,
    // which rounds back to 16 and just sheds the deleted ones; 8 ask for 17 and get 32.
    if (m->occupied >= m->limit) resize(m, 2 * m->count < m->buckets ? m->buckets - 1 : m->buckets + 1);
    uint32_t mask = m->buckets - 1;
    uint32_t h = hashtab::hash_int(key);
    uint32_t i = h & mask, start = i, step = hashtab::detail::probe_step(h);
    int64_t reuse = -1;
    for (;;) {
        uint32_t st = state(m->flags, i);
        if (st == empty) break;
        if (st == deleted) {
            // Remember the first deleted bucket but keep probing: the key may sit further on, and
            // stopping here would store it twice.
            if (reuse < 0) reuse = i;
        } else if (m->entries[2 * i] == key) {
            m->entries[2 * i + 1] = value;
            return;
        }
        i = next_bucket(i, step, mask);
        if (i == start) break;
    }
    if (reuse >= 0) {
        i = static_cast<uint32_t>(reuse);
    } else {
        // A reused bucket was already counted as occupied; only a fresh one adds to it.
        m->occupied++;
    }
    set_state(m->flags, i, used);
    m->entries[2 * i] = key;
    m->entries[2 * i + 1] = value;
    m->count++;
}

void free(map_t* m) {
    if (!m) return;
    heap::free(m->flags);
    heap::free(m->entries);
    heap::free(m);
}

void delete_(map_t* m, uint32_t key) {
    int32_t i = find_slot(m, key);
    if (i < 0) return;
    // Marking it empty instead would cut the probe path to keys stored beyond it. Occupied stays
    // unchanged for the same reason.
    set_state(m->flags, static_cast<uint32_t>(i), deleted);
    m->count--;
}

void clear(map_t* m) {
    std::memset(m->flags, 0xAA, 4 * (m->buckets / 16 + 1));
    m->count = 0;
    m->occupied = 0;
}

uint32_t* next(map_t* m, uint32_t* entry) {
    // Null starts the walk. An entry at offset 6 is bucket 3, so the search resumes at 4.
    uint32_t b = entry ? static_cast<uint32_t>((entry - m->entries) / 2) + 1 : 0;
    for (; b < m->buckets; b++)
        if (state(m->flags, b) == used) return &m->entries[2 * b];
    return nullptr;
}

}  // namespace intmap
