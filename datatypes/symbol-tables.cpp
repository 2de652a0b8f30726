// Symbol interning and context word lookup over kind-2 tables.
#include "datatypes/symbol-tables.h"

#include <cstring>
#include <string>

#include "datatypes/symbol.h"
#include "runtime/collector.h"
#include "runtime/hashtab-internal.h"
#include "runtime/hashtab.h"
#include "runtime/throw.h"

namespace hashtab {

using namespace detail;

namespace {

const cell_t* key_cell(const table_t* r, uint32_t p) { return alloc::buffer_of(r->keys)->cells() + p; }

bool same_text(const cell_t* sym, const uint8_t* bytes, uint32_t n, bool exact) {
    alloc::series_buffer_t* b = alloc::buffer_of(sym->w3);
    if (b->tail != n) return false;
    return compare_bytes(b->data(), bytes, n, exact) == 0;
}

// The keys go back in the order they were added, not in bucket order: of two spellings of one
// word the first then stays first on every walk, and a lookup in any case keeps finding it.
void grow_sixteenfold(node_t t) {
    table_t* r = record(t);
    uint32_t n = round_pow2(16 * (2 * r->count < r->buckets ? r->buckets - 1 : r->buckets + 1));
    collector::held_node hold(t);
    node_t flags, slots;
    new_buckets(n, &flags, &slots);
    r = record(t);
    r->flags = flags;
    r->slots = slots;
    r->buckets = n;
    r->limit = static_cast<uint32_t>(0.5 + 0.77 * n);
    uint32_t mask = n - 1;
    uint32_t* f = states(r);
    uint32_t* s = words(r->slots);
    for (uint32_t k = 0, keys = key_count(r); k < keys; k++) {
        uint32_t h = hash_value(key_cell(r, k), false);
        uint32_t i = h & mask, step = probe_step(h);
        while (state(f, i) != empty) i = next_bucket(i, step, mask);
        set_state(f, i, used);
        s[i] = k;
    }
}

// One walk for both questions intern_symbol asks: the position of the symbol whose text is
// exactly the bytes (returned), else -1 with *alias the first symbol that differs from them only
// in the case of A-Z (-1: none) and *end the empty bucket that ended the walk.
int64_t walk_exact_or_alias(const table_t* r, uint32_t h, const uint8_t* bytes, uint32_t n, int64_t* alias,
                            int64_t* end) {
    uint32_t mask = r->buckets - 1;
    uint32_t i = h & mask, start = i, step = probe_step(h);
    const uint32_t* f = states(r);
    const uint32_t* s = words(r->slots);
    *alias = -1;
    *end = -1;
    for (;;) {
        uint32_t st = state(f, i);
        if (st == empty) {
            *end = i;
            return -1;
        }
        if (st == used) {
            const cell_t* key = key_cell(r, s[i]);
            if (same_text(key, bytes, n, true)) return s[i];
            if (*alias < 0 && same_text(key, bytes, n, false)) *alias = s[i];
        }
        i = next_bucket(i, step, mask);
        if (i == start) return -1;
    }
}

// A context's word table is made without buckets (hashtab::make) and its first words are
// searched in order: most contexts (a function's arguments, a small object) never hold more,
// and making their buckets was most of what making them cost. While no two of its words share
// a canonical id, the first match in order is the only match, the one the buckets would give.
// The buckets are made when the table passes lazy_words or takes a second spelling of a word it
// holds, and filled as they would have been from the start (the words added in order, growing
// where adding them grew the table), so the walk meets two spellings in the same order.
constexpr uint32_t lazy_words = 8;

may_allocate void make_buckets(node_t t) {
    collector::held_node hold(t);
    uint32_t initial = record(t)->chains;
    node_t flags, slots;
    new_buckets(initial, &flags, &slots);
    table_t* r = record(t);
    r->flags = flags;
    r->slots = slots;
    r->chains = 0;
    r->buckets = initial;
    r->limit = static_cast<uint32_t>(initial * 0.77);
    uint32_t n = key_count(r);
    r->count = r->occupied = 0;
    for (uint32_t k = 0; k < n; k++) {
        if (record(t)->occupied >= record(t)->limit) grow_sixteenfold(t);
        r = record(t);
        uint32_t h = hash_int(symbol::resolve(key_cell(r, k)->w2));
        uint32_t mask = r->buckets - 1, i = h & mask, step = probe_step(h);
        uint32_t* f = states(r);
        while (state(f, i) != empty) i = next_bucket(i, step, mask);
        set_state(f, i, used);
        words(r->slots)[i] = k;
        r->count++;
        r->occupied++;
    }
}

// find_in_context on a table without buckets; 1 when it made them and the caller goes on.
may_allocate int find_in_order(node_t t, uint32_t sym, bool case_insensitive, node_t ctx, int32_t* index,
                               int32_t* found) {
    table_t* r = record(t);
    // symbol::resolve with the symbol block's address read once.
    const cell_t* symbols = alloc::buffer_of(symbol::table)->cells();
    auto resolve = [symbols](uint32_t id) {
        int32_t a = static_cast<int32_t>(symbols[id - 1].w1);
        return a > 0 ? static_cast<uint32_t>(a) : id;
    };
    uint32_t canonical = resolve(sym);
    uint32_t n = key_count(r);
    const cell_t* keys = alloc::buffer_of(r->keys)->cells();
    bool alias = false;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t other = keys[k].w2;
        bool match = case_insensitive ? resolve(other) == canonical : other == sym;
        if (match) {
            if (index) *index = static_cast<int32_t>(k);
            *found = static_cast<int32_t>(k);
            return 0;
        }
        if (!case_insensitive && resolve(other) == canonical) alias = true;
    }
    *found = -1;
    if (!ctx) return 0;
    if (alias || n >= lazy_words) {
        make_buckets(t);
        return 1;
    }
    cell_t* w = alloc::series_tail_cell(alloc::buffer_of(r->keys));
    *w = cell::word(sym, ctx, n);
    r = record(t);
    r->count++;
    r->occupied++;
    if (index) *index = static_cast<int32_t>(n);
    return 0;
}

}  // namespace

uint32_t intern_symbol(node_t t, const uint8_t* bytes, uint32_t n, bool any_case) {
    // The bytes may lie in a buffer that an allocation here moves: copied out before one.
    uint8_t small[128];
    std::string big;
    bool kept = false;
    auto keep = [&] {
        if (kept) return;
        kept = true;
        if (n <= sizeof small) {
            if (n) std::memcpy(small, bytes, n);
            bytes = small;
        } else {
            big.assign(reinterpret_cast<const char*>(bytes), n);
            bytes = reinterpret_cast<const uint8_t*>(big.data());
        }
    };
    if (record(t)->occupied >= record(t)->limit) {
        keep();
        grow_sixteenfold(t);
    }
    table_t* r = record(t);
    uint32_t h = hash_lower_ascii(bytes, n);
    int64_t end;
    int32_t alias = -1;
    int64_t first_alias;
    int64_t exact = walk_exact_or_alias(r, h, bytes, n, &first_alias, &end);
    // Any case: the first symbol of the walk whose text matches but for case, the exact one
    // only when none came before it.
    if (any_case && first_alias >= 0) return static_cast<uint32_t>(first_alias) + 1;
    if (exact >= 0) return static_cast<uint32_t>(exact) + 1;
    if (first_alias >= 0) alias = static_cast<int32_t>(first_alias) + 1;
    if (end < 0) rt::unreachable();  // cannot happen: the limit keeps empty buckets
    keep();
    node_t utf8 = alloc::alloc_bytes(n + 1);
    collector::held_node hold(utf8);
    alloc::series_buffer_t* ub = alloc::buffer_of(utf8);
    if (n) std::memcpy(ub->data(), bytes, n);
    ub->data()[n] = 0;
    ub->tail = n;
    cell_t* c = alloc::series_tail_cell(alloc::buffer_of(record(t)->keys));
    c->w3 = utf8;
    c->w2 = 0;
    c->w1 = static_cast<uint32_t>(alias);
    c->header = type::symbol;
    r = record(t);
    uint32_t p = alloc::buffer_of(r->keys)->tail / 16 - 1;
    set_state(states(r), static_cast<uint32_t>(end), used);
    words(r->slots)[end] = p;
    r->count++;
    r->occupied++;
    return p + 1;
}

int32_t find_in_context(node_t t, uint32_t sym, bool case_insensitive, node_t ctx, int32_t* index) {
    if (record(t)->slots == 0) {
        int32_t found;
        if (find_in_order(t, sym, case_insensitive, ctx, index, &found) == 0) return found;
    }
    if (ctx && record(t)->occupied >= record(t)->limit) grow_sixteenfold(t);
    table_t* r = record(t);
    uint32_t canonical = symbol::resolve(sym);
    uint32_t want = case_insensitive ? canonical : sym;
    uint32_t mask = r->buckets - 1;
    uint32_t h = hash_int(canonical);
    uint32_t i = h & mask, start = i, step = 0;  // the step is made at the first collision
    const uint32_t* f = states(r);
    const uint32_t* s = words(r->slots);
    int64_t end = -1;
    for (;;) {
        uint32_t st = state(f, i);
        if (st == empty) {
            end = i;
            break;
        }
        if (st == used) {
            uint32_t other = key_cell(r, s[i])->w2;
            if ((case_insensitive ? symbol::resolve(other) : other) == want) {
                if (index) *index = static_cast<int32_t>(s[i]);
                return static_cast<int32_t>(s[i]);
            }
        }
        if (!step) step = probe_step(h);
        i = next_bucket(i, step, mask);
        if (i == start) break;
    }
    if (!ctx) return -1;
    if (end < 0) rt::unreachable();  // cannot happen: the limit keeps empty buckets
    uint32_t idx = alloc::buffer_of(r->keys)->tail / 16;
    cell_t* w = alloc::series_tail_cell(alloc::buffer_of(r->keys));
    *w = cell::word(sym, ctx, idx);
    r = record(t);
    set_state(states(r), static_cast<uint32_t>(end), used);
    words(r->slots)[end] = idx;
    r->count++;
    r->occupied++;
    if (index) *index = static_cast<int32_t>(idx);
    return -1;
}

}  // namespace hashtab
