// The ownership table and the context word-list accessors.
#include "runtime/ownership.h"

#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"

#include <vector>

namespace ctx {

namespace {
// A word table's record keeps the node of its key block (the word list) in its sixth word.
alloc::node_t keys_of_table(alloc::node_t t) {
    return reinterpret_cast<const uint32_t*>(alloc::buffer_of(t)->data())[5];
}
}  // namespace

alloc::node_t symbols_node(const cell_t* context) { return keys_of_table(context->w1); }
alloc::series_buffer_t* symbols(const cell_t* context) { return alloc::buffer_of(symbols_node(context)); }
cell_t* word_at(const cell_t* context, uint32_t index) { return symbols(context)->cells() + index; }

}  // namespace ctx

namespace ownership {

alloc::node_t table = 0;

namespace {

constexpr uint32_t kind_ownership = 4;

// The kinds as sets of type ids: each test is one shift (every change of an owned field asks).
constexpr uint64_t bit(uint32_t t) { return uint64_t{1} << t; }
constexpr uint64_t block_kinds = bit(type::block) | bit(type::paren) | bit(type::hash) | bit(type::path) |
                                 bit(type::lit_path) | bit(type::set_path) | bit(type::get_path);
constexpr uint64_t string_kinds = bit(type::string) | bit(type::file) | bit(type::url) | bit(type::tag) |
                                  bit(type::email) | bit(type::ref);
constexpr uint64_t owned_kinds = block_kinds | string_kinds | bit(type::binary) | bit(type::vector) | bit(type::image);
static_assert(type::count_ <= 64);
inline bool block_like(uint32_t t) { return block_kinds >> t & 1; }
inline bool series_owned_kind(uint32_t t) { return owned_kinds >> t & 1; }
// The table is made on first use, so start-up does not depend on the hash tables' module.
bool ready() { return table != 0; }
void ensure_table() {
    if (!table) table = hashtab::make(1000, nullptr, kind_ownership, 3);
}

bool owned_q(const cell_t* v) {
    if (cell::is(v, type::image)) return v->header & cell::image_owned_flag;
    return alloc::buffer_of(v->w2)->flags & alloc::flag_owned;
}
void set_owned(cell_t* v, bool on) {
    if (cell::is(v, type::image)) {
        v->header = on ? v->header | cell::image_owned_flag : v->header & ~cell::image_owned_flag;
        return;
    }
    alloc::series_buffer_t* b = alloc::buffer_of(v->w2);
    b->flags = on ? b->flags | alloc::flag_owned : b->flags & ~alloc::flag_owned;
}

// The cells given are held by the caller.
void make_entry(const cell_t* value, const cell_t* owner, const cell_t* field) {
    cell_t* e = hashtab::put_node(table, value->w2);
    e[0] = *value;
    e[1] = *owner;
    e[2] = *field;
}

// The context! cell of an object's context node.
cell_t* context_cell(alloc::node_t ctx_node) { return alloc::buffer_of(ctx_node)->cells(); }

}  // namespace

void init() {}

void bind(cell_t* value, const cell_t* owner, const cell_t* field) {
    uint32_t t = cell::type_of(value);
    bool series = series_owned_kind(t) && value->w2;
    if (!series && t != type::bitset && !(t == type::object && value->w1)) return;
    if (!table) {
        collector::held_cell v(*value), o(*owner), f(*field);
        ensure_table();
        bind(&v.value, &o.value, &f.value);
        if (cell::is(value, type::image)) value->header = v.value.header;
        return;
    }
    // Copies first: the cells given may live in buffers that move once we allocate.
    collector::held_cell v(*value), o(*owner), f(*field);
    if ((series || t == type::bitset) && value->w2 && !owned_q(value)) {
        set_owned(value, true);  // before allocating: an image! marks its own cell
        make_entry(&v.value, &o.value, &f.value);
    }
    if (series && block_like(t) && !cycle::find(v.value.w2)) {
        cycle::guard g(v.value.w2);
        // Index by index: binding may allocate and move the block.
        for (uint32_t i = v.value.w1;; i++) {
            alloc::series_buffer_t* b = alloc::buffer_of(v.value.w2);
            if (i >= b->used() / 16) break;
            bind(b->head_cell() + i, &o.value, &f.value);
        }
        return;
    }
    if (t == type::object && v.value.w1) {
        cell_t* c = context_cell(v.value.w1);
        if (c->header & cell::context_owner_flag) return;
        alloc::node_t values = c->w2;
        if (!values || cycle::find(values)) return;
        cycle::guard g(values);
        for (uint32_t i = 0;; i++) {
            alloc::series_buffer_t* b = alloc::buffer_of(values);
            if (i >= b->used() / 16) break;
            cell_t* field_value = b->head_cell() + i;
            if (cell::is(field_value, type::object) && field_value->w1 == o.value.w1) continue;
            // The table's words may name another object of the shape: the field is this one's.
            cell_t field = *ctx::word_at(context_cell(v.value.w1), i);
            field.w1 = v.value.w1;
            collector::held_cell word(field);
            bind(alloc::buffer_of(values)->head_cell() + i, &o.value, &word.value);
        }
    }
}

void bind_owner(cell_t* value, const cell_t* owner, const cell_t* field) {
    bind(value, owner, field);
    if (cell::is(owner, type::object) && owner->w1) context_cell(owner->w1)->header |= cell::context_owner_flag;
}

void unbind(cell_t* value) {
    if (!ready()) return;
    uint32_t t = cell::type_of(value);
    if (t == type::object && value->w1) {
        cell_t* c = context_cell(value->w1);
        if ((c->header & cell::context_owner_flag) || cycle::find(value->w1) || !c->w2) return;
        cycle::guard g(value->w1);
        alloc::series_buffer_t* b = alloc::buffer_of(c->w2);
        for (cell_t* f = b->head_cell(); f < b->tail_cell(); f++) unbind(f);
        return;
    }
    if ((series_owned_kind(t) || t == type::bitset) && value->w2) {
        // A buffer's owned mark and its entry come and go together (bind, unbind, the sweep):
        // an unmarked one has nothing to release. An image's mark is in its cell, so any
        // other cell of it may still have an entry.
        if (t != type::image && !owned_q(value)) return;
        set_owned(value, false);
        alloc::node_t n = value->w2;
        cell_t* e = hashtab::delete_node(table, n);
        if (!e) return;  // not in the table: also what ends a block that holds itself
        for (int i = 0; i < 3; i++) e[i] = cell::unset();
        if (block_like(t)) {
            alloc::series_buffer_t* b = alloc::buffer_of(n);
            for (cell_t* c = b->head_cell() + value->w1; c < b->tail_cell(); c++) unbind(c);
        }
    }
}

cell_t* owner_of(alloc::node_t series) {
    if (!ready() || !series) return nullptr;
    cell_t* e = hashtab::get_node(table, series);
    return e ? e + 1 : nullptr;
}

bool check(const cell_t* value, const cell_t* action, const cell_t* new_value, int32_t index, int32_t part) {
    if (!ready() || !hooks::object_deep_change) return false;  // object! tells the owner
    alloc::node_t n = cell::is(value, type::object) ? value->w1 : value->w2;
    if (!n) return false;
    if (!cell::is(value, type::object) && !cell::is(value, type::image) &&
        !(alloc::buffer_of(n)->flags & alloc::flag_owned))
        return false;
    cell_t* e = hashtab::get_node(table, n);
    if (!e || e[1].w3 == 0) return false;  // no owner, or an owner without an event record
    collector::held_cell owner(e[1]), field(e[2]), v(*value);
    hooks::object_deep_change(&owner.value, &field.value, &v.value, action, new_value, index, part);
    return true;
}

// The table is weak: an entry keeps its series, owner and field alive only while the series and
// the owner are reachable from elsewhere (an ephemeron). mark() keeps the table's own buffers;
// mark_live_entries() runs after the other roots, as often as it finds more to keep.

namespace {

std::vector<bool> kept;  // entries whose cells were marked during this collection

template <class F>
void for_each_entry(F f) {
    hashtab::table_t* r = hashtab::record(table);
    alloc::series_buffer_t* eb = alloc::buffer_of(r->keys);
    uint32_t n = 0;
    for (uint32_t off = 0; off + r->positions <= eb->tail; off += r->positions, n++) {
        cell_t* e = reinterpret_cast<cell_t*>(eb->data() + off);
        if (e->header == type::unset && e->w1) f(n, e);
    }
}

}  // namespace

void mark() {
    kept.clear();
    if (!table) return;
    hashtab::table_t* r = hashtab::record(table);
    collector::mark_node_only(table);
    collector::mark_node_only(r->flags);
    collector::mark_node_only(r->slots);
    collector::mark_node_only(r->keys);
}

bool mark_live_entries() {
    if (!table) return false;
    bool more = false;
    for_each_entry([&](uint32_t n, cell_t* e) {
        if (n >= kept.size()) kept.resize(n + 1, false);
        if (kept[n] || !collector::marked_q(e->w1) || !collector::marked_q(e[2].w1)) return;
        kept[n] = true;
        collector::mark_cells(e + 1, e + 4);
        more = true;
    });
    return more;
}

void sweep() {
    if (!table) return;
    // A series that outlives its owner is owned no more, so a later owner can take it.
    for_each_entry([](uint32_t, cell_t* e) {
        if (collector::marked_q(e->w1) && !collector::marked_q(e[2].w1))
            alloc::buffer_of(e->w1)->flags &= ~alloc::flag_owned;
    });
    hashtab::sweep(table);
}

}  // namespace ownership
