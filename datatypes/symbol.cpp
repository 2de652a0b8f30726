// Stand-ins until the symbol table lands.
#include "datatypes/symbol.h"

#include "runtime/throw.h"

namespace symbol {
#define NB(name) rt::not_built("symbol::" name)
alloc::node_t table = 0;
alloc::node_t hash_table = 0;
uint32_t make(const char*) { NB("make"); }
uint32_t make_any_case(const char*) { NB("make_any_case"); }
uint32_t make_from_utf8(const uint8_t*, uint32_t) { NB("make_from_utf8"); }
uint32_t make_from_string(const cell_t*, int32_t) { NB("make_from_string"); }
cell_t* get(uint32_t) { NB("get"); }
cell_t* cell_of(uint32_t) { NB("cell_of"); }
void make_string(cell_t*) { NB("make_string"); }
uint32_t resolve(uint32_t) { NB("resolve"); }
int32_t alias_of(uint32_t) { NB("alias_of"); }
const char* utf8_of(uint32_t, uint32_t*) { NB("utf8_of"); }
const uint8_t* to_text(uint32_t) { NB("to_text"); }
uint32_t count() { NB("count"); }
bool any_type_q(const cell_t*) { NB("any_type_q"); }
int compare(cell_t*, cell_t*, int) { NB("compare"); }
}  // namespace symbol
