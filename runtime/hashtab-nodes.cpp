// Tables keyed by series identity (kinds 3 and 4): entries of their own, one per series node.
#include <cstring>

#include "runtime/collector.h"
#include "runtime/hashtab-internal.h"
#include "runtime/hashtab.h"
#include "runtime/throw.h"

namespace hashtab {

using namespace detail;

namespace {

cell_t* entry_at(const table_t* r, uint32_t offset) {
    return reinterpret_cast<cell_t*>(alloc::buffer_of(r->keys)->data() + offset);
}

bool live(const cell_t* e) { return e->header == type::unset; }

// Walks to the node's bucket: returns it, or -1 with *free the bucket to take (a deleted one met
// on the way, else the empty one that ended the walk; -1 after a full turn).
[[gnu::always_inline]] inline int64_t find_bucket(const table_t* r, node_t key, int64_t* free) {
    uint32_t mask = r->buckets - 1;
    uint32_t h = hash_int(key);
    uint32_t i = h & mask, start = i, step = 0;  // the step is made at the first collision
    const uint32_t* f = states(r);
    const uint32_t* s = words(r->slots);
    *free = -1;
    for (;;) {
        uint32_t st = state(f, i);
        if (st == empty) {
            if (*free < 0) *free = i;
            return -1;
        }
        if (st == deleted) {
            if (*free < 0) *free = i;
        } else if (entry_at(r, s[i])->w1 == key) {
            return i;
        }
        if (!step) step = probe_step(h);
        i = next_bucket(i, step, mask);
        if (i == start) return -1;
    }
}

}  // namespace

cell_t* put_node(node_t t, node_t key) {
    refresh(t);
    table_t* r = record(t);
    if (r->occupied >= r->limit) {
        rebuild_nodes(t, 2 * r->count < r->buckets ? r->buckets - 1 : r->buckets + 1);
        r = record(t);
    }
    int64_t free;
    int64_t b = find_bucket(r, key, &free);
    uint32_t size = r->positions;
    cell_t* e;
    if (b >= 0) {
        e = entry_at(r, words(r->slots)[b]);
    } else {
        if (free < 0) rt::unreachable();  // cannot happen: the limit keeps empty buckets
        uint32_t* f = states(r);
        bool was_empty = state(f, static_cast<uint32_t>(free)) == empty;
        alloc::series_buffer_t* eb = alloc::buffer_of(r->keys);
        uint32_t offset = eb->tail;
        alloc::series_tail_bytes(eb, size);  // may move the entry block
        r = record(t);
        set_state(states(r), static_cast<uint32_t>(free), used);
        words(r->slots)[free] = offset;
        r->count++;
        if (was_empty) r->occupied++;
        e = entry_at(r, offset);
    }
    for (uint32_t i = 0; i < size / 16; i++) e[i] = cell::unset();
    e->w1 = key;
    return e + 1;
}

cell_t* get_node(node_t t, node_t key) {
    refresh(t);
    table_t* r = record(t);
    int64_t free;
    int64_t b = find_bucket(r, key, &free);
    return b < 0 ? nullptr : entry_at(r, words(r->slots)[b]) + 1;
}

cell_t* delete_node(node_t t, node_t key) {
    refresh(t);
    table_t* r = record(t);
    int64_t free;
    int64_t b = find_bucket(r, key, &free);
    if (b < 0) return nullptr;
    uint32_t offset = words(r->slots)[b];
    cell_t* e = entry_at(r, offset);
    set_state(states(r), static_cast<uint32_t>(b), deleted);
    r->count--;
    e->header = 0;
    // The last entry leaves no hole: a series released and another bound in its place (an
    // owner's field set again and again) keeps the entry block from growing until the next
    // rehash. The cells stay readable for the caller until the next put.
    alloc::series_buffer_t* eb = alloc::buffer_of(r->keys);
    if (offset + r->positions == eb->tail) eb->tail = offset;
    return e + 1;
}

void rehash_nodes(node_t t) {
    table_t* r = record(t);
    std::memset(states(r), 0xAA, 4 * state_words(r->buckets));
    r->count = 0;
    r->occupied = 0;
    alloc::series_buffer_t* eb = alloc::buffer_of(r->keys);
    // The live entries move down over the holes that deleted ones left, so a table whose
    // entries come and go keeps its size.
    uint32_t to = 0;
    for (uint32_t off = 0; off + r->positions <= eb->tail; off += r->positions) {
        if (!live(entry_at(r, off))) continue;
        if (to != off) std::memmove(eb->data() + to, eb->data() + off, r->positions);
        to += r->positions;
    }
    eb->tail = to;
    for (uint32_t off = 0; off + r->positions <= eb->tail; off += r->positions) {
        cell_t* e = entry_at(r, off);
        int64_t free;
        if (find_bucket(r, e->w1, &free) >= 0 || free < 0) continue;
        set_state(states(r), static_cast<uint32_t>(free), used);
        words(r->slots)[free] = off;
        r->count++;
        r->occupied++;
    }
    r->stamp = static_cast<uint32_t>(collector::collections() + 1);
}

void rebuild_nodes(node_t t, uint32_t n) {
    table_t* r = record(t);
    uint32_t size = r->positions;
    n = round_pow2(n);
    if (n < 4) n = 4;
    if (n * 0.77 < r->count + 1) n = round_pow2(static_cast<uint32_t>((r->count + 1) / 0.77) + 1);
    // A fresh table; the live entries are copied over compactly.
    node_t old_keys = r->keys;
    collector::held_node hold_old(old_keys);
    node_t flags, slots;
    new_buckets(n, &flags, &slots);
    collector::held_node hold_f(flags), hold_s(slots);
    node_t keys = alloc::alloc_cells((record(t)->count + 1) * (size / 16));
    alloc::buffer_of(keys)->tail = 0;
    r = record(t);
    r->flags = flags;
    r->slots = slots;
    r->keys = keys;
    r->buckets = n;
    r->limit = static_cast<uint32_t>(0.5 + 0.77 * n);
    r->count = 0;
    r->occupied = 0;
    r->stamp = static_cast<uint32_t>(collector::collections() + 1);
    for (uint32_t off = 0; off + size <= alloc::buffer_of(old_keys)->tail; off += size) {
        cell_t* e = reinterpret_cast<cell_t*>(alloc::buffer_of(old_keys)->data() + off);
        if (!live(e)) continue;
        cell_t* v = put_node(t, e->w1);
        e = reinterpret_cast<cell_t*>(alloc::buffer_of(old_keys)->data() + off);  // after the allocation
        std::memcpy(v, e + 1, size - 16);
    }
}

void sweep(node_t t) {
    table_t* r = record(t);
    if (r->kind < kind_identity) return;
    alloc::series_buffer_t* eb = alloc::buffer_of(r->keys);
    auto dead = [](node_t n) { return !n || !collector::marked_q(n); };
    for (uint32_t off = 0; off + r->positions <= eb->tail; off += r->positions) {
        cell_t* e = entry_at(r, off);
        if (!live(e)) continue;
        bool gone = dead(e->w1);
        if (!gone && r->kind == kind_ownership && r->positions >= 48) gone = dead(e[2].w1);
        if (gone) {
            // As delete_node, without its refresh: the collector is running.
            int64_t free;
            int64_t bucket = find_bucket(r, e->w1, &free);
            if (bucket >= 0) {
                set_state(states(r), static_cast<uint32_t>(bucket), deleted);
                r->count--;
            }
            std::memset(e, 0, r->positions);
        }
    }
}

}  // namespace hashtab
