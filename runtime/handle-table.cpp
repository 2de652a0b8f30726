// The handle table.
#include "runtime/handle-table.h"

#include "runtime/raise.h"
#include "runtime/heap.h"

namespace handle_table {

namespace {

// Keeps a growing array of entries, threaded by index into a used list and a free list through the
// same next field. new_ moves the free head to the used list; free and sweep move entries back,
// sweep always and free only on request running the type's destructor first. A collection marks
// the entries it reaches, then one sweep destroys the rest and clears the marks. Indexes survive
// the array's growth, entry pointers do not.
struct type_t {
    const char* name;
    destructor_t destructor;
};

entry_t* slots = nullptr;
uint32_t cap = 0;
int32_t used = -1;
int32_t free_list = -1;
type_t* types = nullptr;
uint32_t type_count = 0;
uint32_t type_cap = 0;

bool in_use(int32_t index) {
    return index >= 0 && static_cast<uint32_t>(index) < cap && !(slots[index].flags & flag_free);
}

}  // namespace

void init_free_list() {
    if (slots) return;  // made already: a second start-up must not orphan its entries
    used = -1;
    free_list = -1;
}

void init() {
    if (slots) return;
    type_cap = 20;
    types = static_cast<type_t*>(heap::alloc(sizeof(type_t) * type_cap));
    cap = 1000;
    slots = static_cast<entry_t*>(heap::alloc(sizeof(entry_t) * cap));
    init_free_list(0, static_cast<int32_t>(cap));
    free_list = 0;
}

void init_free_list(int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count; i++) {
        slots[i].flags = flag_free;
        slots[i].object = 0;
        slots[i].next = i + 1;
    }
    if (count > 0) slots[first + count - 1].next = -1;
}

uint32_t register_type(const char* name, destructor_t destructor) {
    if (!types) init();
    // An entry keeps its type in the low 8 bits and 0 means no type, so 255 is the highest index
    // that fits.
    if (type_count == type_mask) {
        cell_t what = cell::integer(type_mask);
        fire(err::internal_limit_hit, &what);
    }
    if (type_count == type_cap) {
        type_cap *= 2;
        types = static_cast<type_t*>(heap::realloc(types, sizeof(type_t) * type_cap));
    }
    types[type_count++] = {name, destructor};
    return type_count;
}

const char* type_name(uint32_t type) { return type >= 1 && type <= type_count ? types[type - 1].name : nullptr; }

int32_t new_(uintptr_t object, uint32_t type) {
    if (!slots) init();
    entry_t* e = &slots[free_list];
    if (e->next == -1) {
        // The last free entry: double the table first, so it never runs dry.
        uint32_t old = cap;
        cap *= 2;
        slots = static_cast<entry_t*>(heap::realloc(slots, sizeof(entry_t) * cap));
        init_free_list(static_cast<int32_t>(old), static_cast<int32_t>(cap - old));
        e = &slots[free_list];
        // If entry 999 of 1000 is the last free one, it now links to 1000, the first new entry, so
        // handing it out never leaves free_list at -1.
        e->next = static_cast<int32_t>(old);
    }
    int32_t index = free_list;
    free_list = e->next;
    e->flags = type & type_mask;
    e->object = object;
    e->next = used;
    used = index;
    return index;
}

int32_t free(int32_t index, bool destroy) {
    if (!in_use(index)) return -1;  // freed already, or never handed out
    entry_t* e = &slots[index];
    if (destroy) destroy_entry(e);
    if (used == index) {
        used = e->next;
    } else {
        for (int32_t i = used; i >= 0; i = slots[i].next)
            if (slots[i].next == index) {
                slots[i].next = e->next;
                break;
            }
    }
    e->flags = flag_free;
    e->object = 0;
    e->next = free_list;
    free_list = index;
    return -1;
}

bool mark(int32_t index, uintptr_t object) {
    if (!in_use(index)) return false;
    entry_t* e = &slots[index];
    if (object) e->object = object;
    // A second mark before the next sweep returns false, though a nonzero object has been stored
    // by then.
    if (e->flags & flag_mark) return false;
    e->flags |= flag_mark;
    return true;
}

void sweep() {
    // The last survivor passed, whose next is patched when a later entry goes. With used entries
    // 5, 3, 1 and only 3 marked, used becomes 3 and entry 3 ends the list.
    int32_t kept = -1;
    for (int32_t i = used; i >= 0;) {
        entry_t* e = &slots[i];
        // Read first, because freeing the entry reuses next as its free-list link.
        int32_t next = e->next;
        if (e->flags & flag_mark) {
            e->flags &= ~flag_mark;
            kept = i;
        } else {
            destroy_entry(e);
            if (kept < 0) used = next; else slots[kept].next = next;
            e->flags = flag_free;
            e->object = 0;
            e->next = free_list;
            free_list = i;
        }
        i = next;
    }
}

void call_destructor(uint32_t flags, uintptr_t object) {
    uint32_t type = flags & type_mask;
    if (type > 0 && type <= type_count && types[type - 1].destructor) types[type - 1].destructor(object);
}

void destroy_entry(entry_t* e) { call_destructor(e->flags, e->object); }

void set_object(int32_t index, uintptr_t object) {
    if (!in_use(index)) return;
    entry_t* e = &slots[index];
    uintptr_t old = e->object;
    e->object = object;
    // The entry already holds the new object when the old one's destructor runs; storing the same
    // object again destroys nothing.
    if (old != object) call_destructor(e->flags, old);
}

uintptr_t object_of(int32_t index) { return in_use(index) ? slots[index].object : 0; }

uint32_t capacity() { return cap; }

}  // namespace handle_table
