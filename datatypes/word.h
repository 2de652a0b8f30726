// The five word types: word!, set-word!, lit-word!, get-word!, refinement! (and issue!, which
// shares the payload). A word cell:
//   header  the type; bit 30 new line; a copy of an object's word-table entry may carry bit 13
//   w1      node of the context the word is bound to, 0 when unbound
//   w2      symbol id of the word's own text (equality goes through the canonical id)
//   w3      index in the context, -1 while unresolved
#pragma once
#include <cstdint>

#include "datatypes/symbol.h"
#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace word {

using alloc::node_t;

// The word type sets, by type id (the ids run word!, set-word!, lit-word!, get-word!,
// refinement!, issue!, so each set is one range test).
static_assert(type::set_word == type::word + 1 && type::lit_word == type::word + 2 &&
              type::get_word == type::word + 3 && type::refinement == type::word + 4 &&
              type::issue == type::word + 5);
// The four plain word types: word!, set-word!, lit-word!, get-word!.
[[gnu::always_inline]] inline bool plain_word_q(uint32_t t) { return t >= type::word && t <= type::get_word; }
[[gnu::always_inline]] inline bool plain_word_q(const cell_t* w) { return plain_word_q(cell::type_of(w)); }
// The five word types: the plain four and refinement!.
[[gnu::always_inline]] inline bool word_or_refinement_q(uint32_t t) {
    return t >= type::word && t <= type::refinement;
}
// Word cells: the five word types and issue!, all with the word payload.
[[gnu::always_inline]] inline bool word_cell_type_q(uint32_t t) { return t >= type::word && t <= type::issue; }
[[gnu::always_inline]] inline bool word_cell_q(const cell_t* w) { return word_cell_type_q(cell::type_of(w)); }
inline int32_t symbol_of(const cell_t* w) {
    TUL_ASSERT(word_cell_q(w));
    return static_cast<int32_t>(w->w2);
}
inline int32_t index_of(const cell_t* w) {
    TUL_ASSERT(word_cell_q(w));
    return static_cast<int32_t>(w->w3);
}
inline node_t context_of(const cell_t* w) {
    TUL_ASSERT(word_cell_q(w));
    return w->w1;
}
// The canonical symbol of a word cell: words that differ only in letter case share it.
[[gnu::always_inline]] inline uint32_t canonical_of(const cell_t* w) {
    return symbol::resolve(static_cast<uint32_t>(symbol_of(w)));
}
inline void set_symbol(cell_t* w, int32_t symbol) {
    TUL_ASSERT(word_cell_q(w));
    w->w2 = static_cast<uint32_t>(symbol);
}
inline void set_index(cell_t* w, int32_t index) {
    TUL_ASSERT(word_cell_q(w));
    w->w3 = static_cast<uint32_t>(index);
}
inline void set_context(cell_t* w, node_t ctx) {
    TUL_ASSERT(word_cell_q(w));
    w->w1 = ctx;
}

// Constructors.
may_allocate cell_t* load(const char* text);  // bound to the global context (root copy while booting)
may_allocate cell_t* make_at(int32_t symbol, cell_t* c);  // bound globally, added when absent
may_allocate cell_t* push_symbol(int32_t symbol);

may_allocate cell_t* to_string(const cell_t* w);  // pushes a new string! holding a copy of the text
int scan_type(const cell_t* w);

// Actions.
may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);  // make and to
may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* v1, cell_t* v2, int mode);
void index_q();

void init();

}  // namespace word

// The actions of the four other word types.
#define TUL_WORD_TYPE_API                                                                     \
    may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);                   \
    void init();

namespace lit_word { TUL_WORD_TYPE_API }
namespace set_word { TUL_WORD_TYPE_API }
namespace get_word { TUL_WORD_TYPE_API }
namespace refinement {
TUL_WORD_TYPE_API
may_allocate cell_t* load_in_root(const char* text);  // unbound, in the root block
}
#undef TUL_WORD_TYPE_API
