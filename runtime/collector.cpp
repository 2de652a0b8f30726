// The compacting collector: marks from the roots with an explicit stack, slides the live
// buffers of each series frame together (or into the previous frame), rewrites nodes and the
// registered raw pointers, returns dead nodes and releases emptied frames.
#include "runtime/collector.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "runtime/actions.h"
#include "runtime/frames.h"
#include "runtime/handle-table.h"
#include "runtime/hashtab.h"
#include "runtime/ownership.h"
#include "runtime/platform/platform.h"
#include "runtime/root.h"
#include "runtime/throw.h"

namespace collector {

using alloc::node_t;
using alloc::series_buffer_t;

bool active_q = false;
bool running_q = false;

namespace {

enum work_kind : uint32_t { work_cells, work_context, work_table };
struct work_t {
    node_t node;
    work_kind kind;
};

std::vector<work_t> work;  // the explicit mark stack
using detail::held_cells;  // the holders' registers, shared with the inline holders
using detail::held_nodes;
std::vector<mark_callback_t> callbacks;
std::vector<mark_callback_t> after_callbacks;
using detail::cycles;
uint64_t nodes_cycles = 0;  // collections that gave an emptied node frame back
using detail::torture;

bool torturing = false;  // this collection relocates: the dead nodes wait (free_node_later)

// A cell the collector meets names node n, which is no node in use. Under torture that is a
// stale cell where the collector looks (a stack slot taken but not yet filled, a holder left
// with an old value): its buffer is read, which faults (the dead nodes' range, a free link or
// nothing) and names the marker, where a node handed out again would be marked as someone
// else's series.
[[gnu::noinline]] void met_no_node(node_t n) {
    if (n == 0 || n > alloc::node_limit) return;
    volatile uint32_t flags = alloc::buffer_of(n)->flags;
    (void)flags;
}

// Sets the mark; true when it was not set before.
inline bool set_mark(node_t n) {
    if (!alloc::node_live_q(n)) [[unlikely]] {
        if (torturing) met_no_node(n);
        return false;
    }
    series_buffer_t* b = alloc::buffer_of(n);
    if (b->flags & alloc::flag_mark) return false;
    b->flags |= alloc::flag_mark;
    return true;
}

// The type's mark slot; a type without one keeps nothing alive.
inline void mark_by_type(const cell_t* c) {
    uint32_t t = cell::type_of(c);
    if (t >= type::max_types) return;
    if (slot::mark mark = datatype::value_slots[t].mark) mark(c);
}

constexpr ptrdiff_t ahead = 8;  // cells
constexpr ptrdiff_t long_block = 256;  // cells

// One cell of a block being scanned. A string cell that refers to the series the cell before
// it marked (the same text standing again) is passed over.
inline void scan_cell(const cell_t* c, node_t& last) {
    if (cell::is(c, type::string) && c->w3 == 0) {
        if (c->w2 == last) return;
        last = c->w2;
    }
    mark_by_type(c);
}

// Asks for the buffer header of a string or block cell ahead of the scan.
inline void ask_ahead(const cell_t* c) {
    if (!cell::is(c, type::string) && !cell::is(c, type::block)) return;
    node_t n = c->w2;
    if (n && n <= alloc::node_limit) {
        uintptr_t v = *alloc::node_slot(n);
        if (alloc::slot_live(v)) __builtin_prefetch(reinterpret_cast<const void*>(v), 1);
    }
}

void scan_cells(series_buffer_t* b) {
    // Buffers do not move while marking, so the range stays valid.
    const cell_t* c = b->head_cell();
    const cell_t* end = b->tail_cell();
    node_t last = 0;
    // A long block of strings (the lines of a file) has a buffer header to read for each: a
    // cache miss apiece, so the headers a few cells on are asked for ahead. (Not in the short
    // blocks of code and data, where the extra steps would only add.)
    if (end - c >= long_block)
        for (; c < end - ahead; c++) {
            ask_ahead(c + ahead);
            scan_cell(c, last);
        }
    for (; c < end; c++) scan_cell(c, last);
}

void drain() {
    while (!work.empty()) {
        work_t w = work.back();
        work.pop_back();
        series_buffer_t* b = alloc::buffer_of(w.node);
        if (w.kind == work_table) {
            hashtab::mark(w.node);
        } else if (w.kind == work_context && b->size >= 32 && cell::is(b->cells(), type::context)) {
            // A context: its context! cell, then the owner copy in the second cell, and an
            // object's changed marks in the third when it has them (datatypes/context.h).
            mark_by_type(b->cells());
            mark_by_type(b->cells() + 1);
            if (b->tail >= 3 * sizeof(cell_t)) mark_by_type(b->cells() + 2);
        } else if (b->unit() == 16) {
            scan_cells(b);
        }
    }
}

// ---- compaction ------------------------------------------------------------------------------

// The buffers of [to, to + len) were moved there: their nodes follow.
void moved(uint8_t* to, uint64_t len) {
    for (uint8_t* p = to; p < to + len;) {
        auto* b = reinterpret_cast<series_buffer_t*>(p);
        if (b->node) alloc::set_buffer(b->node, b);
        p += alloc::footprint(b);
    }
}

void release_dead(series_buffer_t* b) {
    if (b->node && alloc::buffer_of(b->node) == b) {
        if (torturing) alloc::free_node_later(b->node);
        else alloc::free_node(b->node);
    }
}

constexpr int64_t min_room = 0xCCCC;
// Runs moved into the previous frame are copied and their old pages given back a piece at a time,
// so that a frame of live data emptied into another is not held twice at once.
constexpr uint64_t max_run = 1 << 20;

void compact_frames() {
    using alloc::mem;
    alloc::series_frame_t* prev = nullptr;
    for (alloc::series_frame_t* f = mem.series_first; f;) {
        alloc::series_frame_t* next = f->next;
        int64_t room = prev ? prev->end - prev->heap : 0;
        if (room <= min_room) room = 0;
        bool limit_runs = room > 0;
        uint8_t* gap = nullptr;
        uint8_t* p = f->start();
        while (p < f->heap) {
            auto* b = reinterpret_cast<series_buffer_t*>(p);
            if (!(b->flags & alloc::flag_mark)) {
                release_dead(b);
                if (!gap) gap = p;
                p += alloc::footprint(b);
                continue;
            }
            // A run of live buffers; while the previous frame has room, no longer than the room.
            uint8_t* run = p;
            uint64_t len = 0;
            while (p < f->heap) {
                b = reinterpret_cast<series_buffer_t*>(p);
                // Each header's size gives the next header: a chain of loads through memory a
                // collection has not read since marking. The lines some way on are asked for ahead.
                __builtin_prefetch(p + 2048, 1);
                if (!(b->flags & alloc::flag_mark)) break;
                uint64_t fp = alloc::footprint(b);
                if (limit_runs && len > 0 && (static_cast<int64_t>(len + fp) > room || len + fp > max_run)) break;
                b->flags &= ~alloc::flag_mark;
                len += fp;
                p += fp;
            }
            if (room > 0 && static_cast<int64_t>(len) <= room) {
                uint8_t* to = prev->heap;
                std::memcpy(to, run, len);
                moved(to, len);
                // The run's old pages go back at once: a frame emptied into the previous one
                // would otherwise hold its data twice until the frame itself is released.
                platform::release_pages(run, len);
                prev->heap += len;
                room -= static_cast<int64_t>(len);
                if (room <= min_room) room = 0, limit_runs = false;
                if (!gap) gap = run;
            } else if (gap) {
                std::memmove(gap, run, len);
                moved(gap, len);
                gap += len;
            } else {
                limit_runs = false;
            }
        }
        if (gap) f->heap = gap;
        // An emptied frame is no target for the runs after it (as if it were gone already):
        // whether it goes back to the system is decided once the whole heap is compacted.
        if (!(f->heap == f->start() && f != mem.series_first && f != mem.series_last)) prev = f;
        f = next;
    }
    alloc::release_empty_frames(true);
}

// Torture mode: every live buffer moves to a fresh frame, and the old frames are made
// inaccessible until the next collection, so a stale pointer faults at once.
//
// Moving is done by the page tables where the kernel can: the old frames' pages are moved, not
// copied, end to end into one new mapping, where the live runs then slide down over the dead
// buffers. The live data that stays (most of it, settled at the front) changes address without
// a byte copied or a page faulted in afresh, and the old frames are left mapped without pages.
// Copying every live buffer into fresh pages at every collection was most of the time of a
// tortured case table.
int pages_move = -1;  // whether the kernel moves pages: -1 until tried

bool can_move_pages() {
    if (pages_move < 0) {
        constexpr uint64_t page = 4096;
        auto* a = static_cast<uint8_t*>(platform::alloc_virtual(2 * page));
        pages_move = 0;
        if (a) {
            a[0] = 1;
            pages_move = platform::move_pages(a, page, a + page) && a[page] == 1;
            platform::free_virtual(a, 2 * page);
        }
    }
    return pages_move > 0;
}

// Moves every live buffer to one new frame by moving the old frames' pages; false (nothing
// done) when the kernel cannot or the system refuses the mapping, and evacuate_frames copies.
bool evacuate_by_moving() {
    using alloc::mem;
    using alloc::series_frame_t;
    constexpr uint64_t page = 4096, header = series_frame_t::series_frame_header;
    if (!can_move_pages()) return false;
    struct piece_t {
        series_frame_t* frame;  // the old frame
        uint64_t mapped;        // its mapping's bytes
        uint64_t used;          // bytes from its start to its heap
        uint64_t at;            // its offset in the new mapping
    };
    std::vector<piece_t> pieces;
    uint64_t spread = 0;
    for (series_frame_t* f = mem.series_first; f; f = f->next) {
        uint64_t used = static_cast<uint64_t>(f->heap - reinterpret_cast<uint8_t*>(f));
        pieces.push_back({f, f->mapped, used, spread});
        spread += util::align_up(used, page);
    }
    // The frame a copy would make holds the live data and a default frame's room; the live data
    // is counted on the way, so the mapping is made for at most all the data and trimmed after.
    auto frame_bytes = [&](uint64_t live) {
        return header + std::max<uint64_t>(mem.big_threshold, util::align_up(live + mem.default_size, page));
    };
    uint64_t region = std::max(spread, util::align_up(frame_bytes(spread), page));
    auto* to = static_cast<uint8_t*>(platform::alloc_virtual(region));
    if (!to) return false;
    // One walk at the old addresses: each live buffer's node names where it will be, each dead
    // buffer's node goes, and the runs that must slide down are listed.
    struct slide_t {
        uint64_t from, to, len;  // offsets in the new mapping
    };
    std::vector<slide_t> slides;
    uint64_t w = header;
    for (piece_t& q : pieces) {
        uint8_t* base = reinterpret_cast<uint8_t*>(q.frame);
        uint8_t* end = base + q.used;
        for (uint8_t* p = base + header; p < end;) {
            auto* b = reinterpret_cast<series_buffer_t*>(p);
            __builtin_prefetch(p + 2048, 1);
            uint64_t fp = alloc::footprint(b);
            if (!(b->flags & alloc::flag_mark)) {
                release_dead(b);
                p += fp;
                continue;
            }
            b->flags &= ~alloc::flag_mark;
            uint64_t from = q.at + static_cast<uint64_t>(p - base);
            if (b->node) alloc::set_buffer(b->node, reinterpret_cast<series_buffer_t*>(to + w));
            if (from != w) {
                if (!slides.empty() && slides.back().from + slides.back().len == from &&
                    slides.back().to + slides.back().len == w)
                    slides.back().len += fp;
                else
                    slides.push_back({from, w, fp});
            }
            w += fp;
            p += fp;
        }
    }
    for (piece_t& q : pieces) {
        uint64_t len = util::align_up(q.used, page);
        if (!platform::move_pages(q.frame, len, to + q.at)) std::memcpy(to + q.at, q.frame, q.used);
    }
    for (const slide_t& s : slides) std::memmove(to + s.to, to + s.from, s.len);
    uint64_t total = frame_bytes(w - header), mapped = util::align_up(total, page);
    if (region > mapped) platform::free_virtual(to + mapped, region - mapped);
    auto* f = reinterpret_cast<series_frame_t*>(to);
    f->next = f->prev = nullptr;
    f->size = total;
    f->mapped = mapped;
    f->heap = to + w;
    f->end = to + total;
    mem.series_first = mem.series_last = mem.series_active = f;
    // The old frames keep their addresses, without pages (but one copied), inaccessible.
    for (piece_t& q : pieces) alloc::quarantine(q.frame, q.mapped);
    return true;
}

// Moves every live buffer to one new frame; false (nothing done) when the system refuses the
// frame, and the collection compacts in place instead.
bool evacuate_frames() {
    using alloc::mem;
    if (evacuate_by_moving()) return true;
    std::vector<alloc::series_frame_t*> old;
    uint64_t live = 0;
    for (alloc::series_frame_t* f = mem.series_first; f; f = f->next) {
        old.push_back(f);
        for (uint8_t* p = f->start(); p < f->heap; p += alloc::footprint(reinterpret_cast<series_buffer_t*>(p)))
            if (reinterpret_cast<series_buffer_t*>(p)->flags & alloc::flag_mark)
                live += alloc::footprint(reinterpret_cast<series_buffer_t*>(p));
    }
    uint64_t size = std::max<uint64_t>(mem.big_threshold, util::align_up(live + mem.default_size, 4096));
    // Unlink the old frames first, so the new frame is alone in the list.
    alloc::series_frame_t *first = mem.series_first, *last = mem.series_last, *active = mem.series_active;
    mem.series_active = nullptr;
    mem.series_first = mem.series_last = nullptr;
    alloc::series_frame_t* to = alloc::try_new_series_frame(size);
    if (!to) {
        mem.series_first = first;
        mem.series_last = last;
        mem.series_active = active;
        return false;
    }
    for (alloc::series_frame_t* f : old) {
        for (uint8_t* p = f->start(); p < f->heap;) {
            auto* b = reinterpret_cast<series_buffer_t*>(p);
            uint64_t fp = alloc::footprint(b);
            if (b->flags & alloc::flag_mark) {
                b->flags &= ~alloc::flag_mark;
                std::memcpy(to->heap, b, fp);
                moved(to->heap, fp);
                to->heap += fp;
            } else {
                release_dead(b);
            }
            p += fp;
        }
    }
    for (alloc::series_frame_t* f : old) alloc::quarantine(f, f->mapped);
    mem.series_active = to;
    return true;
}

void sweep_big_frames(bool relocate) {
    using alloc::mem;
    alloc::big_frame_t* prev = nullptr;
    for (alloc::big_frame_t* f = mem.big_first; f;) {
        alloc::big_frame_t* next = f->next;
        series_buffer_t* b = f->buffer();
        if (!(b->flags & alloc::flag_mark)) {
            release_dead(b);
            alloc::free_big_frame(f, prev);
            f = next;
            continue;
        }
        b->flags &= ~alloc::flag_mark;
        alloc::big_frame_t* g = nullptr;
        if (relocate) {
            // null: no room to move it, it stays where it is
            g = static_cast<alloc::big_frame_t*>(platform::alloc_virtual(f->mapped));
        }
        if (g) {
            uint64_t mapped = f->mapped;
            if (!can_move_pages() || !platform::move_pages(f, mapped, g))
                std::memcpy(g, f, alloc::big_frame_t::header + f->size);
            if (g->buffer()->node) alloc::set_buffer(g->buffer()->node, g->buffer());
            if (prev) prev->next = g; else mem.big_first = g;
            alloc::quarantine(f, mapped);
            f = g;
        }
        prev = f;
        f = next;
    }
}

void clear_fixed_mark(series_buffer_t* b) { b->flags &= ~alloc::flag_mark; }

}  // namespace

namespace detail {
int torture = -1;
int read_torture() {
    if (torture < 0) {
        const char* e = std::getenv("TUL_GC_TORTURE");
#ifdef TUL_GC_TORTURE_DEFAULT
        torture = e ? std::atoi(e) : 1;
#else
        torture = e ? std::atoi(e) : 0;
#endif
        if (torture < 0) torture = 0;
    }
    return torture;
}
}  // namespace detail

void set_torture(int every) { torture = every < 0 ? 0 : every; }

void init() { torture_every(); }
void init_counters() {
    cycles = 0;
    nodes_cycles = 0;
}

namespace {
void collect_now();
}

void collect() {
    if (!active_q || running_q || !alloc::mem.node_first) return;
    // A collection cannot stop halfway: memory refused to its own bookkeeping ends the process
    // with the fatal out-of-memory report (refusals of frames do too, in memory.cpp).
    try {
        collect_now();
    } catch (const std::bad_alloc&) {
        rt::fatal(94);
    } catch (const std::length_error&) {
        rt::fatal(94);
    }
}

namespace {
void collect_now() {
    running_q = true;
    bool relocate = torture_every() > 0;
    torturing = relocate;
    static const bool check = std::getenv("TUL_GC_VERIFY") != nullptr;
    if (check && !verify()) {
        std::fprintf(stderr, "collector: broken before collection %llu\n", static_cast<unsigned long long>(cycles));
        std::abort();
    }

    // Roots: the root block, the ownership table, the C++ holders, then every
    // module's own roots through its callback.
    if (boot::root.w2) mark_node(boot::root.w2);
    ownership::mark();
    for (node_t* n : held_nodes) mark_node(*n);
    for (cell_t* c : held_cells) mark_cell(c);
    drain();
    for (size_t i = 0; i < callbacks.size(); i++) {
        callbacks[i]();
        drain();
    }
    while (ownership::mark_live_entries()) drain();

    handle_table::sweep();
    ownership::sweep();

    if (!relocate || !evacuate_frames()) compact_frames();
    sweep_big_frames(relocate);
    alloc::release_old_kept();
    alloc::for_each_fixed(clear_fixed_mark);
    alloc::free_dead_nodes(!relocate);
    if (alloc::release_node_frames()) nodes_cycles++;
    alloc::release_quarantine();
    cycles++;
    for (mark_callback_t cb : after_callbacks) cb();
    running_q = false;
    if (check && !verify()) {
        std::fprintf(stderr, "collector: broken by collection %llu\n", static_cast<unsigned long long>(cycles));
        std::abort();
    }
}
}  // namespace

bool verify() {
    using alloc::mem;
    std::vector<std::pair<uint8_t*, uint8_t*>> ranges;
    for (alloc::series_frame_t* f = mem.series_first; f; f = f->next) ranges.push_back({f->start(), f->heap});
    for (alloc::big_frame_t* f = mem.big_first; f; f = f->next)
        ranges.push_back({reinterpret_cast<uint8_t*>(f->buffer()), reinterpret_cast<uint8_t*>(f->buffer()) + f->size});
    bool ok = true;
    for (alloc::node_frame_t* nf = mem.node_first; nf; nf = nf->next) {
        uint32_t free_count = 0;
        for (int32_t s = nf->free; s >= 0 && free_count <= nf->count; s = alloc::free_next(nf->slots[s])) {
            if (alloc::slot_live(nf->slots[s])) {
                std::fprintf(stderr, "collector: node %u in use is on the free list\n", nf->index * alloc::node_frame_slots + s + 1);
                ok = false;
                break;
            }
            free_count++;
        }
        if (free_count != nf->count - nf->used) {
            std::fprintf(stderr, "collector: node frame %u: %u free listed, %u counted\n", nf->index, free_count, nf->count - nf->used);
            ok = false;
        }
    }
    for (alloc::node_frame_t* nf = mem.node_first; nf; nf = nf->next)
        for (uint32_t i = 0; i < nf->count; i++) {
            if (!alloc::slot_live(nf->slots[i])) continue;
            auto* b = reinterpret_cast<series_buffer_t*>(nf->slots[i]);
            node_t n = nf->index * alloc::node_frame_slots + i + 1;
            bool in = false;
            for (auto& r : ranges)
                if (reinterpret_cast<uint8_t*>(b) >= r.first && reinterpret_cast<uint8_t*>(b) < r.second) in = true;
            if (!in) {
                bool fixed = false;
                alloc::for_each_fixed_q(b, &fixed);
                in = fixed;
            }
            if (!in || b->node != n || (b->flags & alloc::flag_mark)) {
                std::fprintf(stderr, "collector: node %u -> %p is not a live buffer (%s: flags %x node %u size %d head %u tail %u)\n", n,
                             static_cast<void*>(b), !in ? "outside the frames" : b->node != n ? "another node's" : "marked",
                             b->flags, b->node, b->size, b->head, b->tail);
                ok = false;
            }
        }
    return ok;
}

void collect_if_enabled() {
    if (active_q) collect();
}

uint64_t node_frame_cycles() { return nodes_cycles; }

void mark_cell(const cell_t* c) { mark_by_type(c); }

void mark_cells(const cell_t* from, const cell_t* to) {
    for (; from < to; from++) mark_by_type(from);
}

void mark_node(node_t n) {
    if (!set_mark(n)) return;
    series_buffer_t* b = alloc::buffer_of(n);
    if (b->unit() == 16) work.push_back({n, work_cells});
    else if (b->flags & alloc::flag_table) work.push_back({n, work_table});
}

void mark_node_only(node_t n) { set_mark(n); }

void mark_context(node_t n) {
    if (set_mark(n)) work.push_back({n, work_context});
}

bool marked_q(node_t n) { return alloc::node_live_q(n) && (alloc::buffer_of(n)->flags & alloc::flag_mark); }

void mark_table(node_t t) {
    if (!alloc::node_live_q(t)) {
        if (torturing) met_no_node(t);
        return;
    }
    if (alloc::buffer_of(t)->flags & alloc::flag_table) mark_node(t);  // queued: marked once
    else hashtab::mark(t);
}

void add_mark_callback(mark_callback_t cb) { callbacks.push_back(cb); }
void add_after_callback(mark_callback_t cb) { after_callbacks.push_back(cb); }


namespace {
// Holders go away in reverse order almost always; the search covers the rest.
template <class T>
void drop(std::vector<T*>& v, T* p) {
    if (!v.empty() && v.back() == p) {
        v.pop_back();
        return;
    }
    for (size_t i = v.size(); i-- > 0;)
        if (v[i] == p) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

}  // namespace

namespace detail {
uint64_t cycles = 0;
std::vector<node_t*> held_nodes;
std::vector<cell_t*> held_cells;
void drop_node(node_t* slot) { drop(held_nodes, slot); }
void drop_cell(cell_t* slot) { drop(held_cells, slot); }
#if TUL_ASSERTS
std::vector<const void*> held_order;
void note_held(const void* slot) { held_order.push_back(slot); }
void note_released(const void* slot) {
    TUL_ASSERT(!held_order.empty() && held_order.back() == slot);
    held_order.pop_back();
}
#endif
}  // namespace detail

}  // namespace collector
