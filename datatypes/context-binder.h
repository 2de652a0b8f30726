// Binding a block to a small context without a hash lookup per word: the context's words are
// marked once in a table indexed by canonical symbol id, then each word of the block costs one
// array read. Used only inside context::bind_block, which neither allocates nor evaluates while
// it walks, so the table cannot go stale (no symbol or word is added meanwhile).
#pragma once

#include <cstdint>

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

}  // namespace context::binder
