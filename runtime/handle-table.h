// The handle table: outside resources (native bitmaps and the like) under small indexes, each
// with a type whose destructor runs when no live value marks the entry any more.
#pragma once
#include <cstdint>

namespace handle_table {

using destructor_t = void (*)(uintptr_t object);

constexpr uint32_t flag_mark = 1u << 31;
constexpr uint32_t flag_free = 1u << 30;
constexpr uint32_t type_mask = 0xFF;

struct entry_t {
    uint32_t flags;    // mark, free, type index (1-based, 0 none)
    uintptr_t object;  // the resource (for images: the bitmap record's node)
    int32_t next;      // next entry of the used or the free list; -1 ends a list
};

void init_free_list();  // start-up, before init: both lists empty
void init();            // the type table and 1000 free entries
void init_free_list(int32_t first, int32_t count);

// Returns the type's 1-based index. Past the 255 types the entry's type field can hold,
// registration raises internal limit-hit.
uint32_t register_type(const char* name, destructor_t destructor);
const char* type_name(uint32_t type);

int32_t new_(uintptr_t object, uint32_t type);  // never runs out: the table doubles
int32_t free(int32_t index, bool destroy);      // returns -1, to be stored as the index
bool mark(int32_t index, uintptr_t object);     // object 0 keeps the entry's object
void sweep();                                   // after marking: unmarked entries go
void call_destructor(uint32_t flags, uintptr_t object);
void destroy_entry(entry_t* e);
void set_object(int32_t index, uintptr_t object);
uintptr_t object_of(int32_t index);  // 0 for an entry not in use

uint32_t capacity();

}  // namespace handle_table
