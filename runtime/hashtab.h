// The shared open-addressing hash table, the value hashes (symbol interning and context word
// lookup over it are datatypes/symbol-tables.h), and the small integer map the collector uses
// while it compacts nodes.
//
// One table type serves five kinds: the index of a hash! (kind 0, keeps equal keys), of a map!
// (kind 1), the symbol table and context word tables (kind 2), identity maps from a series node
// to a few value cells (kind 3) and the ownership table (kind 4). The table does not own its keys
// (kinds 0-2 index cells of a block); kinds 3 and 4 keep entries of their own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/memory.h"

namespace hashtab {

using alloc::node_t;

constexpr uint32_t seed = 0x0056D604;

enum kind : uint32_t { kind_hash = 0, kind_map = 1, kind_symbols = 2, kind_identity = 3, kind_ownership = 4 };

// The table record, kept in a 44-byte series; a table is referred to by that series' node.
struct table_t {
    uint32_t count;      // keys present
    uint32_t positions;  // kind 0: node of the key position -> bucket + 1 array; kinds 3, 4: entry size
    uint32_t chains;     // kind 0: node of the duplicate store (a block of raw-array handles);
                         // kind 2 without buckets: the bucket count they start from
    uint32_t flags;      // node of the 2-bit bucket states: 10 empty, 01 deleted, 00 used
    uint32_t slots;      // node of one 32-bit word per bucket (both 0: a context's word table
                         // whose few words are searched in order, symbol-tables.cpp)
    uint32_t keys;       // node of the key block (kinds 0-2) or of the entry block (3, 4)
    uint32_t occupied;   // used or deleted buckets
    uint32_t buckets;    // a power of two, at least 4
    uint32_t limit;      // growth threshold for occupied
    uint32_t kind;
    uint32_t stamp;      // 0, or collections + 1 at the last (re)hash (identity-keyed tables)
};
static_assert(sizeof(table_t) == 44);

// The record's current address (inline: table operations look it up again after each step
// that may allocate).
inline table_t* record(node_t table) { return reinterpret_cast<table_t*>(alloc::buffer_of(table)->data()); }

// Hashing.
uint32_t murmur3_32(const void* data, size_t n, uint32_t seed);  // MurmurHash3 x86_32
uint32_t hash_bytes(const void* data, uint32_t n);              // with the process seed
// fmix32: every input bit reaches every output bit. Node ids and symbol numbers hash through it.
inline uint32_t hash_int(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}
uint32_t hash_string(const cell_t* str, bool case_sensitive);
// An integer's hash is its value: neighbouring keys take neighbouring buckets, so a run of
// integer keys is filled and read in memory order. Keys that share their low bits part at the
// second probe, whose step is a full mix of the hash.
inline uint32_t hash_integer(const cell_t* c) { return c->w2; }
// hash_bytes of the cell's bytes from payload word first_word (1-3) on.
inline uint32_t hash_cell_words(const cell_t* c, int first_word, uint32_t bytes) {
    return hash_bytes(reinterpret_cast<const uint8_t*>(c) + 4 * first_word, bytes);
}
uint32_t hash_lower_ascii(const uint8_t* bytes, uint32_t n);  // hash_bytes of the bytes with A-Z as a-z
int compare_bytes(const uint8_t* a, const uint8_t* b, uint32_t n, bool exact);  // 0 when equal
// The type's hash slot (runtime/actions.h); 0 for a type without one.
uint32_t hash_value(const cell_t* value, bool case_sensitive);
bool reference_type_q(const cell_t* value);  // the type's reference flag (runtime/actions.h)
uint32_t round_pow2(uint32_t n);

// Tables. `extra`: kind 2 with a cell given and extra 2 copies that context's word table;
// kinds 3 and 4 the number of value cells per entry.
may_allocate node_t make(uint32_t size, cell_t* block, uint32_t kind, int extra);
may_allocate node_t copy_from(cell_t* ctx_cell, node_t new_table);
may_allocate void put_all(node_t table, uint32_t head, uint32_t step);
// hash: the key's hash when the caller has it (a map's lookup that did not find the key).
may_allocate void put(node_t table, cell_t* key, const uint32_t* hash = nullptr);
// The key cell must already be in the key block. report: 2 when the whole table was rebuilt.
may_allocate cell_t* put_key(node_t table, cell_t* key, int* report, const uint32_t* hash = nullptr);
// Where and how a lookup searches (hash! tables: the positions from head, every skip-th).
struct lookup_t {
    int32_t head = 0;
    int32_t skip = 1;
    int mode = cmp::equal;
    bool reverse = false, last = false;
    uint32_t* hash = nullptr;  // a map's lookup that finds nothing leaves the key's hash here
};
// Lookup; returns the key cell found in the key block, or nullptr.
cell_t* get(node_t table, const cell_t* key, const lookup_t& how = {});
// A map's lookup under a comparison mode; hash as in lookup_t.
cell_t* get_map(node_t table, const cell_t* key, int mode, uint32_t* hash = nullptr);
cell_t* find_next(node_t table, const cell_t* key, int32_t* bucket, int32_t* start, int32_t* step);
void delete_(node_t table, cell_t* key);
void delete_range(node_t table, int32_t position, int32_t n);
may_allocate int update_range(node_t table, int32_t delta, int32_t position, int32_t n, bool move);
may_allocate void reset(node_t table, uint32_t n);
may_allocate void resize(node_t table, uint32_t n, bool with_hashes = false);
may_allocate void rehash(node_t table, uint32_t n);
void rehash_nodes(node_t table);
may_allocate void rebuild_nodes(node_t table, uint32_t n);
// A table keyed by positions or node ids rehashed once after each collection that may have
// moved them; inline, as every lookup of such a table asks and almost always has nothing to do.
void refresh_after_collection(node_t table);
inline void refresh(node_t table) {
    const table_t* r = record(table);
    if (r->stamp == 0 || r->stamp == static_cast<uint32_t>(collector::collections() + 1) || collector::running_q)
        return;
    refresh_after_collection(table);
}
// Kinds 3 and 4: the entry of a series node; returns its first value cell.
may_allocate cell_t* put_node(node_t table, node_t key);
cell_t* get_node(node_t table, node_t key);
cell_t* delete_node(node_t table, node_t key);  // the removed entry's value cells (valid until the next put), or nullptr
may_allocate node_t copy(node_t table, node_t new_keys);
void clear(node_t table);
void mark(node_t table);   // collector: marks the record and everything it holds
void sweep(node_t table);  // collector, after marking: drops entries whose key died

}  // namespace hashtab
