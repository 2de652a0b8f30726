// Contexts and binding.
#include "datatypes/context.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "datatypes/context-binder.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol-tables.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/hooks.h"
#include "runtime/root.h"
#include "runtime/stack.h"

namespace context {

node_t global = 0;
change_hook_t on_change_hook = nullptr;

namespace {

const cell_t unset_cell = cell::unset();

bool block_like_q(uint32_t t) {
    return t == type::block || t == type::paren || t == type::hash || t == type::path ||
           t == type::lit_path || t == type::set_path || t == type::get_path;
}

// Appends one cell (a copy of value, or unset) to the values block of a heap context.
may_allocate cell_t* append_value(node_t ctx, const cell_t* value) {
    alloc::series_buffer_t* b = alloc::buffer_of(cell_of(ctx)->w2);
    cell_t* c = alloc::series_tail_cell(b);
    *c = value ? *value : unset_cell;
    c->header &= ~cell::new_line_flag;
    return c;
}

}  // namespace

node_t node_of(const cell_t* ctx_cell) {
    TUL_ASSERT(cell::is(ctx_cell, type::context));
    return ctx_cell->w3;
}

int32_t find_word(const cell_t* ctx, int32_t symbol, bool any_case) {
    int32_t index = -1;
    return hashtab::find_in_context(ctx->w1, static_cast<uint32_t>(symbol), any_case, 0, &index);
}

void own_table(node_t ctx) {
    if (!shared_q(cell_of(ctx))) return;
    collector::held_node hold(ctx);
    node_t source = word_table(ctx);
    int32_t n = word_count(ctx);
    // The record first, named by the context at once: until its own keys and buckets are made it
    // names the source's, which its other users keep alive, and a collection meanwhile marks
    // through it. Each piece at its exact size, nothing hashed again.
    node_t table = alloc::copy_series(alloc::buffer_of(source));
    set_table(cell_of(ctx), table);
    node_t keys = alloc::copy_series_part(hashtab::record(table)->keys, 0, static_cast<uint32_t>(n));
    hashtab::record(table)->keys = keys;
    if (node_t slots = hashtab::record(table)->slots) {
        node_t copy = alloc::copy_series(alloc::buffer_of(slots));
        hashtab::record(table)->slots = hashtab::record(table)->flags = copy;
    }
    cell_of(ctx)->header &= ~cell::context_shared_flag;
    claim_words(ctx);
}

// Changed marks.

namespace {
bool bit_q(alloc::series_buffer_t* bits, int32_t index) {
    uint32_t at = static_cast<uint32_t>(index) / 8;
    return at < bits->tail && (bits->data()[at] >> (index % 8) & 1);
}
}  // namespace

bool mark_in_series(const cell_t* marks, int32_t index) {
    if (!cell::is(marks, type::binary)) return false;
    alloc::series_buffer_t* bits = alloc::buffer_of(marks->w2);
    uint32_t at = static_cast<uint32_t>(index) / 8;
    if (at >= bits->tail) return false;
    bits->data()[at] |= static_cast<uint8_t>(1u << (index % 8));
    return true;
}

namespace {
// Gives a context node without marks its marks cell, all clear (the caller holds the node).
void add_marks_cell(node_t ctx) {
    alloc::series_buffer_t* b = alloc::buffer_of(ctx);
    if (b->size < static_cast<int32_t>(3 * sizeof(cell_t))) b = alloc::expand_series_copy(b, 3 * sizeof(cell_t));
    b->cells()[2] = cell::none();
    b->tail = 3 * sizeof(cell_t);
}
}  // namespace

void mark_changed(node_t ctx, int32_t index) {
    if (mark_in_place(ctx, index)) return;
    collector::held_node hold(ctx);
    if (!marks_of(ctx)) {
        add_marks_cell(ctx);
        if (mark_in_place(ctx, index)) return;
    }
    // A field past the inline marks: every mark moves to a byte series, grown as fields are.
    uint32_t need = static_cast<uint32_t>(index) / 8 + 1;
    cell_t* m = marks_of(ctx);
    if (cell::is(m, type::none)) {
        uint32_t bytes = std::max(need, static_cast<uint32_t>(word_count(ctx) + 7) / 8);
        node_t bits = alloc::alloc_bytes_filled(bytes, 0);
        alloc::series_buffer_t* bb = alloc::buffer_of(bits);
        bb->tail = static_cast<uint32_t>(bb->size);
        m = marks_of(ctx);
        for (int32_t i = 0; i < inline_marks; i++)
            if (inline_mark_word(m, i) >> (i & 31) & 1) bb->data()[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        *m = cell::binary(bits);
    }
    alloc::series_buffer_t* bb = alloc::buffer_of(m->w2);
    if (need > bb->tail) {
        bb = alloc::expand_series_filled(bb, std::max(need, 2 * static_cast<uint32_t>(bb->size)), 0);
        bb->tail = static_cast<uint32_t>(bb->size);
    }
    mark_in_series(marks_of(ctx), index);
}

bool changed_q(node_t ctx, int32_t index) {
    cell_t* m = marks_of(ctx);
    if (!m) return false;
    if (cell::is(m, type::none)) return index < inline_marks && (inline_mark_word(m, index) >> (index & 31) & 1);
    return bit_q(alloc::buffer_of(m->w2), index);
}

bool any_changed_q(node_t ctx) {
    cell_t* m = marks_of(ctx);
    if (!m) return false;
    if (cell::is(m, type::none)) return (m->w1 | m->w2 | m->w3) != 0;
    alloc::series_buffer_t* bb = alloc::buffer_of(m->w2);
    for (uint32_t i = 0; i < bb->tail; i++)
        if (bb->data()[i]) return true;
    return false;
}

void copy_marks(node_t from, node_t to) {
    if (!any_changed_q(from)) return;
    collector::held_node hold(from), hold_to(to);
    add_marks_cell(to);
    cell_t m = *marks_of(from);
    if (cell::is(&m, type::binary)) m = cell::binary(alloc::copy_series(alloc::buffer_of(m.w2)));
    *marks_of(to) = m;
}

void claim_words(node_t ctx) {
    if (shared_q(cell_of(ctx))) return;
    alloc::series_buffer_t* keys = alloc::buffer_of(words_block(ctx));
    for (cell_t *w = keys->cells(), *end = keys->tail_cell(); w < end; w++) ::word::set_context(w, ctx);
}

namespace {
// add_word's first step for a shared table: a word it has is found in place; any other makes
// the context take a table of its own. Returns the context! cell to add to, or nullptr when found.
[[gnu::noinline]] cell_t* unshare_to_add(cell_t* ctx, int32_t symbol, bool any_case, int32_t* out_index, int32_t* found) {
    *found = find_word(ctx, symbol, any_case);
    if (*found >= 0) {
        if (out_index) *out_index = *found;
        return nullptr;
    }
    node_t node = node_of(ctx);
    own_table(node);
    return cell_of(node);
}
}  // namespace

int32_t add_word(cell_t* ctx, int32_t symbol, bool any_case, int32_t* out_index) {
    if (shared_q(ctx)) {
        int32_t found;
        ctx = unshare_to_add(ctx, symbol, any_case, out_index, &found);
        if (!ctx) return found;
    }
    node_t table = ctx->w1;
    node_t node = node_of(ctx);
    bool flagged = ctx->header & cell::context_no_handlers_flag;
    int32_t found = hashtab::find_in_context(table, static_cast<uint32_t>(symbol), any_case, node, out_index);
    if (found < 0 && flagged) cell_of(node)->header &= ~cell::context_no_handlers_flag;  // a new word may name one
    return found;
}

int32_t add(cell_t* ctx, const cell_t* word) {
    node_t node = node_of(ctx);
    collector::held_node hold(node);
    int32_t index = -1;
    int32_t found = add_word(ctx, ::word::symbol_of(word), true, &index);
    if (found < 0 && !stack_held_q(cell_of(node))) append_value(node, nullptr);
    return index;
}

void put(cell_t* ctx, const cell_t* word, const cell_t* value) {
    node_t node = node_of(ctx);
    collector::held_node hold(node);
    collector::held_cell v(*value);
    int32_t index = -1;
    int32_t found = add_word(ctx, ::word::symbol_of(word), true, &index);
    if (found < 0) {
        append_value(node, &v.value);
    } else if (cell_t* slot = value_at(node, index)) {
        copy_cell(&v.value, slot);
    }
}

cell_t* value_of_symbol(int32_t symbol, node_t ctx) {
    if (ctx == 0 || stack_held_q(cell_of(ctx))) ctx = global;
    int32_t index = find_word(cell_of(ctx), symbol, true);
    if (index < 0) return nullptr;
    return value_at(ctx, index);
}

// The global context.

cell_t* make_global_word(int32_t symbol, bool any_case, bool respell) {
    int32_t index = find_word(cell_of(global), symbol, any_case);
    if (index >= 0) {
        cell_t* entry = word_at(global, index);
        if (any_case && respell && ::word::symbol_of(entry) != symbol) {
            // A copy aimed at the spelling asked for. Kept in the root block while booting, so
            // compiled code's globals never move; afterwards in a scratch cell the caller copies.
            static cell_t respelled;
            cell_t copy = *entry;
            ::word::set_symbol(&copy, symbol);
            if (boot::loading_q) return boot::root_append(&copy);
            respelled = copy;
            return &respelled;
        }
        return entry;
    }
    // A case variant gets an entry and a slot of its own, but its index names the first entry
    // of its canonical id, so all spellings share one value.
    int32_t first = any_case ? -1 : find_word(cell_of(global), symbol, true);
    int32_t added = -1;
    add_word(cell_of(global), symbol, any_case, &added);
    append_value(global, nullptr);
    cell_t* entry = word_at(global, added);
    if (first >= 0) ::word::set_index(entry, first);
    return entry;
}

cell_t* add_global(int32_t symbol) {
    cell_t* w = make_global_word(symbol, false, false);
    if (boot::loading_q) return boot::root_append(w);
    return w;
}

cell_t* set_global(int32_t symbol, const cell_t* value) {
    collector::held_cell v(*value);
    int32_t index = find_word(cell_of(global), symbol, false);
    if (index < 0) index = ::word::index_of(add_global(symbol));
    cell_t* slot = alloc::buffer_of(cell_of(global)->w2)->cells() + index;  // heap-held values
    copy_cell(&v.value, slot);
    slot->header &= ~cell::new_line_flag;
    return slot;
}

// Reading and writing.
//
// These read the word cell's payload raw, not through word::: callers (the loop natives' state
// among them) can hand them a cell that is no longer a word, which must still end in the
// language error it always did.

cell_t* set_in(cell_t* word, const cell_t* value, cell_t* ctx, bool notify) {
    if (static_cast<int32_t>(word->w3) < 0) {
        int32_t index = find_word(ctx, static_cast<int32_t>(word->w2), false);
        if (index < 0) {
            // A function's context has no slot beyond its argument frame: never grow it.
            if (stack_held_q(ctx)) fire(err::script_not_defined, word);
            // The word is added at the next index. Adding allocates, and the word cell may sit
            // in a buffer that moves, so its index is written first and the cell not touched
            // afterwards.
            node_t node = node_of(ctx);
            collector::held_cell v(*value);
            cell_t w = *word;
            word->w3 = static_cast<uint32_t>(word_count(node));
            add(ctx, &w);
            w.w3 = static_cast<uint32_t>(word_count(node) - 1);
            return set_in(&w, &v.value, cell_of(node), notify);
        }
        word->w3 = static_cast<uint32_t>(index);
    }
    int32_t index = static_cast<int32_t>(word->w3);
    if (ctx->w2 == 0) fire(err::script_not_defined, word);
    if (stack_held_q(ctx)) {
        cell_t* slot = stack::bottom + (ctx->w2 - 1) + index;
        copy_cell(value, slot);
        slot->header &= ~cell::new_line_flag;
        return slot;
    }
    node_t values = ctx->w2;
    if (kind_of(ctx) == object_kind) {
        node_t node = node_of(ctx);
        if (!mark_in_place(node, index)) {
            // The first mark grows the context node: the value may move meanwhile.
            collector::held_cell v(*value);
            cell_t w = *word;
            mark_changed(node, index);
            return set_in(&w, &v.value, cell_of(node), notify);
        }
        cell_t* owner = owner_of(node);
        if (notify && on_change_hook && cell::is(owner, type::object) && object::events_of(owner) != 0) {
            collector::held_cell v(*value);
            collector::held_cell w(*word);
            collector::held_cell o(*owner);
            cell_t* top = stack::top;
            cell_t* old = stack::push(alloc::buffer_of(values)->cells() + index);
            cell_t* slot = alloc::buffer_of(values)->cells() + index;
            copy_cell(&v.value, slot);
            slot->header &= ~cell::new_line_flag;
            on_change_hook(&o.value, &w.value, old, slot);
            stack::top = top;
            return alloc::buffer_of(values)->cells() + index;
        }
    }
    cell_t* slot = alloc::buffer_of(values)->cells() + index;
    copy_cell(value, slot);
    slot->header &= ~cell::new_line_flag;
    return slot;
}

cell_t* set(cell_t* word, const cell_t* value) {
    node_t ctx = word->w1 ? word->w1 : global;
    return set_in(word, value, cell_of(ctx), true);
}

// The commonest read of all, a word bound to a context that holds values, without a second
// call; the rest, errors included, is get_in's.
cell_t* get(cell_t* word) {
    cell_t* ctx = cell_of(word->w1 ? word->w1 : global);
    int32_t index = static_cast<int32_t>(word->w3);
    if (index >= 0 && ctx->w2 != 0) [[likely]] {
        if (stack_held_q(ctx)) return stack::bottom + (ctx->w2 - 1) + index;
        return alloc::buffer_of(ctx->w2)->cells() + index;
    }
    return get_in(word, ctx);
}

cell_t* get_in(cell_t* word, cell_t* ctx) {
    int32_t index = static_cast<int32_t>(word->w3);
    if (index < 0) {
        if (static_cast<int32_t>(word->w2) == words::self && word->w1) return owner_of(word->w1);
        fire(err::script_no_value, word);
    }
    if (ctx->w2 == 0) fire(err::script_not_in_context, word);
    if (stack_held_q(ctx)) return stack::bottom + (ctx->w2 - 1) + index;
    return alloc::buffer_of(ctx->w2)->cells() + index;
}

// Making contexts.

node_t make_node(int32_t slots, bool stack_held, bool for_object, cell_t* source, uint32_t kind) {
    if (slots <= 0) slots = 1;
    collector::held_cell src;
    if (source) src.value = *source;
    node_t node = alloc::alloc_cells(2);
    collector::held_node hold(node);
    {
        alloc::series_buffer_t* b = alloc::buffer_of(node);
        b->cells()[0] = unset_cell;
        b->cells()[1] = unset_cell;
        b->tail = 32;
    }
    node_t table = hashtab::make(static_cast<uint32_t>(slots), source ? &src.value : nullptr,
                                 hashtab::kind_symbols, source ? 2 : 0);
    uint32_t flags = (stack_held ? cell::context_stack_flag : 0u) |
                     (for_object ? cell::context_object_flag : 0u);
    // The context! cell is written before the values block is made, so a collection meanwhile
    // marks the word table through it.
    cell_t* c = cell_of(node);
    *c = cell::context(kind, flags, table, 0, node);
    if (!stack_held) {
        node_t values = alloc::alloc_unset_cells(static_cast<uint32_t>(slots));
        cell_of(node)->w2 = values;
    }
    return node;
}

node_t make_from_spec(const cell_t* spec, bool stack_held, bool for_object, uint32_t kind) {
    alloc::series_buffer_t* sb = alloc::buffer_of(series::node_of(spec));
    int32_t slots = static_cast<int32_t>(sb->tail / 16) - static_cast<int32_t>(series::index_of(spec));
    node_t spec_node = series::node_of(spec);
    collector::held_node hold_spec(spec_node);
    node_t node = make_node(slots, stack_held, for_object, nullptr, kind);
    collector::held_node hold(node);
    uint32_t n = alloc::buffer_of(spec_node)->tail / 16;
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; i++) {
        cell_t* v = alloc::buffer_of(spec_node)->cells() + i;
        uint32_t t = cell::type_of(v);
        if (t != type::word && t != type::get_word && t != type::lit_word && t != type::refinement)
            continue;
        int32_t index = -1;
        add_word(cell_of(node), ::word::symbol_of(v), true, &index);
        count++;
    }
    if (!stack_held) {
        alloc::series_buffer_t* vb = alloc::buffer_of(cell_of(node)->w2);
        if (count * 16 > static_cast<uint32_t>(vb->size)) {
            vb = alloc::expand_series(vb, count * 16);
            for (uint32_t i = vb->tail / 16; i < count; i++) vb->cells()[i] = unset_cell;
        }
        vb->tail = count * 16;
    }
    return node;
}

node_t clone_words(cell_t* holder, uint32_t kind) {
    collector::held_cell h(*holder);
    node_t old = object::context_of(holder);
    int32_t n = word_count(old);
    cell_t* oc = cell_of(old);
    node_t node = make_node(n, stack_held_q(oc), cell::context_for_object_q(oc), oc, kind);
    claim_words(node);
    object::set_context(holder, node);
    return node;
}

// Binding.

int32_t bind_word(cell_t* ctx, cell_t* word) {
    int32_t index = find_word(ctx, ::word::symbol_of(word), true);
    if (index >= 0) {
        ::word::set_context(word, node_of(ctx));
        ::word::set_index(word, index);
    }
    return index;
}

namespace {

// The series bind_block has walked, as (node, head), in an open-addressed set. bind_block
// neither evaluates nor allocates, so it never runs inside itself: one table serves every call,
// and a call empties it by taking a new stamp (entries of older stamps are free places) instead
// of clearing it. Binding the library at start-up cleared and often regrew a table of its own
// for each of several hundred bodies.
class walked_t {
public:
    walked_t() {
        if (table.empty()) table.resize(2048);  // what binding the library grows it to
        if (++stamp == 0) {
            for (entry_t& e : table) e.stamp = 0;
            stamp = 1;
        }
        count = 0;
    }

    bool first_visit(node_t n, uint32_t head) {
        uint64_t key = static_cast<uint64_t>(n) << 32 | head;
        if (2 * (count + 1) > table.size()) grow();
        size_t mask = table.size() - 1;
        for (size_t i = (key * 0x9E3779B97F4A7C15ull) >> 32 & mask;; i = (i + 1) & mask) {
            entry_t& e = table[i];
            if (e.stamp != stamp) {
                e = {key, stamp};
                count++;
                return true;
            }
            if (e.key == key) return false;
        }
    }

private:
    struct entry_t {
        uint64_t key;
        uint32_t stamp;
    };

    static void grow() {
        std::vector<entry_t> old(2 * table.size(), entry_t{0, 0});
        old.swap(table);
        count = 0;
        for (const entry_t& e : old)
            if (e.stamp == stamp) place(e.key);
    }
    static void place(uint64_t key) {
        size_t mask = table.size() - 1;
        size_t i = (key * 0x9E3779B97F4A7C15ull) >> 32 & mask;
        while (table[i].stamp == stamp) i = (i + 1) & mask;
        table[i] = {key, stamp};
        count++;
    }

    static inline std::vector<entry_t> table;
    static inline uint32_t stamp = 0;
    static inline size_t count = 0;
};

}  // namespace

cell_t* bind_block(cell_t* block, cell_t* ctx, bool self) {
    // Depth-first over nested blocks with an explicit stack (deep data never recurses on the C
    // stack). Binding twice changes nothing, so each series is walked once from each head it is
    // met at: self-containing blocks end, and a block shared many times over (a block of two
    // copies of a block of two copies ...) costs its size, not the number of paths to it.
    // Nothing here allocates in the collected heap or evaluates, so cells are read in place.
    struct level_t {
        node_t node;
        uint32_t pos;
    };
    node_t ctx_node = node_of(ctx);
    // A small context (against the block's length) is looked up through the binder's table,
    // a large one through its hash table: marking its every word would cost more.
    uint32_t length = alloc::buffer_of(series::node_of(block))->tail / 16;
    uint32_t budget = 16 + 4 * (length > series::index_of(block) ? length - series::index_of(block) : 0);
    binder::scope_t binder(ctx_node, budget);
    const word_lookup_t look{*ctx, binder.opened};
    walked_t walked;
    static std::vector<level_t> walk;  // kept between calls, as the walked set is
    walk.clear();
    walk.push_back({series::node_of(block), series::index_of(block)});
    walked.first_visit(series::node_of(block), series::index_of(block));
    hooks::changing(alloc::buffer_of(series::node_of(block)));  // its words' bindings change in place
    while (!walk.empty()) {
        level_t& top = walk.back();
        alloc::series_buffer_t* b = alloc::buffer_of(top.node);
        cell_t* cells = b->cells();
        uint32_t n = b->tail / 16;
        uint32_t pos = top.pos;
        node_t inner = 0;
        uint32_t inner_head = 0;
        while (pos < n) {
            cell_t* v = cells + pos++;
            uint32_t t = cell::type_of(v);
            if (bound_kind_q(t)) {
                if (self && t == type::word && ::word::symbol_of(v) == words::self) {
                    ::word::set_context(v, ctx_node);
                    ::word::set_index(v, static_cast<int32_t>(cell::no_index));
                } else {
                    int32_t index = look.find(static_cast<uint32_t>(::word::symbol_of(v)));
                    if (index >= 0) {
                        ::word::set_context(v, ctx_node);
                        ::word::set_index(v, index);
                    }
                }
            } else if (block_like_q(t) && series::node_of(v) && walked.first_visit(series::node_of(v), series::index_of(v))) {
                inner = series::node_of(v);
                inner_head = series::index_of(v);
                break;
            }
        }
        if (!inner) {
            walk.pop_back();
            continue;
        }
        top.pos = pos;
        hooks::changing(alloc::buffer_of(inner));
        walk.push_back({inner, inner_head});
    }
    return block;
}

namespace {

// find_word(any case) of a context, the few words of a table without buckets compared in place.
int32_t find_any_case(node_t node, uint32_t symbol) {
    const hashtab::table_t* r = hashtab::record(word_table(node));
    if (r->slots != 0) return find_word(cell_of(node), static_cast<int32_t>(symbol), true);
    const cell_t* symbols = alloc::buffer_of(symbol::table)->cells();
    auto resolve = [symbols](uint32_t id) {
        int32_t alias = symbol::alias_of(&symbols[id - 1]);
        return alias > 0 ? static_cast<uint32_t>(alias) : id;
    };
    uint32_t want = resolve(symbol);
    alloc::series_buffer_t* keys = alloc::buffer_of(r->keys);
    const cell_t* k = keys->cells();
    int32_t n = static_cast<int32_t>(keys->tail / sizeof(cell_t));
    for (int32_t i = 0; i < n; i++)
        if (resolve(static_cast<uint32_t>(::word::symbol_of(&k[i]))) == want) return i;
    return -1;
}

// True when no two words of the table share a canonical id, so a word spelled as the key at
// index i is found at i and nowhere else. A table without buckets never holds two spellings
// (symbol-tables.cpp); one with buckets is checked, and the answer kept for the last table
// asked about until the next collection (a shared table is never written, and only a
// collection frees its node for reuse).
bool distinct_canonicals(node_t table) {
    const hashtab::table_t* r = hashtab::record(table);
    if (r->slots == 0) return true;
    static node_t known = 0;
    static uint64_t known_at = 0;
    if (known == table && known_at == collector::collections()) return true;
    static std::vector<uint32_t> ids;
    ids.clear();
    alloc::series_buffer_t* keys = alloc::buffer_of(r->keys);
    for (const cell_t *k = keys->cells(), *end = keys->tail_cell(); k < end; k++)
        ids.push_back(symbol::resolve(static_cast<uint32_t>(::word::symbol_of(k))));
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return false;
    known = table;
    known_at = collector::collections();
    return true;
}

// Words a shared table lacks, as rebind_same_shape found them (`i` in `make proto [x: i]` in a
// loop is looked up at every make otherwise): by table and symbol, emptied by every collection,
// the only event that frees a table's node for reuse (a shared table is never written, and a
// symbol's canonical id never changes).
struct miss_t {
    node_t table;
    uint32_t symbol;
};
miss_t misses[16];
void forget_misses() { std::memset(misses, 0, sizeof misses); }
inline miss_t& miss_slot(node_t table, uint32_t symbol) { return misses[(symbol ^ table) & 15]; }

// collect_and_bind_flat for a context that shares its word table (an object made from a
// prototype) and a spec whose words were last bound to another context of that table, as the
// spec of the same `make` in a loop is: a word bound there at index i and spelled as the key at
// i is bound here at i by a change of its context alone, with no lookup; only the other words
// are looked up. False, having bound only some words (as binding binds them), when a set-word
// is not in the table (the context must grow) or the block holds a block, paren or path: the
// general paths then bind the whole block.
bool rebind_same_shape(node_t node, node_t bnode, uint32_t head, uint32_t end) {
    node_t table = word_table(node);
    if (!distinct_canonicals(table)) return false;
    alloc::series_buffer_t* b = alloc::buffer_of(bnode);
    hooks::changing(b);  // its words' bindings change in place
    const cell_t* keys = word_at(node, 0);
    uint32_t n = static_cast<uint32_t>(word_count(node));
    // A table without buckets is searched here in order (find_any_case's walk, with the
    // addresses it needs read once).
    bool in_order = hashtab::record(table)->slots == 0;
    auto resolve = [](const cell_t* symbols, uint32_t id) {
        int32_t alias = symbol::alias_of(&symbols[id - 1]);
        return alias > 0 ? static_cast<uint32_t>(alias) : id;
    };
    constexpr uint64_t bound_kinds = uint64_t{1} << type::word | uint64_t{1} << type::set_word |
                                     uint64_t{1} << type::get_word | uint64_t{1} << type::lit_word |
                                     uint64_t{1} << type::refinement;
    constexpr uint64_t nested_kinds = uint64_t{1} << type::block | uint64_t{1} << type::paren |
                                      uint64_t{1} << type::hash | uint64_t{1} << type::path |
                                      uint64_t{1} << type::lit_path | uint64_t{1} << type::set_path |
                                      uint64_t{1} << type::get_path;
    node_t same = node;  // the last context found to have this table
    for (cell_t *v = b->cells() + head, *stop = b->cells() + end; v < stop; v++) {
        uint32_t t = cell::type_of(v);
        uint64_t kind = t < 64 ? uint64_t{1} << t : 0;
        if (!(kind & bound_kinds)) {
            if (kind & nested_kinds) return false;
            continue;
        }
        int32_t symbol = ::word::symbol_of(v);
        if (t == type::word && symbol == words::self) {
            ::word::set_context(v, node);
            ::word::set_index(v, static_cast<int32_t>(cell::no_index));
            continue;
        }
        node_t bound = ::word::context_of(v);
        uint32_t index = static_cast<uint32_t>(::word::index_of(v));
        if (bound != 0 && index < n && keys[index].w2 == static_cast<uint32_t>(symbol) &&
            (bound == same || (cell_of(bound)->w1 == table && (same = bound)))) {
            ::word::set_context(v, node);
            continue;
        }
        miss_t& miss = miss_slot(table, static_cast<uint32_t>(symbol));
        if (miss.table == table && miss.symbol == static_cast<uint32_t>(symbol) && t != type::set_word) continue;
        int32_t found = -1;
        if (in_order) {
            const cell_t* symbols = alloc::buffer_of(symbol::table)->cells();
            uint32_t want = resolve(symbols, static_cast<uint32_t>(symbol));
            for (uint32_t k = 0; k < n; k++)
                if (resolve(symbols, keys[k].w2) == want) {
                    found = static_cast<int32_t>(k);
                    break;
                }
        } else {
            found = find_any_case(node, static_cast<uint32_t>(symbol));
        }
        if (found < 0) {
            if (t == type::set_word) return false;
            miss = {table, static_cast<uint32_t>(symbol)};
            continue;
        }
        ::word::set_context(v, node);
        ::word::set_index(v, found);
    }
    return true;
}

}  // namespace

int collect_and_bind_flat(cell_t* ctx, cell_t* block) {
    node_t bnode = series::node_of(block);
    alloc::series_buffer_t* b = alloc::buffer_of(bnode);
    uint32_t end = b->tail / sizeof(cell_t);
    if (series::index_of(block) > end) series::set_index(block, end);
    uint32_t head = series::index_of(block);
    // A long block is left to the general walk, which costs little against it, so that looking
    // for a nested block costs nothing much either.
    if (end - head > 64) return -1;
    node_t node = node_of(ctx);
    if (shared_q(ctx) && rebind_same_shape(node, bnode, head, end)) return 0;
    for (uint32_t i = head; i < end; i++)
        if (block_like_q(cell::type_of(b->cells() + i))) return -1;
    collector::held_node hold(bnode);
    int32_t before = word_count(node);
    for (uint32_t i = head; i < end; i++) {
        const cell_t* v = alloc::buffer_of(bnode)->cells() + i;
        if (!cell::is(v, type::set_word)) continue;
        // A word the context has is found in place, without add's holds (a table with buckets
        // finds it as fast itself).
        if (hashtab::record(word_table(node))->slots == 0 && find_any_case(node, static_cast<uint32_t>(::word::symbol_of(v))) >= 0) continue;
        cell_t w = *v;
        add(cell_of(node), &w);
    }
    b = alloc::buffer_of(bnode);
    hooks::changing(b);  // its words' bindings change in place
    for (cell_t *v = b->cells() + head, *stop = b->cells() + end; v < stop; v++) {
        uint32_t t = cell::type_of(v);
        if (!bound_kind_q(t)) continue;
        if (t == type::word && ::word::symbol_of(v) == words::self) {
            ::word::set_context(v, node);
            ::word::set_index(v, static_cast<int32_t>(cell::no_index));
        } else if (int32_t index = find_any_case(node, static_cast<uint32_t>(::word::symbol_of(v))); index >= 0) {
            ::word::set_context(v, node);
            ::word::set_index(v, index);
        }
    }
    return word_count(node) > before ? 1 : 0;
}

bool collect_set_words(cell_t* ctx, cell_t* block) {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(block));
    if (series::index_of(block) > b->tail / 16) series::set_index(block, b->tail / 16);
    node_t node = node_of(ctx);
    node_t bnode = series::node_of(block);
    collector::held_node hold(bnode);
    uint32_t head = series::index_of(block);
    int32_t before = word_count(node);
    for (uint32_t i = head; i < alloc::buffer_of(bnode)->tail / 16; i++) {
        cell_t* v = alloc::buffer_of(bnode)->cells() + i;
        if (!cell::is(v, type::set_word)) continue;
        cell_t w = *v;
        add(cell_of(node), &w);
    }
    return word_count(node) > before;
}

namespace {
// The word table, the values unless they live on the value stack, and the context's own node:
// w3 names it, so a copy of the cell keeps its context alive.
void mark_payload(const cell_t* c) {
    collector::mark_table(c->w1);
    if (!cell::context_stack_held_q(c) && c->w2) collector::mark_node(c->w2);
    if (c->w3) collector::mark_context(c->w3);
}
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.mark = mark_payload;
    datatype::register_(type::context, 0, "context!", row);
    collector::add_after_callback(forget_misses);
}

void init_global() {
    global = make_node(4000, false, false, nullptr, global_kind);
    // The root block keeps the global context alive.
    cell_t keep = *cell_of(global);
    boot::root_append(&keep);
    hooks::global_context = [] { return global; };
    hooks::value_of_symbol = [](uint32_t ctx, uint32_t symbol) -> const cell_t* {
        return value_of_symbol(static_cast<int32_t>(symbol), ctx);
    };
}

}  // namespace context
