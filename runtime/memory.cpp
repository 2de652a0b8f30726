// Memory manager: node frames, series frames, big frames and the buffers carved from them.
#include "runtime/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "runtime/debug.h"
#if TUL_HAVE_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#include "runtime/collector.h"
#include "runtime/hooks.h"
#include "runtime/raise.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/platform/platform.h"
#include "runtime/root.h"
#include "runtime/throw.h"

namespace alloc {

uintptr_t node_table = 0;
uint32_t node_limit = 0;
node_frame_t* node_frames[max_node_frames];
uint64_t moved_epoch = 0;
memory_t mem;

namespace {

constexpr uint64_t max_size = 0x7FFFFFF0;  // the header's size field is a signed 32-bit number
constexpr uint64_t page = 4096;
constexpr uint64_t min_room = 0xCCCC;  // a frame with less room left is not worth trying

std::vector<series_buffer_t*> fixed_buffers;
uint32_t node_frame_high = 0;  // one past the highest node_frames entry ever used
uint8_t* node_range = nullptr;  // the reserved range of every frame's slots
uint32_t node_frames_reserved = 0;  // the frames it has room for
uint64_t torture_count = 0;
uint64_t nodes_taken = 0;  // nodes handed out since the last collection

struct quarantined_t {
    void* p;
    uint64_t mapped;
    uint64_t generation;  // the collection that vacated it
};
std::vector<quarantined_t> quarantined;

// A collection cannot stop halfway (buffers half moved): a refusal during one ends the process
// with the fatal out-of-memory report; anywhere else it raises the language's error.
//
// The error itself needs a few series (its context, its texts). When memory ran out on a small
// request, nothing is left for them either, and raising no-memory would fail with no-memory in
// turn. So a reserve of address space is held from the start and given back just before the
// error is made; the next collection takes it again if there is room (release_node_frames).
constexpr uint64_t reserve_size = 4 << 20;
void* reserve = nullptr;
bool spending_reserve = false;  // while the error is made: collections leave the room to it

[[noreturn]] void no_memory() {
    if (collector::running_q) rt::fatal(94);
    if (reserve) {
        platform::free_virtual(reserve, reserve_size);
        reserve = nullptr;
    }
    // Making the error can collect; taking the reserve back then would leave it no room.
    struct spending_t {
        bool was = spending_reserve;
        spending_t() { spending_reserve = true; }
        ~spending_t() { spending_reserve = was; }
    } spending;
    // Without the reserve, error! raises the no-memory error it made last time.
    fire(err::internal_no_memory);
}

// Operating-system memory; a refusal becomes the language's no-memory error.
void* os_alloc(uint64_t size) {
    if (void* p = platform::alloc_virtual(size)) return p;
    no_memory();
}

void os_free(void* p, uint64_t size) {
    if (platform::free_virtual(p, size)) return;
    fire(err::internal_wrong_mem);
}

void init_node_frame(node_frame_t* f) {
    for (uint32_t i = 0; i < f->count; i++)
        f->slots[i] = free_link(i + 1 < f->count ? static_cast<int32_t>(i + 1) : -1);
    f->free = 0;
}

// The node table's range, reserved once: every frame a node id can name, or (where the system
// limits address space) as many as it grants.
void reserve_node_table() {
    uint64_t frames = max_node_frames;
    while (!(node_range = static_cast<uint8_t*>(platform::reserve_virtual(frames * node_frame_bytes)))) {
        if (frames <= 64) rt::fatal(94);
        frames /= 2;
    }
    node_frames_reserved = static_cast<uint32_t>(frames);
    node_table = reinterpret_cast<uintptr_t>(node_range) - sizeof(uintptr_t);
}

node_frame_t* new_node_frame() {
    uint32_t index = 0;
    while (index < node_frame_high && node_frames[index]) index++;
    if (index >= node_frames_reserved) no_memory();
    // The record from malloc: the C++ allocator may be limited or replaced (the tests' hooks).
    auto* f = static_cast<node_frame_t*>(std::malloc(sizeof(node_frame_t)));
    if (!f) no_memory();
    uint8_t* slots = node_range + uint64_t{index} * node_frame_bytes;
    if (!platform::commit_virtual(slots, node_frame_bytes)) {
        std::free(f);
        no_memory();
    }
    // Its free list is written through every slot at once.
    uintptr_t from = reinterpret_cast<uintptr_t>(slots) & ~(page - 1);
    platform::populate(reinterpret_cast<void*>(from), util::align_up(reinterpret_cast<uintptr_t>(slots) + node_frame_bytes, page) - from);
    f->slots = reinterpret_cast<uintptr_t*>(slots);
    f->index = index;
    f->count = node_frame_slots;
    f->used = 0;
    f->next = nullptr;
    f->prev = mem.node_last;
    if (mem.node_last) mem.node_last->next = f; else mem.node_first = mem.node_active = f;
    mem.node_last = f;
    init_node_frame(f);
    node_frames[index] = f;
    if (index == node_frame_high) {
        node_frame_high++;
        node_limit = node_frame_high * node_frame_slots;
    }
    return f;
}

void free_node_frame(node_frame_t* f) {
    if (f->prev) f->prev->next = f->next; else mem.node_first = f->next;
    if (f->next) f->next->prev = f->prev; else mem.node_last = f->prev;
    if (mem.node_active == f) mem.node_active = mem.node_last;
    node_frames[f->index] = nullptr;
    // Its slots read as 0 (no node) from now on, but for those on pages it shares with a
    // neighbour, which keep their free links (odd: no node either).
    platform::uncommit_virtual(f->slots, node_frame_bytes);
    std::free(f);
}

// A node frame with a free node, once the active one is full (out of line: rare).
[[gnu::noinline]] node_frame_t* node_frame_with_room() {
    node_frame_t* f;
    for (f = mem.node_first; f && f->free < 0; f = f->next) {}
    if (!f) f = new_node_frame();
    mem.node_active = f;
    return f;
}

// A free node, its slot set to `value` (a buffer's address, or 0): the slot is at hand here,
// not found again from the node.
inline node_t take_node(uintptr_t value) {
    node_frame_t* f = mem.node_active;
    if (!f || f->free < 0) [[unlikely]] f = node_frame_with_room();
    int32_t s = f->free;
    f->free = free_next(f->slots[s]);
    f->slots[s] = value;
    f->used++;
    nodes_taken++;
    return f->index * node_frame_slots + static_cast<uint32_t>(s) + 1;
}

node_t alloc_node() { return take_node(0); }

// A frame to go on in: room for fp, and more than a sliver. A frame left with a sliver that fp
// still fits would otherwise be found every time the active frame fills, and a new frame made
// each time instead of a collection: the heap would grow without ever collecting again.
series_frame_t* find_series_frame(uint64_t fp) {
    uint64_t need = std::max(fp, min_room);
    for (series_frame_t* f = mem.series_first; f; f = f->next)
        if (f->heap + need < f->end) return f;
    return nullptr;
}

// After a collection: when live data fills most of the series frames, the next collection
// would come after little allocation, and with much live data each one costs its size:
// collection time would grow with the square of the live data. Room for three quarters of the
// live data keeps the heap at about 1.75 times what is live, so collection costs stay linear.
// (A word count over a 56 MB log, its lines live throughout: room as big as the live data, 9
// collections and 249 MB at the peak; three quarters, 11 and 226 MB; half, 14 and 204 MB.)
// Up to small_heap of live data the room wanted is all of it, and a frame made for it at least
// as big as the live data: there the memory is little, and each collection saved counts.
constexpr uint64_t small_heap = 16 << 20;
inline uint64_t room_wanted(uint64_t used) { return std::max(used - used / 4, std::min(used, small_heap)); }

// The bytes the series frames hold and the room left in them.
struct frames_use_t {
    uint64_t used = 0, room = 0;
};
frames_use_t frames_use() {
    frames_use_t u;
    for (series_frame_t* g = mem.series_first; g; g = g->next) {
        u.used += static_cast<uint64_t>(g->heap - g->start());
        u.room += static_cast<uint64_t>(g->end - g->heap);
    }
    return u;
}

series_frame_t* room_after_collection(series_frame_t* f, uint64_t fp) {
    const auto [used, room] = frames_use();
    const uint64_t want = room_wanted(used);
    if (room >= want) return f;
    // The room lacking (the empty frames the collection kept are room already); refused (a
    // memory limit near): half as much, down to an ordinary frame's size.
    const uint64_t lacking = used <= small_heap ? std::max(want - room, used) : want - room;
    for (uint64_t size = util::align_up(std::max<uint64_t>(lacking, fp + min_room), mem.big_threshold);
         size > mem.big_threshold; size = util::align_up(size / 2, mem.big_threshold))
        if (series_frame_t* g = try_new_series_frame(size)) return g;
    if (series_frame_t* g = try_new_series_frame(0)) return g;
    // No frame at all to be had, and the heap nearly full of live data: every few allocations
    // would start a whole collection again. That is running out of memory, so say so.
    if (room < used / 16) no_memory();
    return f;  // carry on in the frames there are
}

// No frame has room for fp: collect, then the frame with room after it, or the one
// room_after_collection makes when the collection left too little (nullptr when none has).
series_frame_t* frame_after_collecting(uint64_t fp) {
    uint64_t before = collector::collections();
    collector::collect_if_enabled();
    series_frame_t* f = find_series_frame(fp);
    if (collector::collections() != before) f = room_after_collection(f, fp);
    return f;
}

// Big buffers taken since the last collection, and how much may be taken before a big request
// collects first. Collecting before every big buffer would walk all live data each time: saving
// or reading large documents in a large heap would cost the square of the live data. Collecting
// once the big buffers taken reach the live data keeps both the cost and the heap linear in it.
uint64_t big_taken = 0;
uint64_t big_allowance = 0;
constexpr uint64_t min_big_allowance = 8u << 20;

// Kept pages: the mappings of dead big frames, oldest first, kept (up to kept_limit) for the next
// frame made, big or series: pages freed and mapped afresh cost a fault each at their first write
// (a 10 MB result, 2,400 faults), pages kept are written at once. None in torture mode, where a
// stale pointer into a dead buffer must fault rather than read a new one.
struct kept_t {
    uint8_t* p;
    uint64_t mapped;
    uint64_t collection;  // collections() when kept
};
constexpr int kept_slots = 8;
kept_t kept[kept_slots];
int kept_count = 0;
uint64_t kept_total = 0;

// The big frame of a buffer a growth abandoned: no node names it, and what it holds is read only
// until the next allocation, so the next frame made may have its pages.
big_frame_t* abandoned_big = nullptr;

kept_t unkeep(int i) {
    kept_t k = kept[i];
    std::memmove(kept + i, kept + i + 1, sizeof(kept_t) * static_cast<size_t>(kept_count - i - 1));
    kept_count--;
    kept_total -= k.mapped;
    return k;
}

void keep_pages(uint8_t* p, uint64_t mapped) {
    if (!collector::torture_off_q() || mapped > kept_limit) {
        os_free(p, mapped);
        return;
    }
    while (kept_count == kept_slots || kept_total + mapped > kept_limit) {
        kept_t k = unkeep(0);
        os_free(k.p, k.mapped);
    }
    kept[kept_count++] = {p, mapped, collector::collections()};
    kept_total += mapped;
}

void keep_abandoned() {
    big_frame_t* f = abandoned_big;
    if (!f) return;
    big_frame_t* prev = nullptr;
    for (big_frame_t* g = mem.big_first; g; prev = g, g = g->next)
        if (g == f) {
            free_big_frame(f, prev);  // clears abandoned_big
            return;
        }
    abandoned_big = nullptr;
}

// A mapping of `mapped` bytes made of kept pages: the smallest kept mapping that holds it (the
// rest of which stays kept), else the largest grown to it. Null when none is kept.
uint8_t* take_kept(uint64_t mapped) {
    if (!collector::torture_off_q()) {
        abandoned_big = nullptr;  // the collector frees it
        release_all_kept();
        return nullptr;
    }
    keep_abandoned();
    int best = -1;
    for (int i = 0; i < kept_count; i++) {
        uint64_t k = kept[i].mapped, b = best < 0 ? 0 : kept[best].mapped;
        if (best < 0 || (k >= mapped ? (b < mapped || k < b) : (b < mapped && k > b))) best = i;
    }
    if (best < 0) return nullptr;
    kept_t k = unkeep(best);
    if (k.mapped > mapped) keep_pages(k.p + mapped, k.mapped - mapped);  // a part of a mapping is a mapping
    uint8_t* p = k.p;
    if (k.mapped < mapped && !(p = static_cast<uint8_t*>(platform::resize_virtual(k.p, k.mapped, mapped)))) {
        os_free(k.p, k.mapped);
        return nullptr;
    }
    // Kept pages hold dead buffers' bytes; no reader may rely on what it never wrote, which the
    // sanitizer build checks by poisoning them (and every new buffer).
    if constexpr (poison_fresh) std::memset(p, poison_byte, std::min(k.mapped, mapped));
    return p;
}

series_buffer_t* new_big_frame(uint64_t fp) {
    uint64_t mapped = util::align_up(big_frame_t::header + fp, page);
    if (big_taken + fp > big_allowance) collector::collect_if_enabled();
    void* p = take_kept(mapped);
    if (!p) p = platform::alloc_virtual(mapped);
    if (!p) {
        // Refused: what a collection frees may make room, and so may the empty frames it keeps.
        collector::collect_if_enabled();
        release_all_kept();
        if (!(p = platform::alloc_virtual(mapped))) {
            release_empty_frames(false);
            p = os_alloc(mapped);
        }
    }
    big_taken += fp;
    auto* f = static_cast<big_frame_t*>(p);
    f->next = nullptr;
    f->size = fp;
    f->mapped = mapped;
    big_frame_t** link = &mem.big_first;
    while (*link) link = &(*link)->next;
    *link = f;
    return f->buffer();
}

// A byte count in 64 bits, rounded up to 16; at least 16 so that doubling always grows.
uint64_t data_size(uint64_t count, uint32_t unit) {
    uint64_t bytes = count * unit;  // both at most 32 bits: no wrap in 64
    uint64_t size = util::align_up(bytes, 16);
    if (size == 0) size = 16;
    if (size > max_size) no_memory();
    return size;
}

void check_torture() {
    int every = collector::torture_every();
    if (every > 0 && ++torture_count % static_cast<uint64_t>(every) == 0) collector::collect_if_enabled();
}

}  // namespace

void free_node(node_t n) {
    uint32_t k = (n - 1) / node_frame_slots;
    uint32_t s = n - 1 - k * node_frame_slots;
    node_frame_t* f = node_frames[k];
    uintptr_t* slots = f->slots;
    moved_epoch++;
    slots[s] = free_link(f->free);
    f->free = static_cast<int32_t>(s);
    f->used--;
}

namespace {
// Torture mode's dead nodes, oldest first, each with the collection that freed it.
struct dead_node_t {
    node_t node;
    uint64_t collection;
};
std::deque<dead_node_t> dead_nodes;
uint8_t* dead_range = nullptr;  // reserved at the first dead node
// Collections a dead node waits, and at most how many wait: the last 64 collections catch a
// stale cell used soon after its series died (under TUL_GC_TORTURE=1 every allocation is one),
// and a long run keeps at most ten node frames' worth out of use.
constexpr uint64_t dead_collections = 64;
constexpr size_t dead_limit = 10 * node_frame_slots;
constexpr uint64_t dead_range_size = uint64_t{4} << 20;

uintptr_t dead_word() {
    if (!dead_range) {
        dead_range = static_cast<uint8_t*>(platform::reserve_virtual(dead_range_size));
        if (!dead_range) return 0;
#if TUL_HAVE_SANITIZER
        ASAN_POISON_MEMORY_REGION(dead_range, dead_range_size);
#endif
    }
    return reinterpret_cast<uintptr_t>(dead_range) + 1;
}
}  // namespace

void free_node_later(node_t n) {
    uintptr_t word = dead_word();
    if (!word) return free_node(n);  // no range to point at: freed as ever
    moved_epoch++;
    *node_slot(n) = word;
    dead_nodes.push_back({n, collector::collections()});
}

void free_dead_nodes(bool all) {
    const uint64_t now = collector::collections();
    while (!dead_nodes.empty() &&
           (all || dead_nodes.size() > dead_limit || dead_nodes.front().collection + dead_collections <= now)) {
        free_node(dead_nodes.front().node);
        dead_nodes.pop_front();
    }
}

size_t dead_node_count() { return dead_nodes.size(); }

bool release_node_frames() {
    // An empty frame goes back to the system unless the nodes free in the frames kept would not
    // cover what the program took since the last collection: a program that keeps making
    // short-lived series would otherwise map and thread a new frame after every collection.
    uint64_t spare = 0;
    for (node_frame_t* f = mem.node_first; f; f = f->next)
        if (f->used) spare += f->count - f->used;
    bool active_set = false, released = false;
    for (node_frame_t* f = mem.node_first; f;) {
        node_frame_t* next = f->next;
        // The first frame stays: the allocator always has one to start from.
        bool empty = f->used == 0 && f != mem.node_first;
        if (empty && spare >= nodes_taken) {
            free_node_frame(f);
            released = true;
        } else {
            if (empty) spare += f->count;
            if (!active_set && f->free >= 0) {
                mem.node_active = f;
                active_set = true;
            }
        }
        f = next;
    }
    nodes_taken = 0;
    uint64_t live = 0;
    for (series_frame_t* g = mem.series_first; g; g = g->next) live += static_cast<uint64_t>(g->heap - g->start());
    for (big_frame_t* g = mem.big_first; g; g = g->next) live += g->size;
    big_taken = 0;
    big_allowance = std::max(live, min_big_allowance);
    // Once a no-memory error spent the reserve, a collection that freed room takes it again.
    if (!reserve && !spending_reserve) reserve = platform::alloc_virtual(reserve_size);
    return released;
}

series_frame_t* new_series_frame(uint64_t size) {
    if (series_frame_t* f = try_new_series_frame(size)) return f;
    no_memory();
}

series_frame_t* try_new_series_frame(uint64_t size) {
    uint64_t s = size;
    if (s == 0) {
        s = mem.frame_size;
        if (s < mem.big_threshold) mem.frame_size = 2 * s;
    }
    uint64_t total = series_frame_t::series_frame_header + s;
    uint64_t mapped = util::align_up(total, page);
    void* p = take_kept(mapped);
    if (!p) p = platform::alloc_virtual(mapped);
    if (!p) return nullptr;
    auto* f = static_cast<series_frame_t*>(p);
    f->size = total;
    f->mapped = mapped;
    f->heap = f->start();
    f->end = reinterpret_cast<uint8_t*>(f) + total;
    // The list is kept in the order the frames were made: compaction moves live runs into the
    // frame before, so data that stays alive settles in the older frames and the garbage-filled
    // newer ones empty. (In address order, a new frame the system placed below the others would
    // take a copy of all the live data at the next collection, and again at the next new frame.)
    series_frame_t* after = mem.series_last;
    f->prev = after;
    f->next = after ? after->next : mem.series_first;
    if (f->next) f->next->prev = f; else mem.series_last = f;
    if (after) after->next = f; else mem.series_first = f;
    if (!mem.series_active) mem.series_active = f;
    return f;
}

void free_series_frame(series_frame_t* f) {
    if (f->prev) f->prev->next = f->next; else mem.series_first = f->next;
    if (f->next) f->next->prev = f->prev; else mem.series_last = f->prev;
    if (mem.series_active == f) mem.series_active = mem.series_last;
    os_free(f, f->mapped);
}

void release_empty_frames(bool keep_room) {
    // A frame emptied by a collection is the room the heap wants after it (room_after_collection):
    // given back, a new frame as big would be mapped at once and every one of its pages faulted
    // in afresh (cleared by the system) while the program fills it. So empty frames are kept while
    // the room would otherwise fall short of what it wants, and only the others go back.
    auto [used, room] = keep_room ? frames_use() : frames_use_t{};
    const uint64_t want = room_wanted(used);
    for (series_frame_t* f = mem.series_first; f;) {
        series_frame_t* next = f->next;
        if (f->heap == f->start() && f != mem.series_first && f != mem.series_last) {
            uint64_t r = static_cast<uint64_t>(f->end - f->heap);
            if (!keep_room || room - r >= want) {
                room -= r;
                free_series_frame(f);
            } else if (uint64_t need = util::align_up(want - (room - r), page); need < r) {
                // Kept for less than its size: the pages past what is wanted hold only the dead.
                platform::release_pages(f->start() + need, r - need);
            }
        }
        f = next;
    }
}

void free_big_frame(big_frame_t* f, big_frame_t* prev) {
    if (prev) prev->next = f->next; else mem.big_first = f->next;
    if (f == abandoned_big) abandoned_big = nullptr;
    keep_pages(reinterpret_cast<uint8_t*>(f), f->mapped);
}

uint64_t kept_bytes() { return kept_total; }

void release_old_kept() {
    // Kept through four collections: no frame wanted them meanwhile. (Fewer would give back a
    // program's pages between two of its big steps whenever it collects twice in between, as
    // an explicit recycle after an allocation that collected does.)
    const uint64_t now = collector::collections();
    for (int i = 0; i < kept_count;)
        if (kept[i].collection + kept_collections <= now) {
            kept_t k = unkeep(i);
            os_free(k.p, k.mapped);
        } else {
            i++;
        }
}

void release_all_kept() {
    while (kept_count) {
        kept_t k = unkeep(kept_count - 1);
        os_free(k.p, k.mapped);
    }
}

void for_each_fixed(void (*fn)(series_buffer_t*)) {
    for (series_buffer_t* b : fixed_buffers) fn(b);
}

void for_each_fixed_q(series_buffer_t* b, bool* found) {
    for (series_buffer_t* f : fixed_buffers)
        if (f == b) *found = true;
}

void quarantine(void* p, uint64_t mapped) {
    if (!platform::protect_none(p, mapped)) {
        os_free(p, mapped);
        return;
    }
    quarantined.push_back({p, mapped, collector::collections()});
}

void release_quarantine() {
    // Vacated frames stay mapped (and inaccessible) for several collections, so that the system
    // cannot hand their addresses out again at once: a stale pointer keeps faulting instead of
    // landing in a new frame.
    constexpr uint64_t keep = 16;
    uint64_t now = collector::collections();
    size_t kept = 0;
    for (auto& q : quarantined) {
        if (q.generation + keep <= now) {
            os_free(q.p, q.mapped);  // inaccessible pages unmap as any
        } else {
            quarantined[kept++] = q;
        }
    }
    quarantined.resize(kept);
}

void init_memory() {
    if (mem.node_first) return;  // once per process (the tests may ask again)
    mem = memory_t{};
    mem.default_size = default_frame_size;
    mem.frame_size = 2 * default_frame_size;  // the frames after the first
    mem.big_threshold = big_threshold;
    reserve_node_table();
    new_node_frame();
    platform::populate(new_series_frame(first_frame_size), boot_heap);
    boot::make_root();
    reserve = platform::alloc_virtual(reserve_size);
}

namespace {
// A new buffer's header: no node yet, empty at head_offset.
inline series_buffer_t* start_buffer(series_buffer_t* b, uint32_t flags, uint64_t size, uint32_t head_offset) {
    if constexpr (poison_fresh) std::memset(b->data(), poison_byte, size + buffer_overhead - sizeof(series_buffer_t));
    b->flags = flags;
    b->node = 0;
    b->size = static_cast<int32_t>(size);
    b->head = b->tail = head_offset;
    return b;
}

// Every allocation but a small buffer bumped off the active frame: big buffers, torture mode, a
// full frame (out of line, so the common case saves no registers).
[[gnu::noinline]] series_buffer_t* alloc_buffer_slow(uint64_t size, uint32_t unit, uint32_t head_offset) {
    uint64_t fp = size + buffer_overhead;
    check_torture();
    series_buffer_t* b;
    uint32_t big = 0;
    if (fp >= mem.big_threshold) {
        b = new_big_frame(fp);
        big = flag_big;
    } else {
        series_frame_t* f = mem.series_active;
        if (!(f->heap + fp < f->end)) {
            f = find_series_frame(fp);
            if (!f) f = frame_after_collecting(fp);
            if (!f || static_cast<uint64_t>(f->end - f->heap) < min_room) {
                if (fp >= mem.frame_size) mem.frame_size = mem.big_threshold;
                f = new_series_frame(0);
            }
            mem.series_active = f;
        }
        b = reinterpret_cast<series_buffer_t*>(f->heap);
        f->heap += fp;
    }
    return start_buffer(b, unit | big, size, head_offset);
}
}  // namespace

namespace {
// A buffer of `size` data bytes (checked): bumped off the active frame when it is small and
// fits, else the slow path's.
inline series_buffer_t* new_buffer(uint64_t size, uint32_t unit, uint32_t head_offset) {
    uint64_t fp = size + buffer_overhead;
    series_frame_t* f = mem.series_active;
    if (fp < mem.big_threshold && f->heap + fp < f->end && collector::torture_off_q()) [[likely]] {
        auto* b = reinterpret_cast<series_buffer_t*>(f->heap);
        f->heap += fp;
        return start_buffer(b, unit, size, head_offset);
    }
    return alloc_buffer_slow(size, unit, head_offset);
}

inline node_t new_series(uint64_t size, uint32_t unit, uint32_t head_offset) {
    series_buffer_t* b = new_buffer(size, unit, head_offset);
    node_t n = take_node(reinterpret_cast<uintptr_t>(b));  // alloc_node and set_buffer in one
    moved_epoch++;
    b->node = n;
    return n;
}
}  // namespace

series_buffer_t* alloc_buffer(uint32_t count, uint32_t unit, uint32_t head_offset) {
    uint64_t size = data_size(count, unit);
    if (head_offset > size) no_memory();
    return new_buffer(size, unit, head_offset);
}

node_t alloc_series(uint32_t count, uint32_t unit, uint32_t head_offset) {
    uint64_t size = data_size(count, unit);
    if (head_offset > size) no_memory();
    return new_series(size, unit, head_offset);
}

node_t alloc_fixed_series(uint32_t count, uint32_t unit, uint32_t head_offset) {
    uint64_t size = data_size(count, unit);
    if (head_offset > size) no_memory();
    // 4 bytes in, so that the data area is 8-byte aligned like the frames' buffers.
    auto* p = static_cast<uint8_t*>(heap::alloc(size + buffer_overhead + 4));
    auto* b = reinterpret_cast<series_buffer_t*>(p + 4);
    if constexpr (poison_fresh) std::memset(b->data(), poison_byte, size + buffer_overhead - sizeof(series_buffer_t));
    b->flags = unit | flag_fixed;
    b->size = static_cast<int32_t>(size);
    b->head = b->tail = head_offset;
    node_t n = alloc_node();
    set_buffer(n, b);
    b->node = n;
    fixed_buffers.push_back(b);
    return n;
}

// The commonest request (contexts, values, blocks) without the general size steps: n cells are
// already a multiple of 16 bytes.
node_t alloc_cells(uint32_t n) {
    if (n > max_size / 16) no_memory();
    return new_series(n ? uint64_t{n} * 16 : 16, 16, 0);
}

node_t alloc_unset_cells(uint32_t n) {
    node_t node = alloc_series(n, 16, 0);
    series_buffer_t* b = buffer_of(node);
    cell_t* c = b->cells();
    for (int32_t i = 0; i < b->size / 16; i++) c[i] = cell::unset();
    return node;
}

node_t alloc_bytes(uint32_t n) { return alloc_series(n ? n : 16, 1, 0); }

void reserve_room(uint64_t bytes) {
    // Small requests need no help; torture mode keeps its own rhythm of collections.
    if (bytes < mem.big_threshold || !collector::torture_off_q()) return;
    series_frame_t* f = mem.series_active;
    if (f->heap + bytes < f->end) return;
    if (!(f = find_series_frame(bytes))) {
        // As the allocator itself does when the frames are full: collect first, so that garbage
        // cannot pile up behind a frame made per request.
        f = frame_after_collecting(bytes);
        if (!f || f->heap + bytes >= f->end) f = try_new_series_frame(util::align_up(bytes + min_room, page));
        if (!f) return;  // refused: the buffers are made one by one as ever
    }
    mem.series_active = f;
}

node_t alloc_codepoints(uint32_t n, uint32_t unit) {
    if (n == 0) n = 16 >> (unit / 2);
    return alloc_series(n, unit, 0);
}

node_t alloc_bytes_filled(uint32_t n, uint8_t byte) {
    node_t node = alloc_bytes(n);
    series_buffer_t* b = buffer_of(node);
    std::memset(b->data(), byte, static_cast<size_t>(b->size));
    return node;
}

void set_buffer_flags(node_t n, uint32_t bits) { buffer_of(n)->flags |= bits; }

namespace {
// Expansion; *old receives the abandoned buffer's address (after any move).
series_buffer_t* expand(series_buffer_t* b, uint32_t new_size, series_buffer_t** old) {
    node_t n = b->node;
    if (b->flags & flag_fixed) {
        cell_t what = cell::integer(b->size);
        fire(err::internal_limit_hit, &what);
    }
    uint32_t unit = b->unit() ? b->unit() : 1;
    uint64_t size = new_size ? new_size : 2 * static_cast<uint64_t>(b->size);
    if (size == 0 || size > max_size) no_memory();
    series_buffer_t* nb;
    {
        // The old buffer must survive the allocation: its content is still to be copied.
        collector::held_node hold(n);
        nb = alloc_buffer(static_cast<uint32_t>((size + unit - 1) / unit), unit, 0);
    }
    b = buffer_of(n);
    nb->flags = (b->flags & ~(flag_big | flag_mark)) | (nb->flags & flag_big);
    nb->node = n;
    nb->tail = b->tail - b->head;
    set_buffer(n, nb);
    b->node = 0;
    if ((b->flags & flag_big) && collector::torture_off_q())
        abandoned_big = reinterpret_cast<big_frame_t*>(reinterpret_cast<uint8_t*>(b) - big_frame_t::header);
    *old = b;
    return nb;
}
}  // namespace

series_buffer_t* expand_series(series_buffer_t* b, uint32_t new_size) {
    series_buffer_t* old;
    return expand(b, new_size, &old);
}

series_buffer_t* expand_series_leaving(series_buffer_t* b, uint32_t new_size, series_buffer_t** old) {
    return expand(b, new_size, old);
}

series_buffer_t* expand_series_copy(series_buffer_t* b, uint32_t new_size) {
    series_buffer_t* old;
    series_buffer_t* nb = expand(b, new_size, &old);
    uint64_t bytes = static_cast<uint64_t>(old->size) - old->head;
    if (bytes > static_cast<uint64_t>(nb->size)) bytes = static_cast<uint64_t>(nb->size);
    std::memcpy(nb->data(), old->head_ptr(), bytes);
    return nb;
}

series_buffer_t* expand_series_filled(series_buffer_t* b, uint32_t new_size, uint8_t byte) {
    uint32_t old_size = static_cast<uint32_t>(b->size);
    series_buffer_t* nb = expand_series_copy(b, new_size);
    if (old_size < static_cast<uint32_t>(nb->size))
        std::memset(nb->data() + old_size, byte, static_cast<size_t>(nb->size) - old_size);
    return nb;
}

node_t copy_series(series_buffer_t* b) {
    node_t src = b->node;
    uint32_t size = static_cast<uint32_t>(b->size);
    node_t n;
    {
        collector::held_node hold(src);
        n = alloc_bytes(size);
    }
    b = buffer_of(src);
    series_buffer_t* c = buffer_of(n);
    // A copy is nobody's: the owned bit and the evaluator's marks stay behind, and big follows
    // where the copy lives.
    c->flags = (b->flags & ~(flag_owned | flag_big | flag_mark | flag_fixed | flag_code | flag_evaluated |
                           flag_method_copy | copy_evaluations)) |
               (c->flags & flag_big);
    c->tail = c->head + (b->tail - b->head);
    if (size) std::memcpy(c->head_ptr(), b->head_ptr(), size - b->head);
    return n;
}

node_t copy_series_part(node_t src, uint32_t start, uint32_t count) {
    series_buffer_t* b = buffer_of(src);
    uint32_t unit = b->unit() ? b->unit() : 1;
    uint64_t have = b->used() / unit;
    if (start > have) start = static_cast<uint32_t>(have);
    if (count > have - start) count = static_cast<uint32_t>(have - start);
    node_t n;
    {
        collector::held_node hold(src);
        n = alloc_series(count, unit, 0);
    }
    b = buffer_of(src);
    series_buffer_t* c = buffer_of(n);
    c->flags = (c->flags & flag_big) | unit | (b->flags & flag_complemented);
    uint64_t bytes = static_cast<uint64_t>(count) * unit;
    std::memcpy(c->data(), b->head_ptr() + static_cast<uint64_t>(start) * unit, bytes);
    c->tail = static_cast<uint32_t>(bytes);
    return n;
}

cell_t* series_tail_cell(series_buffer_t* b) {
    hooks::changing(b);
    if (b->tail + 16 > static_cast<uint32_t>(b->size)) b = expand_series_copy(b, 0);
    cell_t* c = b->tail_cell();
    *c = cell::unset();
    b->tail += 16;
    return c;
}

cell_t* block_tail_cell(cell_t* block) { return series_tail_cell(buffer_of(block->w2)); }

uint8_t* series_tail_bytes(series_buffer_t* b, uint32_t n) {
    if (static_cast<uint64_t>(b->tail) + n > static_cast<uint64_t>(b->size)) {
        uint64_t grow = n > static_cast<uint32_t>(b->size) ? 2 * static_cast<uint64_t>(n) : static_cast<uint64_t>(b->size);
        uint64_t size = static_cast<uint64_t>(b->size) + grow;
        if (size > max_size) no_memory();
        b = expand_series_copy(b, static_cast<uint32_t>(size));
    }
    uint8_t* p = b->tail_ptr();
    b->tail += n;
    return p;
}

uint64_t bytes_obtained() {
    uint64_t total = 0;
    for (node_frame_t* f = mem.node_first; f; f = f->next) total += sizeof(node_frame_t) + node_frame_bytes;
    for (series_frame_t* f = mem.series_first; f; f = f->next) total += f->size;
    for (big_frame_t* f = mem.big_first; f; f = f->next) total += f->size + big_frame_t::header;
    return total + kept_total;
}

}  // namespace alloc
