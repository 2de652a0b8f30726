// Binding a block to a small context without a hash lookup per word: the context's words are
// marked once in a table indexed by canonical symbol id, then each word of the block costs one
// array read. Used only while binding (context::bind_block, context::copy_bound), which
// evaluates nothing and adds no symbol or word, so the table cannot go stale.
#pragma once

#include <cstdint>

#include "datatypes/context.h"
#include "runtime/memory.h"

namespace context::binder {

// Marks ctx's words; true if the table now stands in for the context's own lookup. False where
// it cannot (a table already open, a removed word, two spellings of one canonical id, whose
// lookup order the hash table decides) or where marking would cost more than it saves (more
// words than `budget`).
bool open(alloc::node_t ctx, uint32_t budget);
void close();

namespace detail {
// Per symbol id: its canonical id once looked up (0 before: an alias never changes), and the
// mark of the open context's words.
struct entry_t {
    uint32_t canonical;
    uint32_t stamp;  // == generation: a word of the open context, at index
    int32_t index;
};
extern entry_t* entries;
extern uint32_t size;
extern uint32_t generation;
uint32_t canonical(uint32_t symbol);  // fills entries[symbol].canonical
}  // namespace detail

// The index of symbol's canonical id in the open context, or -1.
inline int32_t find(uint32_t symbol) {
    using namespace detail;
    // A symbol made since the table was sized is no word of the open context.
    if (symbol == 0 || symbol >= size) return -1;
    uint32_t c = entries[symbol].canonical;
    if (c == 0) c = canonical(symbol);
    return entries[c].stamp == generation ? entries[c].index : -1;
}

// The table opened for a scope, closed at its end (also when an error unwinds it).
class scope_t {
public:
    scope_t(alloc::node_t ctx, uint32_t budget) : opened(open(ctx, budget)) {}
    ~scope_t() {
        if (opened) close();
    }
    scope_t(const scope_t&) = delete;
    scope_t& operator=(const scope_t&) = delete;
    const bool opened;  // as open() answered
};

}  // namespace context::binder

namespace context {

// The kinds of word that binding binds.
inline bool bound_kind_q(uint32_t t) {
    return t == type::word || t == type::set_word || t == type::get_word || t == type::lit_word ||
           t == type::refinement;
}

// A word's index in the context being bound, or -1: through the binder's table when it stands in
// for the context's own lookup, else the context's any-case lookup. Holds a copy of the
// context's cell 0, whose word table stays the same while its buffer may move.
struct word_lookup_t {
    cell_t ctx_cell;
    bool binder;
    int32_t find(uint32_t symbol) const {
        return binder ? binder::find(symbol) : find_word(&ctx_cell, static_cast<int32_t>(symbol), true);
    }
};

}  // namespace context
