// The hash tables of hash!, map!, the symbol table and context word tables (kinds 0-2).
#include "runtime/hashtab.h"
#include "runtime/throw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/actions.h"
#include "runtime/casefold.h"
#include "runtime/collector.h"
#include "runtime/hashtab-internal.h"
#include "runtime/unicode.h"

namespace hashtab {

using namespace detail;

namespace detail {

void new_buckets(uint32_t n, node_t* flags, node_t* slots, bool hashed) {
    const uint32_t shift = hashed ? 1 : 0;
    node_t b = alloc::alloc_bytes(4 * ((n << shift) + state_words(n)));
    std::memset(words(b), 0, 4 * (n << shift));
    std::memset(states(b, n, shift), 0xAA, 4 * state_words(n));
    *flags = *slots = b;
}

uint32_t key_count(const table_t* r) { return alloc::buffer_of(r->keys)->tail / 16; }

}  // namespace detail

namespace {

cell_t* key_at(const table_t* r, uint32_t p) { return alloc::buffer_of(r->keys)->cells() + p; }

// The last map lookup that found a text key (select, then put, of one word asks twice): the
// table, the key cell asked with (its series and index), the mode and the position found. While
// the table's buckets and key block stay as they were, a text's walk ends at the same key as any
// text equal to it under the mode, so a lookup with the same cell takes that position once the
// key there compares equal to the one asked (the text may have changed; a freed series' node
// may name another one). Whatever changes the buckets or the key block forgets it; a
// collection ends it (the nodes it frees are handed out again, a table's among them).
struct last_lookup_t {
    node_t table;
    uint32_t key_series, key_index;
    int mode;
    uint32_t position;
    uint64_t collections;
};
last_lookup_t last_lookup{};
inline void forget_lookup() { last_lookup.table = 0; }

// n bytes alike: a key is a few bytes, compared in words where a call to memcmp would cost more
// than the comparison (the last word overlaps the one before it rather than go byte by byte).
[[gnu::always_inline]] inline bool same_bytes(const uint8_t* p, const uint8_t* q, size_t n) {
    uint64_t a, b;
    if (n >= 8) {
        for (size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, q + i, 8);
            if (a != b) return false;
        }
        std::memcpy(&a, p + n - 8, 8);
        std::memcpy(&b, q + n - 8, 8);
        return a == b;
    }
    uint32_t c, d;
    if (n >= 4) {
        std::memcpy(&c, p, 4);
        std::memcpy(&d, q, 4);
        if (c != d) return false;
        std::memcpy(&c, p + n - 4, 4);
        std::memcpy(&d, q + n - 4, 4);
        return c == d;
    }
    for (size_t i = 0; i < n; i++)
        if (p[i] != q[i]) return false;
    return true;
}

// Texts of equal length but other units, or folding case.
[[gnu::noinline]] bool same_units(text_ref_t x, text_ref_t y, bool exact) {
    uint32_t ua = x.unit, ub = y.unit, na = x.n;
    const uint8_t* p = x.p;
    const uint8_t* q = y.p;
    if (ua == 1 && ub == 1) {
        const uint32_t* up = upper_latin1();
        for (uint32_t i = 0; i < na; i++)
            if (p[i] != q[i] && up[p[i]] != up[q[i]]) return false;
        return true;
    }
    for (uint32_t i = 0; i < na; i++, p += ua, q += ub) {
        int32_t x = unicode::read_unit(p, ua), y = unicode::read_unit(q, ub);
        if (x != y && (exact || casefold::change_case(x, true) != casefold::change_case(y, true))) return false;
    }
    return true;
}

// A string equal to a text located already (folding case unless exact), read unit by unit where
// it is stored: the text keys of maps are compared here without going through the string
// comparison. Inline where the map's walk compares; same_text is the call.
[[gnu::always_inline]] inline bool same_text_at(const cell_t* a, const text_ref_t& y, bool exact) {
    const text_ref_t x = text_ref(a);
    if (x.n != y.n) return false;
    if (x.unit == y.unit && exact) return same_bytes(x.p, y.p, static_cast<size_t>(x.n) * x.unit);
    return same_units(x, y, exact);
}
[[gnu::noinline]] bool same_text(const cell_t* a, text_ref_t y, bool exact) { return same_text_at(a, y, exact); }

// hash_value without the type's dispatch for the commonest keys.
inline uint32_t key_hash(const cell_t* key, uint32_t type) {
    if (type == type::string) return hash_string(key, false);
    if (type == type::integer) return hash_integer(key);
    return hash_value(key, false);
}

inline bool same_key(const cell_t* a, const cell_t* b, int mode) {
    uint32_t t = cell::type_of(a);
    if (t != cell::type_of(b)) return false;
    if (t == type::integer) return a->w2 == b->w2;  // equal under every mode; skips the dispatch
    if (t == type::string && (mode == cmp::equal || mode == cmp::strict_equal))
        return same_text(a, text_ref(b), mode == cmp::strict_equal);
    return actions::compare_value(const_cast<cell_t*>(a), const_cast<cell_t*>(b), mode) == 0;
}

// The duplicate store of a hash!: a byte series of list nodes; each list a byte series of
// 32-bit key positions. A slot of -c names list c (1-based).
uint32_t list_length(node_t l) { return alloc::buffer_of(l)->tail / 4; }
uint32_t* list_items(node_t l) { return words(l); }
node_t list_of(const table_t* r, int32_t slot) { return words(r->chains)[-slot - 1]; }

may_allocate void append_word(node_t n, uint32_t v) {
    uint8_t* p = alloc::series_tail_bytes(alloc::buffer_of(n), 4);
    std::memcpy(p, &v, 4);
}

// The key at the head of a used bucket (its first position for a duplicate list).
uint32_t first_position(const table_t* r, int32_t slot) {
    return slot >= 0 ? static_cast<uint32_t>(slot) : list_items(list_of(r, slot))[0];
}

constexpr uint32_t no_position = 0xFFFFFFFF;  // a key in no bucket (read back as -1)

may_allocate void set_position(node_t t, uint32_t p, uint32_t value) {
    table_t* r = record(t);
    alloc::series_buffer_t* b = alloc::buffer_of(r->positions);
    if (static_cast<uint64_t>(p) * 4 + 4 > static_cast<uint64_t>(b->size)) {
        uint32_t old = static_cast<uint32_t>(b->size);
        b = alloc::expand_series_filled(b, 8 * (p + 1), 0xFF);
        (void)old;
        r = record(t);
    }
    reinterpret_cast<uint32_t*>(b->data())[p] = value;
    if (b->tail < 4 * (p + 1)) b->tail = 4 * (p + 1);
}

int32_t get_position(const table_t* r, uint32_t p) {
    alloc::series_buffer_t* b = alloc::buffer_of(r->positions);
    if (static_cast<uint64_t>(p) * 4 + 4 > static_cast<uint64_t>(b->size)) return -1;
    return static_cast<int32_t>(reinterpret_cast<uint32_t*>(b->data())[p]);
}

// Releases key position p from its bucket (hash!).
void release_position(node_t t, uint32_t p) {
    table_t* r = record(t);
    int32_t bucket_plus = get_position(r, p);
    if (bucket_plus <= 0) return;
    uint32_t i = static_cast<uint32_t>(bucket_plus - 1);
    uint32_t* f = states(r);
    int32_t* s = reinterpret_cast<int32_t*>(words(r->slots));
    if (state(f, i) != used) return;
    if (s[i] < 0) {
        node_t l = list_of(r, s[i]);
        uint32_t* items = list_items(l);
        uint32_t n = list_length(l);
        for (uint32_t j = 0; j < n; j++) {
            if (items[j] == p) {
                std::memmove(items + j, items + j + 1, 4 * (n - j - 1));
                alloc::buffer_of(l)->tail -= 4;
                n--;
                break;
            }
        }
        if (n == 0) {
            set_state(f, i, deleted);
            r->count--;
        }
    } else if (static_cast<uint32_t>(s[i]) == p) {
        set_state(f, i, deleted);
        r->count--;
    }
    reinterpret_cast<uint32_t*>(alloc::buffer_of(r->positions)->data())[p] = no_position;
}

void empty_all(node_t t) {
    forget_lookup();
    table_t* r = record(t);
    std::memset(states(r), 0xAA, 4 * state_words(r->buckets));
    r->count = 0;
    r->occupied = 0;
    if (r->kind == kind_hash) {
        alloc::series_buffer_t* p = alloc::buffer_of(r->positions);
        std::memset(p->data(), 0xFF, static_cast<size_t>(p->size));
        alloc::buffer_of(r->chains)->tail = 0;
    }
}

}  // namespace

node_t make(uint32_t size, cell_t* block, uint32_t kind, int extra) {
    forget_lookup();
    node_t t = alloc::alloc_bytes_filled(44, 0);
    collector::held_node hold_t(t);
    alloc::buffer_of(t)->tail = 44;
    if (kind == kind_symbols) {
        if (extra == 2 && block) return copy_from(block, t);
        if (size >= 4000) size *= 2;
    }
    if (size < 4) size = 4;
    uint32_t buckets = round_pow2(static_cast<uint32_t>(size / 0.77));
    // A context's word table starts without buckets (datatypes/symbol-tables.cpp searches its
    // first words in order); `chains` keeps the bucket count they will start from.
    bool lazy = kind == kind_symbols && !block;
    node_t flags = 0, slots = 0;
    if (!lazy) new_buckets(buckets, &flags, &slots);
    collector::held_node hold_f(flags), hold_s(slots);
    node_t positions = 0, chains = 0, keys = 0;
    if (kind == kind_hash) {
        positions = alloc::alloc_bytes_filled(4 * size, 0xFF);
        collector::held_node hold_p(positions);
        chains = alloc::alloc_bytes(16);
        alloc::buffer_of(chains)->tail = 0;
    }
    collector::held_node hold_p(positions), hold_c(chains);
    if (kind >= kind_identity || !block) {
        uint32_t per = kind >= kind_identity ? static_cast<uint32_t>(extra + 1) : 1;
        keys = alloc::alloc_cells(size * per);
        alloc::buffer_of(keys)->tail = 0;
    } else {
        keys = block->w2;
    }
    // From here the table is whole enough to be marked through a value that names it.
    collector::held_cell holder(cell::map(keys, t));
    table_t* r = record(t);
    r->kind = kind;
    if (kind >= kind_identity) {
        r->positions = static_cast<uint32_t>(extra + 1) * 16;
        r->stamp = static_cast<uint32_t>(collector::collections() + 1);
    } else {
        r->positions = positions;
    }
    r->chains = lazy ? buckets : chains;
    r->flags = flags;
    r->slots = slots;
    r->keys = keys;
    r->buckets = buckets;
    r->limit = static_cast<uint32_t>(buckets * 0.77);
    alloc::set_buffer_flags(t, alloc::flag_table);  // whole: a holder of t now keeps it all
    if (block && kind < kind_identity) put_all(t, block->w1, kind == kind_map ? 2 : 1);
    return t;
}

node_t copy_from(cell_t* ctx_cell, node_t t) {
    node_t from = ctx_cell->w1;
    collector::held_cell hold_from(cell::map(0, from));
    std::memcpy(record(t), record(from), sizeof(table_t));
    collector::held_cell hold(cell::map(0, t));
    node_t keys = alloc::copy_series(alloc::buffer_of(record(from)->keys));
    record(t)->keys = keys;
    if (record(from)->slots) {
        node_t buckets = alloc::copy_series(alloc::buffer_of(record(from)->slots));
        record(t)->slots = record(t)->flags = buckets;
    }
    alloc::set_buffer_flags(t, alloc::flag_table);
    return t;
}

node_t copy(node_t t, node_t new_keys) {
    collector::held_node hold(t), hold_k(new_keys);
    node_t c = alloc::alloc_bytes_filled(44, 0);
    collector::held_node hold_c(c);
    alloc::buffer_of(c)->tail = 44;
    std::memcpy(record(c), record(t), sizeof(table_t));
    collector::held_cell hold_copy(cell::map(0, c));
    record(c)->keys = new_keys;
    node_t n = record(t)->slots ? alloc::copy_series(alloc::buffer_of(record(t)->slots)) : 0;
    record(c)->slots = record(c)->flags = n;
    if (record(t)->kind == kind_hash) {
        n = alloc::copy_series(alloc::buffer_of(record(t)->positions));
        record(c)->positions = n;
        n = alloc::copy_series(alloc::buffer_of(record(t)->chains));
        record(c)->chains = n;
        uint32_t lists = alloc::buffer_of(n)->tail / 4;
        for (uint32_t i = 0; i < lists; i++) {
            node_t l = alloc::copy_series(alloc::buffer_of(words(record(c)->chains)[i]));
            words(record(c)->chains)[i] = l;
        }
    }
    alloc::set_buffer_flags(c, alloc::flag_table);
    return c;
}

void put_all(node_t t, uint32_t head, uint32_t step) {
    collector::held_node hold(t);
    forget_lookup();
    if (record(t)->kind == kind_map) {
        for (uint32_t i = head; i < key_count(record(t));) {
            table_t* r = record(t);
            cell_t* key = key_at(r, i);
            // Every word kind is stored as a set-word!, so that a: and 'a name one key.
            uint32_t kt = cell::type_of(key);
            if (kt == type::word || kt == type::lit_word || kt == type::get_word) cell::set_type(key, type::set_word);
            cell_t* found = get(t, key, {.mode = cmp::strict_equal});
            if (found && found != key) {
                alloc::series_buffer_t* b = alloc::buffer_of(r->keys);
                if (i + 1 < key_count(r)) copy_cell(key + 1, found + 1);
                cell_t* cells = b->cells();
                uint32_t n = key_count(r);
                uint32_t cut = i + 2 <= n ? 2 : n - i;
                std::memmove(cells + i, cells + i + cut, 16 * (n - i - cut));
                b->tail -= 16 * cut;
                continue;  // the walk stays in place
            }
            int report;
            put_key(t, key, &report);
            i += step;
        }
        return;
    }
    for (uint32_t i = head; i < key_count(record(t)); i += step) {
        int report;
        put_key(t, key_at(record(t), i), &report);
        if (report == 2) return;
    }
}

void put(node_t t, cell_t* key, const uint32_t* hash) {
    int report;
    put_key(t, key, &report, hash);
}

cell_t* put_key(node_t t, cell_t* key, int* report, const uint32_t* hash) {
    *report = 0;
    table_t* r = record(t);
    uint32_t p = static_cast<uint32_t>(key - alloc::buffer_of(r->keys)->cells());
    if (r->occupied >= r->limit) {
        uint32_t n = (2 * r->count < r->buckets && r->kind != kind_map) ? r->buckets - 1 : r->buckets + 1;
        if (r->kind == kind_hash) {
            rehash(t, std::max(n, key_count(r)));
            *report = 2;
            return key_at(record(t), p);
        }
        resize(t, n, hashed_kind(r->kind) && !cell::is(key, type::integer));
        r = record(t);
        key = key_at(r, p);  // the resize allocated: the key block may have moved
    }
    // A map's first key other than an integer brings the buckets' hashes (every key's from then
    // on), once the map has hashed_buckets buckets (resize brings them when it grows that large).
    const bool hashed = hashed_kind(r->kind) && !cell::is(key, type::integer);
    if (hashed && r->buckets >= hashed_buckets && !has_hashes(r)) {
        resize(t, r->buckets, true);
        r = record(t);
        key = key_at(r, p);
    }
    if (r->kind == kind_hash && r->stamp == 0 && reference_type_q(key))
        r->stamp = static_cast<uint32_t>(collector::collections() + 1);
    uint32_t mask = r->buckets - 1;
    uint32_t h = hash ? *hash : key_hash(key, cell::type_of(key));
    uint32_t i = h & mask, start = i, step = probe_step(h);
    int64_t deleted_seen = -1;
    bool full_turn = false;
    // Bucket i's slot is s[i << sh], its hash (a map's) the word after it; hash! tables have sh 0.
    const bucket_words_t bw = bucket_words(r);
    uint32_t* f = bw.states;
    const uint32_t sh = bw.shift;
    int32_t* s = reinterpret_cast<int32_t*>(bw.w);
    for (;;) {
        uint32_t st = state(f, i);
        if (st == empty) break;
        if (st == deleted) {
            deleted_seen = i;
        } else if (sh && static_cast<uint32_t>(s[(i << sh) + 1]) != h) {
            // another key's bucket: its key is not read
        } else if (r->kind == kind_hash) {
            cell_t* first = key_at(r, first_position(r, s[i]));
            if (same_key(first, key, cmp::equal)) {
                // hash! keeps equal keys: the position joins the bucket's duplicate list.
                collector::held_node hold(t);
                int32_t slot = s[i];  // read before the allocations below move the slots
                if (slot >= 0) {
                    node_t l = alloc::alloc_bytes(16);
                    collector::held_node hold_l(l);
                    alloc::buffer_of(l)->tail = 0;
                    append_word(l, static_cast<uint32_t>(slot));
                    append_word(l, p);
                    append_word(record(t)->chains, l);
                    r = record(t);
                    reinterpret_cast<int32_t*>(words(r->slots))[i] = -static_cast<int32_t>(alloc::buffer_of(r->chains)->tail / 4);
                } else {
                    append_word(list_of(r, slot), p);
                }
                set_position(t, p, i + 1);
                return key_at(record(t), p);
            }
        } else if (same_key(key_at(r, static_cast<uint32_t>(s[i << sh])), key, cmp::strict_equal)) {
            return key_at(r, static_cast<uint32_t>(s[i << sh]));
        }
        i = next_bucket(i, step, mask);
        if (i == start) {
            full_turn = true;
            break;
        }
    }
    if (deleted_seen >= 0) {
        i = static_cast<uint32_t>(deleted_seen);
    } else if (full_turn) {
        rt::unreachable();  // cannot happen: the limit keeps empty buckets
    } else {
        r->occupied++;
    }
    forget_lookup();
    s[i << sh] = static_cast<int32_t>(p);
    set_state(f, i, used);
    if (sh) s[(i << sh) + 1] = static_cast<int32_t>(h);
    r->count++;
    if (r->kind == kind_hash) set_position(t, p, i + 1);
    return key_at(record(t), p);
}

namespace {

// The walk of a map's buckets from hash h: the first key position that match accepts (its key
// cell), or null. A bucket of another hash is passed over without reading its key.
template <class Match>
[[gnu::always_inline]] inline cell_t* walk_map(const table_t* r, uint32_t h, Match&& match) {
    const uint32_t mask = r->buckets - 1;
    uint32_t i = h & mask;
    const uint32_t start = i, step = probe_step(h);
    const bucket_words_t bw = bucket_words(r);
    const uint32_t* f = bw.states;
    const int32_t* s = reinterpret_cast<const int32_t*>(bw.w);
    const uint32_t sh = bw.shift;
    for (;;) {
        uint32_t st = state(f, i);
        if (st == empty) return nullptr;
        if (st == used && (!sh || static_cast<uint32_t>(s[(i << sh) + 1]) == h))
            if (cell_t* c = match(static_cast<uint32_t>(s[i << sh]))) return c;
        i = next_bucket(i, step, mask);
        if (i == start) return nullptr;
    }
}

// A map's lookup of a string under equal or strict_equal: the key's text is located once, for
// the memo's comparison, the hash and the comparisons of the walk. Nothing here allocates.
//
// The walk, when the memo did not answer.
[[gnu::noinline]] cell_t* find_text(node_t t, const cell_t* key, bool exact, uint32_t* hash) {
    const text_ref_t y = text_ref(key);
    const table_t* r = record(t);
    cell_t* keys = alloc::buffer_of(r->keys)->cells();
    const uint32_t h = hash_text(y, false);
    cell_t* found = walk_map(r, h, [&](uint32_t p) -> cell_t* {
        cell_t* c = keys + p;
        if (!cell::is(c, type::string) || !same_text_at(c, y, exact)) return nullptr;
        last_lookup = {t, key->w2, key->w1, exact ? cmp::strict_equal : cmp::equal, p, collector::collections()};
        return c;
    });
    if (!found && hash) *hash = h;
    return found;
}

// The memo's key compared when the texts differ in their units or case folds.
[[gnu::noinline]] cell_t* memo_by_units(node_t t, const cell_t* key, cell_t* c, bool exact, uint32_t* hash) {
    if (same_text(c, text_ref(key), exact)) return c;
    return find_text(t, key, exact, hash);
}

// The memo's key position, once the key there still equals the one asked (the text may have
// changed, or the key there been replaced): the walk when not.
[[gnu::noinline]] cell_t* memo_check(node_t t, const cell_t* key, bool exact, uint32_t* hash) {
    alloc::series_buffer_t* kb = alloc::buffer_of(record(t)->keys);
    const uint32_t position = last_lookup.position;
    if (position < kb->tail / 16) {
        cell_t* c = kb->cells() + position;
        if (cell::is(c, type::string)) {
            alloc::series_buffer_t* bx = alloc::buffer_of(c->w2);
            alloc::series_buffer_t* by = alloc::buffer_of(key->w2);
            const uint32_t u = bx->unit();
            if (u != by->unit() || !exact) return memo_by_units(t, key, c, exact, hash);
            // Units alike: the texts are equal when their bytes are (text_ref's bounds).
            uint64_t ox = static_cast<uint64_t>(bx->head) + static_cast<uint64_t>(c->w1) * u;
            uint64_t oy = static_cast<uint64_t>(by->head) + static_cast<uint64_t>(key->w1) * u;
            if (ox > bx->tail) ox = bx->tail;
            if (oy > by->tail) oy = by->tail;
            const size_t n = bx->tail - ox;
            if (n == by->tail - oy && same_bytes(bx->data() + ox, by->data() + oy, n)) return c;
        }
    }
    return find_text(t, key, exact, hash);
}

// Every call here is the last thing done: no registers to save.
[[gnu::always_inline]] inline cell_t* get_text(node_t t, const cell_t* key, bool exact, uint32_t* hash) {
    // The key cell the last lookup found a text key with, asked again (a put after a select of
    // one word): its position once the key there still equals it.
    const last_lookup_t& last = last_lookup;
    if (last.table == t && last.key_series == key->w2 && last.key_index == key->w1 &&
        last.mode == (exact ? cmp::strict_equal : cmp::equal) && last.collections == collector::collections())
        return memo_check(t, key, exact, hash);
    return find_text(t, key, exact, hash);
}

// A map's lookup of any key (a word of any kind is looked up as the set-word! it is stored as).
[[gnu::noinline]] cell_t* find_map(node_t t, const cell_t* key_in, int mode, uint32_t* hash) {
    cell_t key = *key_in;  // the lookup never edits the caller's cell
    const table_t* r = record(t);
    const uint32_t kt = cell::type_of(&key);
    if (kt == type::word || kt == type::lit_word || kt == type::get_word) cell::set_type(&key, type::set_word);
    if (kt == type::string && (mode == cmp::equal || mode == cmp::strict_equal))
        return get_text(t, &key, mode == cmp::strict_equal, hash);
    const uint32_t h = key_hash(&key, kt);
    cell_t* found = walk_map(r, h, [&](uint32_t p) -> cell_t* {
        cell_t* c = key_at(r, p);
        return same_key(c, &key, mode) ? c : nullptr;
    });
    if (!found && hash) *hash = h;
    return found;
}

}  // namespace

// (No refresh, here or in get: a map's table has nothing to redo after a collection, its stamp
// stays 0.)
cell_t* get_map(node_t t, const cell_t* key, int mode, uint32_t* hash) {
    if (cell::is(key, type::string) && (mode == cmp::equal || mode == cmp::strict_equal))
        return get_text(t, key, mode == cmp::strict_equal, hash);
    return find_map(t, key, mode, hash);
}

cell_t* get(node_t t, const cell_t* key_in, const lookup_t& how) {
    int mode = how.mode;
    if (record(t)->kind == kind_map) return find_map(t, key_in, mode, how.hash);
    cell_t key = *key_in;  // the lookup never edits the caller's cell; read before refresh allocates
    refresh(t);
    table_t* r = record(t);
    uint32_t mask = r->buckets - 1;
    uint32_t h = hash_value(&key, false);
    uint32_t i = h & mask, start = i, step = probe_step(h);
    const uint32_t* f = states(r);
    const int32_t* s = reinterpret_cast<const int32_t*>(words(r->slots));
    int32_t head = how.head, skip = how.skip;
    bool reverse = how.reverse || how.last;
    if (skip <= 0) skip = 1;
    for (;;) {
        uint32_t st = state(f, i);
        if (st == empty) return nullptr;
        if (st == used) {
            if (r->kind != kind_hash) {
                cell_t* c = key_at(r, static_cast<uint32_t>(s[i]));
                if (same_key(c, &key, mode)) return c;
            } else if (same_key(key_at(r, first_position(r, s[i])), &key, cmp::equal)) {
                const uint32_t* items;
                uint32_t n;
                uint32_t single;
                if (s[i] >= 0) {
                    single = static_cast<uint32_t>(s[i]);
                    items = &single;
                    n = 1;
                } else {
                    node_t l = list_of(r, s[i]);
                    items = list_items(l);
                    n = list_length(l);
                }
                int64_t best = -1;
                for (uint32_t j = 0; j < n; j++) {
                    int64_t q = items[j];
                    int64_t rem = reverse ? (static_cast<int64_t>(head) - 1 - q) % skip : (q - head) % skip;
                    if (rem < 0) rem += skip;
                    if (rem != 0) continue;
                    if (how.last ? q >= head : q < head) continue;
                    if (!same_key(key_at(r, static_cast<uint32_t>(q)), &key, mode)) continue;
                    if (best < 0 || (reverse ? q > best : q < best)) best = q;
                }
                if (best >= 0) return key_at(r, static_cast<uint32_t>(best));
            }
        }
        i = next_bucket(i, step, mask);
        if (i == start) return nullptr;
    }
}

cell_t* find_next(node_t t, const cell_t* key, int32_t* bucket, int32_t* start, int32_t* step) {
    table_t* r = record(t);
    uint32_t mask = r->buckets - 1;
    uint32_t i;
    uint32_t k;
    if (*bucket == -1) {
        uint32_t h = hash_value(key, false);
        i = h & mask;
        *start = static_cast<int32_t>(i);
        k = probe_step(h);
    } else {
        k = static_cast<uint32_t>(*step);
        i = next_bucket(static_cast<uint32_t>(*bucket), k, mask);
        if (i == static_cast<uint32_t>(*start)) return nullptr;
    }
    const bucket_words_t bw = bucket_words(r);
    const uint32_t* f = bw.states;
    const uint32_t sh = bw.shift;
    const int32_t* s = reinterpret_cast<const int32_t*>(bw.w);
    for (;;) {
        uint32_t st = state(f, i);
        if (st == empty) return nullptr;
        if (st == used) {
            cell_t* c = key_at(r, first_position(r, s[i << sh]));
            if (same_key(c, key, cmp::equal)) {
                *bucket = static_cast<int32_t>(i);
                *step = static_cast<int32_t>(k);
                return c;
            }
        }
        i = next_bucket(i, k, mask);
        if (i == static_cast<uint32_t>(*start)) return nullptr;
    }
}

void delete_(node_t t, cell_t* key) {
    table_t* r = record(t);
    alloc::series_buffer_t* b = alloc::buffer_of(r->keys);
    uint32_t p = static_cast<uint32_t>(key - b->cells());
    if (r->kind == kind_map) {
        if (p + 1 < key_count(r)) key[1].header = 0;
        r->count--;
        return;
    }
    if (r->kind == kind_hash) {
        release_position(t, p);
        return;
    }
    uint32_t mask = r->buckets - 1;
    uint32_t h = hash_value(key, false);
    uint32_t i = h & mask, start = i, step = probe_step(h);
    uint32_t* f = states(r);
    const int32_t* s = reinterpret_cast<const int32_t*>(words(r->slots));
    for (;;) {
        uint32_t st = state(f, i);
        if (st == empty) return;
        if (st == used && static_cast<uint32_t>(s[i]) == p) {
            set_state(f, i, deleted);
            r->count--;
            return;
        }
        i = next_bucket(i, step, mask);
        if (i == start) return;
    }
}

void delete_range(node_t t, int32_t position, int32_t n) {
    table_t* r = record(t);
    int32_t total = static_cast<int32_t>(key_count(r));
    if (position < 0 || position >= total || n <= 0) return;
    if (n > total - position) n = total - position;
    if (r->kind == kind_hash && position == 0 && n == total) {
        empty_all(t);
        return;
    }
    for (int32_t q = position; q < position + n; q++) {
        if (r->kind == kind_hash) release_position(t, static_cast<uint32_t>(q));
        else delete_(t, key_at(record(t), static_cast<uint32_t>(q)));
    }
}

int update_range(node_t t, int32_t delta, int32_t position, int32_t n, bool move) {
    table_t* r = record(t);
    if (key_count(r) > 30000 || r->kind != kind_hash) return 1;
    if (n <= 0 || delta == 0) return 0;
    if (move && delta < 0) {
        // The keys overwritten by the move leave the index first.
        for (int32_t q = std::max(0, position + delta); q < position; q++) release_position(t, static_cast<uint32_t>(q));
        r = record(t);
    }
    // Each bucket that holds a moved key is adjusted once, for all its moved positions.
    std::vector<uint32_t> buckets;
    for (int32_t q = position; q < position + n; q++) {
        int32_t b = get_position(r, static_cast<uint32_t>(q));
        if (b > 0) buckets.push_back(static_cast<uint32_t>(b - 1));
    }
    std::sort(buckets.begin(), buckets.end());
    buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
    int32_t* s = reinterpret_cast<int32_t*>(words(r->slots));
    auto in_range = [&](uint32_t q) { return static_cast<int32_t>(q) >= position && static_cast<int32_t>(q) < position + n; };
    for (uint32_t i : buckets) {
        if (s[i] >= 0) {
            if (in_range(static_cast<uint32_t>(s[i]))) s[i] += delta;
        } else {
            node_t l = list_of(r, s[i]);
            uint32_t* items = list_items(l);
            for (uint32_t j = 0, m = list_length(l); j < m; j++)
                if (in_range(items[j])) items[j] = static_cast<uint32_t>(static_cast<int32_t>(items[j]) + delta);
        }
    }
    if (move) {
        std::vector<uint32_t> moved;
        for (int32_t q = position; q < position + n; q++) moved.push_back(static_cast<uint32_t>(get_position(r, static_cast<uint32_t>(q))));
        for (int32_t q = position; q < position + n; q++) {
            // Vacated entries are cleared first, so none keeps a stale bucket.
            if (get_position(record(t), static_cast<uint32_t>(q)) != -1)
                reinterpret_cast<uint32_t*>(alloc::buffer_of(record(t)->positions)->data())[q] = no_position;
        }
        for (int32_t j = 0; j < n; j++) set_position(t, static_cast<uint32_t>(position + j + delta), moved[static_cast<size_t>(j)]);
    }
    return 0;
}

void reset(node_t t, uint32_t n) {
    collector::held_node hold(t);
    forget_lookup();
    uint32_t pow = round_pow2(static_cast<uint32_t>(n * 1.5));
    uint32_t limit = static_cast<uint32_t>(pow * 0.77);
    uint32_t buckets = pow < 4 ? 4 : pow;
    node_t flags, slots;
    new_buckets(buckets, &flags, &slots);
    table_t* r = record(t);
    r->flags = flags;
    r->slots = slots;
    r->buckets = buckets;
    r->limit = limit;
    r->count = 0;
    r->occupied = 0;
    r->stamp = 0;
    if (r->kind == kind_hash) {
        alloc::series_buffer_t* p = alloc::buffer_of(r->positions);
        std::memset(p->data(), 0xFF, static_cast<size_t>(p->size));
        alloc::buffer_of(r->chains)->tail = 0;
    }
    for (uint32_t i = 0; i < key_count(record(t)); i++) {
        int report;
        put_key(t, key_at(record(t), i), &report);
        if (report == 2) return;  // a nested rebuild re-put every key
    }
}

namespace {
// Whether a map without hashes holds a key other than an integer (its hashes are due).
bool text_keys(const table_t* r) {
    if (has_hashes(r)) return false;
    const cell_t* k = alloc::buffer_of(r->keys)->cells();
    for (uint32_t i = 0, n = key_count(r); i < n; i += 2)
        if (!cell::is(k + i, type::integer)) return true;
    return false;
}
}  // namespace

void resize(node_t t, uint32_t n, bool with_hashes) {
    collector::held_node hold(t);
    table_t* r = record(t);
    n = round_pow2(n);
    if (n < 4) n = 4;
    uint32_t limit = static_cast<uint32_t>(0.5 + 0.77 * n);
    if (r->count >= limit) return;
    node_t flags, slots;
    const bool hashed = hashed_kind(r->kind) && n >= hashed_buckets && (with_hashes || has_hashes(r) || text_keys(r));
    new_buckets(n, &flags, &slots, hashed);
    collector::held_node hold_f(flags), hold_s(slots);
    r = record(t);
    // The old buckets' slots are os[b << osh], the new ones' ns[i << nsh] (each hash after its slot).
    const uint32_t osh = shift_of(r), nsh = hashed ? 1 : 0;
    const uint32_t* of = states(r);
    const int32_t* os = reinterpret_cast<const int32_t*>(words(r->slots));
    uint32_t* nf = states(flags, n, nsh);
    int32_t* ns = reinterpret_cast<int32_t*>(words(slots));
    uint32_t mask = n - 1;
    for (uint32_t b = 0; b < r->buckets; b++) {
        if (state(of, b) != used) continue;
        const int32_t slot = os[b << osh];
        uint32_t h;
        if (osh) h = static_cast<uint32_t>(os[(b << osh) + 1]);  // the key's hash, kept: its key is not read
        else if (r->kind >= kind_identity) h = hash_int(reinterpret_cast<const cell_t*>(alloc::buffer_of(r->keys)->data() + slot)->w1);
        else h = hash_value(key_at(r, first_position(r, slot)), false);
        uint32_t i = h & mask, step = probe_step(h);
        while (state(nf, i) != empty) i = next_bucket(i, step, mask);
        set_state(nf, i, used);
        ns[i << nsh] = slot;
        if (nsh) ns[(i << nsh) + 1] = static_cast<int32_t>(h);
        if (r->kind == kind_hash) {
            if (slot >= 0) {
                set_position(t, static_cast<uint32_t>(slot), i + 1);
            } else {
                node_t l = list_of(record(t), slot);
                for (uint32_t j = 0, m = list_length(l); j < m; j++) set_position(t, list_items(l)[j], i + 1);
            }
            r = record(t);
            of = states(r);
            os = reinterpret_cast<const int32_t*>(words(r->slots));
            nf = states(flags, n, nsh);
            ns = reinterpret_cast<int32_t*>(words(slots));
        }
    }
    r->flags = flags;
    r->slots = slots;
    r->buckets = n;
    r->limit = limit;
    if (r->kind != kind_map) r->occupied = r->count;
    forget_lookup();
}

void rehash(node_t t, uint32_t n) {
    if (record(t)->kind == kind_hash) reset(t, n);
    else rebuild_nodes(t, n);
}

void clear(node_t t) {
    empty_all(t);
    alloc::buffer_of(record(t)->keys)->tail = 0;
}

void refresh_after_collection(node_t t) {
    table_t* r = record(t);
    uint32_t now = static_cast<uint32_t>(collector::collections() + 1);
    if (r->kind == kind_hash) reset(t, key_count(r));
    else if (r->kind >= kind_identity) rehash_nodes(t);
    record(t)->stamp = now;
}

void mark(node_t t) {
    if (!t) return;
    // The record may be marked already (a holder of its node): what it names is marked anyway.
    collector::mark_node(t);
    table_t* r = record(t);
    collector::mark_node(r->flags);
    collector::mark_node(r->slots);
    if (r->kind == kind_hash) {
        collector::mark_node(r->positions);
        collector::mark_node(r->chains);
        for (uint32_t i = 0, n = alloc::buffer_of(r->chains)->tail / 4; i < n; i++) collector::mark_node(words(r->chains)[i]);
    }
    if (r->kind >= kind_identity) {
        alloc::series_buffer_t* e = alloc::buffer_of(r->keys);
        for (uint32_t off = 0; off + r->positions <= e->tail; off += r->positions) {
            const cell_t* c = reinterpret_cast<const cell_t*>(e->data() + off);
            if (c->header == type::unset && c->w1) collector::mark_node(c->w1);
        }
    }
    collector::mark_node(r->keys);
}

}  // namespace hashtab
