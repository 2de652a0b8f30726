// hash!: making and copying hashes; every other action is block!'s, which keeps the index
// current through hash.h in the same step as the cells move (sort and trim included).
#include "datatypes/hash.h"

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/datatype.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/integer.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/stack.h"

namespace hash {

namespace {
// Cells in the whole buffer, at 16 bytes each, wherever h itself is positioned: a tail of 48 gives
// 3.
uint32_t total_of(const cell_t* h) { return alloc::buffer_of(h->w2)->tail / 16; }
}  // namespace

// The table is made from a block-typed copy that the collector holds, and c is rewritten only
// afterwards, so c still names its old value if the allocation fails.
cell_t* make_index(cell_t* c) {
    cell_t blk = *c;
    blk.header = type::block;
    blk.w3 = 0;
    collector::held_cell hold(blk);
    cell_t whole = blk;
    whole.w1 = 0;  // the table indexes the cells from the buffer's start
    uint32_t n = total_of(&blk);
    // An empty block still gets a table sized for one entry.
    alloc::node_t t = hashtab::make(n < 1 ? 1 : n, &whole, hashtab::kind_hash, 0);
    // Of the old header only the new-line flag survives.
    c->header = type::hash | (c->header & cell::new_line_flag);
    c->w1 = blk.w1;
    c->w2 = blk.w2;
    c->w3 = t;
    return c;
}

void indexed_tail(const cell_t* h, int32_t from) {
    if (!h->w3) return;
    if (from < 0) from = 0;
    hashtab::put_all(h->w3, static_cast<uint32_t>(from), 1);
}

void replaced(const cell_t* h, int32_t p, int32_t n) {
    if (!h->w3) return;
    hashtab::delete_range(h->w3, p, n);
    for (int32_t i = 0; i < n; i++) indexed(h, p + i);
}

void released(const cell_t* h, int32_t p) {
    if (h->w3) hashtab::delete_range(h->w3, p, 1);
}

void indexed(const cell_t* h, int32_t p) {
    // The position counts from the buffer's start, as in make_index, so h->w1 is not added.
    if (h->w3) hashtab::put(h->w3, alloc::buffer_of(h->w2)->cells() + p);
}

bool removing(const cell_t* h, int32_t p, int32_t n, int32_t total) {
    if (!h->w3) return true;
    // Returning here leaves the index untouched, so it no longer matches once the cells are gone,
    // until reindex runs.
    if (total > 30000) return false;  // update_range declines such tables
    hashtab::delete_range(h->w3, p, n);
    // With total 10, p 3 and n 2, the 5 cells from position 5 on move down by 2.
    return hashtab::update_range(h->w3, -n, p + n, total - p - n, true) == 0;
}

void reindex(const cell_t* h) {
    if (!h->w3) return;
    hashtab::reset(h->w3, total_of(h));
}

namespace {

// Copies the cells as a plain block first, then gives the new block its own table, either
// duplicated or built afresh.
cell_t* copy(cell_t* value, cell_t* result, cell_t* part, bool deep, cell_t* types) {
    cell_t src = *value;
    collector::held_cell hold(src);
    cell_t b = src;
    b.header = type::block;
    b.w3 = 0;
    cell_t* r = stack::push(&b);
    cell_t* c = block::copy(r, r, part, deep, types);
    if (c != r) *r = *c;
    // The old table can be duplicated only if each cell keeps its position: from w1 = 2, old cell
    // 2 would become cell 0 and the stored positions would be wrong. A types argument of none
    // counts as absent.
    bool whole = src.w1 == 0 && !part && !deep && !(types && !cell::is(types, type::none));
    if (whole && src.w3) {
        alloc::node_t t = hashtab::copy(src.w3, r->w2);
        r->header = type::hash;
        r->w3 = t;
    } else {
        make_index(r);
    }
    *result = *r;
    stack::pop(1);
    return result;
}

cell_t* to(cell_t* proto, cell_t* spec, int /*type*/) {
    if (cell::is(spec, type::hash)) return copy(spec, proto, nullptr, false, nullptr);
    cell_t* r = stack::push(proto);
    auto f = actions::get_action<slot::make>(type::block, act::to);
    cell_t* c = f(r, spec, type::block);
    if (c != r) *r = *c;
    // The index comes last, once block!'s conversion has put the cells in place.
    make_index(r);
    *proto = *r;
    stack::pop(1);
    return proto;
}

cell_t* make(cell_t* proto, cell_t* spec, int type) {
    uint32_t t = cell::type_of(spec);
    if (t == type::integer || t == type::float_) {
        double d = t == type::integer ? integer::get(spec) : cell::get_float(spec);
        // NaN passes this test and the next, both comparisons being false, and is caught after the
        // conversion.
        if (d > 1e8) fire(err::internal_no_memory);
        int32_t n = d < 1 ? 1 : float_::to_int32(d);
        if (n < 1) n = 1;  // NaN
        cell_t* r = block::push_only(n);
        make_index(r);
        *proto = *r;
        stack::pop(1);
        return proto;
    }
    if (t == type::block) {
        cell_t* r = block::clone(spec, false, false);
        // Resetting the header clears the new-line flag, which make_index would otherwise carry
        // over.
        r->header = type::block;
        make_index(r);
        *proto = *r;
        stack::pop(1);
        return proto;
    }
    if (t == type::hash) return copy(spec, proto, nullptr, false, nullptr);
    return to(proto, spec, type);
}

int mold(cell_t* h, cell_t* buffer, mold_opts_t opts) {
    if (!opts.only) {
        string::append_text(buffer, "make hash! ");
        // The prefix is 11 characters long; block::mold gets what remains of the limit.
        opts.part -= 11;
    }
    return block::mold(h, buffer, opts);
}

}  // namespace

namespace {
// The cells and the hash table (block!'s hash and cycle slots fit as they are).
void mark_payload(const cell_t* c) {
    collector::mark_node(c->w2);
    collector::mark_table(c->w3);
}
}  // namespace

void init() {
    // An action not named below is inherited, so those hash! must not offer are set to null
    // explicitly.
    action_row_t row;  // block!'s entries by default
    row.make = make;
    row.to = to;
    row.mold = mold;
    row.copy = copy;
    row.random = nullptr;
    row.add = row.subtract = row.multiply = row.divide = row.remainder = row.power = nullptr;
    row.and_ = row.or_ = row.xor_ = nullptr;
    row.mark = mark_payload;
    datatype::register_(type::hash, type::block, "hash!", row);
}

}  // namespace hash
