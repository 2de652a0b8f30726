// Symbol interning and context word lookup: the kind-2 hash tables (runtime/hashtab.h) as the
// symbol table and the context word tables use them.
#pragma once
#include <cstdint>

#include "runtime/hashtab.h"

namespace hashtab {

may_allocate uint32_t intern_symbol(node_t table, const uint8_t* bytes, uint32_t n, bool any_case);
// Returns the word's index or -1. With ctx (adding): a missing word is appended to the word list
// and -1 returned; *index receives the index either way.
may_allocate int32_t find_in_context(node_t word_table, uint32_t symbol, bool case_insensitive,
                                     node_t ctx, int32_t* index);

}  // namespace hashtab
