// The frames of the memory manager, shared by the allocator and the collector only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/memory.h"

namespace alloc {

// A node frame's record; its slots lie in the node table's reserved range (memory.h).
struct node_frame_t {
    node_frame_t* next;
    node_frame_t* prev;
    uint32_t index;  // position in node_frames
    uint32_t count;
    int32_t free;  // slot of the first free node, -1 when full
    uint32_t used;
    uintptr_t* slots;  // node index x 10000 + 1's slot, then the rest of the frame's
};
extern node_frame_t* node_frames[max_node_frames];  // null: no frame at that index
constexpr uint64_t node_frame_bytes = uint64_t{node_frame_slots} * sizeof(uintptr_t);

// A free slot holds (next free slot + 1) << 1 | 1: odd, so it never looks like a buffer address.
inline uintptr_t free_link(int32_t next) { return (static_cast<uintptr_t>(next + 1) << 1) | 1; }
inline int32_t free_next(uintptr_t v) { return static_cast<int32_t>(v >> 1) - 1; }

// Buffers start 4 bytes past an 8-byte boundary, so every data area is 8-byte aligned.
struct series_frame_t {
    series_frame_t* next;
    series_frame_t* prev;
    uint64_t size;  // bytes of the frame including its header
    uint8_t* heap;  // first free byte
    uint8_t* end;   // one past the last byte
    uint64_t mapped;  // bytes of the mapping
    uint8_t* start() { return reinterpret_cast<uint8_t*>(this) + series_frame_header; }
    static constexpr uint64_t series_frame_header = 52;
};
static_assert(sizeof(series_frame_t) <= series_frame_t::series_frame_header);

struct big_frame_t {
    big_frame_t* next;
    uint64_t size;    // the buffer's footprint
    uint64_t mapped;  // bytes of the mapping
    static constexpr uint64_t header = 28;
    series_buffer_t* buffer() { return reinterpret_cast<series_buffer_t*>(reinterpret_cast<uint8_t*>(this) + header); }
};
static_assert(sizeof(big_frame_t) <= big_frame_t::header);

struct memory_t {
    node_frame_t *node_first, *node_last, *node_active;
    series_frame_t *series_first, *series_active, *series_last;
    uint64_t default_size, frame_size, big_threshold;
    big_frame_t* big_first;
};
extern memory_t mem;

inline uint64_t footprint(const series_buffer_t* b) { return static_cast<uint64_t>(b->size) + buffer_overhead; }

void free_node(node_t n);
// Torture mode's freeing: the node reads as dead (its slot odd, as a free one's) but is not
// handed out again for a while. Its slot points into a range no access may touch
// (inaccessible pages, poisoned in the sanitizer build), so a cell that outlived its series
// faults at its first use instead of reading the series that took the node next. Not on the
// free list: the frame counts it as used until free_dead_nodes frees it.
void free_node_later(node_t n);
// At each collection: the dead nodes that waited long enough (or all, once torture is off) go
// to their free lists.
void free_dead_nodes(bool all);
size_t dead_node_count();
void free_series_frame(series_frame_t* f);
// Gives the empty series frames (but the first and the last) back to the system; keep_room:
// only those not needed for the room wanted after a collection (room_after_collection).
void release_empty_frames(bool keep_room);
// A dead big frame leaves the list; its pages are kept for the next frame (kept pages, below)
// or, in torture mode, given back.
void free_big_frame(big_frame_t* f, big_frame_t* prev);
// Kept pages: the mappings of dead big frames, held (at most kept_limit bytes) so that the next
// big buffer or series frame is made on pages already faulted in, instead of new ones.
constexpr uint64_t kept_limit = uint64_t{64} << 20;
constexpr uint64_t kept_collections = 4;
uint64_t kept_bytes();
// At a collection: the pages kept through kept_collections collections, which no frame took, go
// back.
void release_old_kept();
void release_all_kept();
bool release_node_frames();  // true when it released a frame
series_frame_t* new_series_frame(uint64_t size);  // size 0: the next frame size
series_frame_t* try_new_series_frame(uint64_t size);  // null when the system refuses
// Every buffer outside the frames (fixed series), for clearing their marks.
void for_each_fixed(void (*fn)(series_buffer_t*));
void for_each_fixed_q(series_buffer_t* b, bool* found);  // is b a fixed buffer?
// Frames whose contents the torture mode moved away, inaccessible until the next collection.
void quarantine(void* p, uint64_t mapped);
void release_quarantine();

}  // namespace alloc
