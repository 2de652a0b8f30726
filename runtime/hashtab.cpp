// Stand-ins until the hash tables land.
#include "runtime/hashtab.h"

#include "runtime/throw.h"

namespace hashtab {
#define NB(name) rt::not_built("hashtab::" name)
table_t* record(node_t) { NB("record"); }
uint32_t murmur3_32(const void*, size_t, uint32_t) { NB("murmur3_32"); }
uint32_t hash_bytes(const void*, uint32_t) { NB("hash_bytes"); }
uint32_t hash_int(uint32_t) { NB("hash_int"); }
uint32_t hash_string(const cell_t*, bool) { NB("hash_string"); }
const uint8_t* lower_ascii(const uint8_t*, uint32_t) { NB("lower_ascii"); }
int compare_bytes(const uint8_t*, const uint8_t*, uint32_t, bool) { NB("compare_bytes"); }
uint32_t hash_value(const cell_t*, bool) { NB("hash_value"); }
bool reference_type_q(const cell_t*) { NB("reference_type_q"); }
uint32_t round_pow2(uint32_t) { NB("round_pow2"); }
node_t make(uint32_t, cell_t*, uint32_t, int) { NB("make"); }
node_t copy_from(cell_t*, node_t) { NB("copy_from"); }
void put_all(node_t, uint32_t, uint32_t) { NB("put_all"); }
void put(node_t, cell_t*) { NB("put"); }
cell_t* put_key(node_t, cell_t*, int*) { NB("put_key"); }
cell_t* get(node_t, const cell_t*, int32_t, int32_t, int, bool, bool) { NB("get"); }
cell_t* find_next(node_t, const cell_t*, int32_t*, int32_t*, int32_t*) { NB("find_next"); }
void delete_(node_t, cell_t*) { NB("delete"); }
void delete_range(node_t, int32_t, int32_t) { NB("delete_range"); }
int update_range(node_t, int32_t, int32_t, int32_t, bool) { NB("update_range"); }
void move_keys(node_t, int32_t, int32_t, int32_t) { NB("move_keys"); }
void reset(node_t, uint32_t) { NB("reset"); }
void resize(node_t, uint32_t) { NB("resize"); }
void rehash(node_t, uint32_t) { NB("rehash"); }
void rehash_nodes(node_t) { NB("rehash_nodes"); }
void rebuild_nodes(node_t, uint32_t) { NB("rebuild_nodes"); }
void refresh(node_t) { NB("refresh"); }
cell_t* put_node(node_t, node_t) { NB("put_node"); }
cell_t* get_node(node_t, node_t) { NB("get_node"); }
cell_t* delete_node(node_t, node_t) { NB("delete_node"); }
node_t copy(node_t, node_t) { NB("copy"); }
void clear(node_t) { NB("clear"); }
void mark(node_t) { NB("mark"); }
void sweep(node_t) { NB("sweep"); }
uint32_t intern_symbol(node_t, const uint8_t*, uint32_t, bool) { NB("intern_symbol"); }
int32_t find_in_context(node_t, uint32_t, bool, node_t, int32_t*) { NB("find_in_context"); }
}  // namespace hashtab

namespace intmap {
map_t* make(uint32_t) { NB("intmap::make"); }
void put(map_t*, uint32_t, uint32_t) { NB("intmap::put"); }
uint32_t* get(map_t*, uint32_t) { NB("intmap::get"); }
int32_t find_slot(map_t*, uint32_t) { NB("intmap::find_slot"); }
int resize(map_t*, uint32_t) { NB("intmap::resize"); }
void free(map_t*) { NB("intmap::free"); }
void delete_(map_t*, uint32_t) { NB("intmap::delete"); }
void clear(map_t*) { NB("intmap::clear"); }
uint32_t* next(map_t*, uint32_t*) { NB("intmap::next"); }
}  // namespace intmap
