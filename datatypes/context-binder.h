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
int32_t find(uint32_t symbol);  // the index of symbol's canonical id in the open context, or -1
void close();

}  // namespace context::binder
