// Memory statistics for the `stats` native.
#include "runtime/memory-stats.h"

#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/heap.h"

namespace stats {

namespace {

// An integer! while it fits, a float! beyond.
cell_t number(uint64_t v) {
    if (v > 2147483647ull) return cell::float_(static_cast<double>(v));
    return cell::integer(static_cast<int32_t>(v));
}

cell_t* append(cell_t* block, const cell_t& v) {
    cell_t* c = alloc::block_tail_cell(block);
    *c = v;
    return c;
}

// A new block appended to the parent; returns its node.
alloc::node_t append_block(cell_t* parent, bool new_line) {
    alloc::node_t n = alloc::alloc_cells(4);
    cell_t b = cell::block(n);
    if (new_line) b.header |= cell::new_line_flag;
    append(parent, b);
    return n;
}

}  // namespace

double memory_info(cell_t* block, int verbosity) {
    bool was = collector::active_q;
    collector::active_q = false;  // nothing moves while the figures are taken and appended
    using alloc::mem;
    if (verbosity <= 1) {
        uint64_t used = 0;
        for (alloc::node_frame_t* f = mem.node_first; f; f = f->next) used += 4ull * f->used;
        for (alloc::series_frame_t* f = mem.series_first; f; f = f->next)
            used += static_cast<uint64_t>(f->heap - f->start());
        for (alloc::big_frame_t* f = mem.big_first; f; f = f->next) used += f->size;
        collector::active_q = was;
        return static_cast<double>(used);
    }
    cell_t nodes = cell::block(append_block(block, false));
    for (alloc::node_frame_t* f = mem.node_first; f; f = f->next) {
        cell_t one = cell::block(append_block(&nodes, true));
        append(&one, number(f->count - f->used));
        append(&one, number(f->used));
        append(&one, number(f->count));
    }
    cell_t series = cell::block(append_block(block, false));
    for (alloc::series_frame_t* f = mem.series_first; f; f = f->next) {
        cell_t one = cell::block(append_block(&series, true));
        append(&one, number(static_cast<uint64_t>(f->end - f->heap)));
        append(&one, number(static_cast<uint64_t>(f->heap - f->start())));
        append(&one, number(static_cast<uint64_t>(f->end - f->start())));
    }
    cell_t bigs = cell::block(append_block(block, false));
    for (alloc::big_frame_t* f = mem.big_first; f; f = f->next) {
        cell_t* c = append(&bigs, number(f->size));
        c->header |= cell::new_line_flag;
    }
    // The tracked heap keeps no byte count: its figure is 16 bytes per block.
    uint64_t tracked = 16ull * heap::count();
    append(block, number(alloc::bytes_obtained() + tracked));
    append(block, number(tracked));
    collector::active_q = was;
    return 0.0;
}

}  // namespace stats
