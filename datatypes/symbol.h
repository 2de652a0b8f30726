// Symbols: the written forms of words. A symbol id is a 1-based position in the symbol table,
// one block of symbol cells. ASCII letters fold: a text that differs from an earlier one only in
// the case of A-Z gets its own id, whose alias is the earlier (canonical) id. Word equality,
// context lookup and binding compare canonical ids; forming and molding use the word's own text.
//
// Callers keep ids, never symbol cells: the table grows and moves.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace symbol {

// The cell of one symbol: w1 alias (-1, or the canonical id), w2 node of its string! buffer
// (0 until needed), w3 node of its UTF-8 bytes followed by a 0 byte (the tail on that byte).
using tul_symbol_t = cell_t;
inline int32_t alias_of(const cell_t* sym) {
    TUL_ASSERT(cell::is(sym, type::symbol));
    return static_cast<int32_t>(sym->w1);
}
inline alloc::node_t string_of(const cell_t* sym) {
    TUL_ASSERT(cell::is(sym, type::symbol));
    return sym->w2;
}
inline alloc::node_t bytes_of(const cell_t* sym) {
    TUL_ASSERT(cell::is(sym, type::symbol));
    return sym->w3;
}

void init();        // registers symbol! (only `compare`)
void init_table();  // makes the symbol table and its hash table (4000 symbols)

extern alloc::node_t table;       // the symbol block
extern alloc::node_t hash_table;  // its kind-2 hash record

may_allocate uint32_t make(const char* text);
may_allocate uint32_t make_any_case(const char* text);
may_allocate uint32_t make_from_utf8(const uint8_t* bytes, uint32_t n);
may_allocate uint32_t make_from_string(const cell_t* str, int32_t part);  // part -1: all
inline uint32_t intern(const char* text) { return make(text); }

// The symbol's cell, with its string made. Valid until the next symbol is made.
may_allocate cell_t* get(uint32_t id);
// The cell as it is (no string made).
inline cell_t* cell_of(uint32_t id) { return alloc::buffer_of(table)->cells() + (id - 1); }
may_allocate void make_string(cell_t* sym);
// The canonical id (inline: binding and every context lookup ask it).
[[gnu::always_inline]] inline uint32_t resolve(uint32_t id) {
    int32_t alias = static_cast<int32_t>(cell_of(id)->w1);
    return alias > 0 ? static_cast<uint32_t>(alias) : id;
}
// The symbol's UTF-8 text and its byte length (never reallocates: the bytes end in a 0).
const char* utf8_of(uint32_t id, uint32_t* length = nullptr);
uint32_t count();  // symbols made so far

int compare(cell_t* a, cell_t* b, int mode);

}  // namespace symbol
