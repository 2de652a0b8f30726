#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame-counts.h"
#include "program/start.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/handle-table.h"
#include "runtime/memory.h"
#include "runtime/memory-stats.h"
#include "runtime/platform/platform.h"
#include "runtime/root.h"

using namespace alloc;
using collector::held_cell;
using collector::held_node;

namespace {

// Collections on, torture off (each test that wants it switches it on). What a cell keeps alive
// is its type's mark slot: the types' rows come from the start-up registration.
struct Collector : ::testing::Test {
    void SetUp() override {
        start::boot_for_tests();
        init_memory();
        handle_table::init();
        collector::active_q = true;
        collector::set_torture(0);
    }
    void TearDown() override {
        collector::set_torture(0);
        collector::collect();
        collector::active_q = false;
    }
};

cell_t block_of(node_t n) { return cell_t{type::block, 0, n, 0}; }

// A block of n integer cells 0..n-1.
node_t int_block(uint32_t n) {
    node_t b = alloc_cells(n);
    for (uint32_t i = 0; i < n; i++) *series_tail_cell(buffer_of(b)) = cell_t{type::integer, 0, i, 0};
    return b;
}

}  // namespace

TEST_F(Collector, HeldBlockSurvivesAndGarbageGoes) {
    held_node keep(int_block(10));
    node_t garbage = int_block(10);
    collector::collect();
    EXPECT_FALSE(node_live_q(garbage));
    ASSERT_TRUE(node_live_q(keep.node));
    series_buffer_t* b = buffer_of(keep.node);
    ASSERT_EQ(b->used(), 160u);
    for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(b->cells()[i].w2, i);
    EXPECT_FALSE(b->flags & flag_mark);
}

TEST_F(Collector, CompactionMovesBuffersAndTheirNodesFollow) {
    // Garbage below a live buffer makes the live one slide down.
    for (int i = 0; i < 50; i++) int_block(8);
    held_node keep(int_block(4));
    series_buffer_t* before = buffer_of(keep.node);
    collector::collect();
    series_buffer_t* after = buffer_of(keep.node);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->node, keep.node);
    EXPECT_EQ(after->tail, static_cast<uint32_t>(after->size));
}

TEST_F(Collector, ReachableThroughCellsOfEveryKind) {
    // A block holding a string!, a nested block, a word bound to a context-like block.
    held_node outer(alloc_cells(4));
    node_t str = alloc_bytes(10);
    *series_tail_cell(buffer_of(outer.node)) = cell_t{type::string, 0, str, 0};
    node_t inner = int_block(3);
    *series_tail_cell(buffer_of(outer.node)) = block_of(inner);
    node_t ctx = alloc_cells(2);
    *series_tail_cell(buffer_of(ctx)) = cell_t{type::integer, 0, 7, 0};
    *series_tail_cell(buffer_of(outer.node)) = cell_t{type::word, ctx, 1, 0};
    node_t bin = alloc_bytes(4);
    *series_tail_cell(buffer_of(outer.node)) = cell_t{type::binary, 0, bin, 0};
    collector::collect();
    for (node_t n : {str, inner, ctx, bin}) EXPECT_TRUE(node_live_q(n)) << n;
}

TEST_F(Collector, HeldCellKeepsItsValue) {
    held_cell v(block_of(int_block(2)));
    node_t n = v.value.w2;
    collector::collect();
    EXPECT_TRUE(node_live_q(n));
    EXPECT_EQ(buffer_of(n)->cells()[1].w2, 1u);
}

TEST_F(Collector, RootBlockCellsAreRoots) {
    node_t n = int_block(2);
    cell_t c = block_of(n);
    boot::root_append(&c);
    collector::collect();
    EXPECT_TRUE(node_live_q(n));
}

TEST_F(Collector, DeepChainNeedsNoCStack) {
    // 200000 blocks, each holding the next: marking must not recurse.
    held_node head(alloc_cells(1));
    node_t cur = head.node;
    {
        held_node last(cur);
        for (int i = 0; i < 200000; i++) {
            node_t next = alloc_cells(1);
            *series_tail_cell(buffer_of(last.node)) = block_of(next);
            last.node = next;
        }
    }
    collector::collect();
    int depth = 0;
    for (node_t n = head.node; buffer_of(n)->used(); n = buffer_of(n)->cells()[0].w2) depth++;
    EXPECT_EQ(depth, 200000);
}

TEST_F(Collector, BigBuffersAreSweptAndKept) {
    held_node keep(alloc_bytes(3000000));
    node_t dead = alloc_bytes(3000000);
    buffer_of(keep.node)->data()[2999999] = 0x5A;
    uint64_t before = framecount::big();
    collector::collect();
    EXPECT_FALSE(node_live_q(dead));
    EXPECT_EQ(framecount::big(), before - 1);
    EXPECT_EQ(buffer_of(keep.node)->data()[2999999], 0x5A);
}

// Big buffers collect once those taken since the last collection pass the live data (8 MB at
// least), not at each one: dead ones are still reclaimed, and a big heap is not walked per buffer.
TEST_F(Collector, BigBuffersCollectOnceTheyPassTheLiveData) {
    collector::collect();
    uint64_t collections = collector::collections(), big = framecount::big();
    for (int i = 0; i < 40; i++) alloc_bytes(3000000);  // 120 MB of garbage
    EXPECT_LT(collector::collections() - collections, 20u);
    EXPECT_GT(collector::collections() - collections, 4u);
    EXPECT_LE(framecount::big(), big + 4);
}

// A dead big buffer's pages are kept for the next frame: the next big buffer of its size is made
// on them (the same address, no new mapping), within the bound, and given back once unused
// through a few collections.
TEST_F(Collector, DeadBigBuffersLeavePagesForTheNext) {
    release_all_kept();
    node_t dead = alloc_bytes(3000000);
    series_buffer_t* old = buffer_of(dead);
    collector::collect();
    EXPECT_FALSE(node_live_q(dead));
    EXPECT_GE(kept_bytes(), 3000000u);
    uint64_t kept = kept_bytes();
    held_node next(alloc_bytes(3000000));
    EXPECT_EQ(buffer_of(next.node), old);
    EXPECT_EQ(kept_bytes(), kept - (footprint(old) + big_frame_t::header + 4095) / 4096 * 4096);
    // Smaller: a part of a kept mapping; larger: a kept mapping grown.
    node_t a = alloc_bytes(6000000);
    collector::collect();
    held_node small(alloc_bytes(2500000));
    held_node large(alloc_bytes(9000000));
    buffer_of(large.node)->data()[8999999] = 1;  // writable to its end
    (void)a;
    // Far more garbage than the bound: what stays kept is within it.
    for (int i = 0; i < 40; i++) alloc_bytes(3000000);
    collector::collect();
    EXPECT_LE(kept_bytes(), kept_limit);
    EXPECT_GT(kept_bytes(), 0u);
    for (uint64_t i = 0; i < kept_collections; i++) collector::collect();
    EXPECT_EQ(kept_bytes(), 0u);
}

// The sanitizer build's guard against readers of unwritten bytes: a new buffer, small, big, or
// on kept pages that held set bytes, reads as poison from its head to its trailing bytes.
TEST_F(Collector, NewBuffersReadAsPoisonInTheSanitizerBuild) {
    if (!poison_fresh) GTEST_SKIP() << "the release build writes nothing over new buffers";
    auto poisoned = [](node_t n) {
        series_buffer_t* b = buffer_of(n);
        const uint8_t* p = b->data();
        for (uint64_t i = 0; i < static_cast<uint64_t>(b->size) + buffer_overhead - sizeof(series_buffer_t); i++)
            if (p[i] != poison_byte) return false;
        return true;
    };
    held_node small(alloc_bytes(40));
    EXPECT_TRUE(poisoned(small.node));
    held_node cells(alloc_cells(3));
    EXPECT_TRUE(poisoned(cells.node));
    release_all_kept();
    node_t dead = alloc_bytes_filled(3000000, 0xFF);
    series_buffer_t* old = buffer_of(dead);
    collector::collect();
    held_node next(alloc_bytes(3000000));
    EXPECT_EQ(buffer_of(next.node), old);  // on the dead buffer's kept pages
    EXPECT_TRUE(poisoned(next.node));
}

// A big buffer that a growth abandoned leaves its pages to the next big buffer, with no
// collection in between.
TEST_F(Collector, GrowthLeavesTheOldBigBufferToTheNext) {
    release_all_kept();
    held_node n(alloc_bytes(3000000));
    series_buffer_t* old = buffer_of(n.node);
    expand_series(old, 6000000);
    node_t next = alloc_bytes(3000000);
    EXPECT_EQ(buffer_of(next), old);
}

// Under torture nothing is kept: a stale pointer into a dead big buffer faults instead of
// reading the next one.
TEST_F(Collector, TortureKeepsNoPages) {
    collector::set_torture(1);
    alloc_bytes(3000000);
    collector::collect();
    EXPECT_EQ(kept_bytes(), 0u);
    EXPECT_DEATH(
        {
            node_t dead = alloc_bytes(3000000);
            series_buffer_t* stale = buffer_of(dead);
            collector::collect();
            alloc_bytes(3000000);
            volatile uint8_t w = stale->data()[0];  // given back: must fault
            (void)w;
        },
        "");
}

TEST_F(Collector, MarkCallbacksAddRoots) {
    static node_t extra;
    static bool marking;
    extra = int_block(1);
    marking = true;
    collector::add_mark_callback([] {
        if (marking) collector::mark_node(extra);
    });
    collector::collect();
    EXPECT_TRUE(node_live_q(extra));
    marking = false;
    collector::collect();
    EXPECT_FALSE(node_live_q(extra));
}

TEST_F(Collector, UnreachableHandleDestroyedOnce) {
    static int destroyed;
    destroyed = 0;
    uint32_t t = handle_table::register_type("test", [](uintptr_t) { destroyed++; });
    int32_t kept = handle_table::new_(1, t);
    int32_t lost = handle_table::new_(2, t);
    held_node keep(alloc_cells(1));
    *series_tail_cell(buffer_of(keep.node)) = cell_t{type::handle, 0, 0, static_cast<uint32_t>(kept)};
    collector::collect();
    EXPECT_EQ(destroyed, 1);
    collector::collect();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(handle_table::new_(3, t), lost);  // the freed index comes back first
    handle_table::free(kept, false);
}

TEST_F(Collector, EmptiedFrameIsReleased) {
    collector::active_q = false;  // with collections on, garbage never fills a frame
    while (framecount::series() < 3) alloc_bytes(100000);
    collector::active_q = true;
    collector::collect();
    // Everything was garbage: only the first and the last frame may stay.
    EXPECT_LE(framecount::series(), 2u);
}

// Frames emptied of garbage are the room the live data wants after a collection: they stay
// (unmapped, a new frame as big would be mapped at once and faulted in page by page), and a
// collection with nothing new to free leaves the frames as they are.
TEST_F(Collector, EmptiedFramesStayWhileTheRoomIsShortOfTheLiveData) {
    collector::collect();
    held_node keep(alloc_cells(64));
    collector::active_q = false;  // the garbage below fills frames of its own
    for (int i = 0; i < 64; i++) {  // 16 MB live
        cell_t c{type::binary, 0, alloc_bytes(256u << 10), 0};
        *series_tail_cell(buffer_of(keep.node)) = c;
    }
    uint64_t frames = framecount::series();
    while (framecount::series() < frames + 3) alloc_bytes(100000);  // garbage: about 6 MB
    collector::active_q = true;
    collector::collect();
    std::vector<series_frame_t*> kept;
    uint64_t empty = 0;
    for (series_frame_t* f = mem.series_first; f; f = f->next) {
        kept.push_back(f);
        empty += f->heap == f->start();
    }
    EXPECT_EQ(empty, 3u);
    collector::collect();
    std::vector<series_frame_t*> again;
    for (series_frame_t* f = mem.series_first; f; f = f->next) again.push_back(f);
    EXPECT_EQ(again, kept);
}

// Room reserved for many buffers takes them all without a collection; a reservation the system
// refuses is no error (the buffers are then made one by one).
TEST_F(Collector, ReservedRoomTakesTheBuffersWithoutCollecting) {
    held_node keep(alloc_cells(200));
    reserve_room(160 * ((100u << 10) + uint64_t{buffer_overhead}));
    series_frame_t* f = mem.series_active;
    uint64_t collections = collector::collections();
    for (int i = 0; i < 160; i++) {  // 16 MB live
        cell_t c{type::binary, 0, alloc_bytes(100u << 10), 0};
        *series_tail_cell(buffer_of(keep.node)) = c;
    }
    EXPECT_EQ(collector::collections(), collections);
    EXPECT_EQ(mem.series_active, f);
    size_t limit = platform::virtual_limit;
    platform::virtual_limit = 1;
    EXPECT_NO_THROW(reserve_room(uint64_t{1} << 30));
    platform::virtual_limit = limit;
}

// A frame left with a sliver that small buffers still fit must not stand in for a collection:
// the allocator would make a new frame each time the active one filled, and never collect.
TEST_F(Collector, AFrameLeftWithASliverStillLetsGarbageCollect) {
    collector::collect();
    series_frame_t* f = mem.series_active;
    // Live data first takes the frame's room below a big buffer's size, so the filler below
    // is carved from this frame whatever size the first frame has.
    held_node keep(alloc_cells(1));
    while (static_cast<uint64_t>(f->end - f->heap) >= (1u << 20)) {
        cell_t c{type::binary, 0, alloc_bytes(256u << 10), 0};
        *series_tail_cell(buffer_of(keep.node)) = c;
    }
    ASSERT_EQ(mem.series_active, f);
    uint64_t room = static_cast<uint64_t>(f->end - f->heap);
    ASSERT_GT(room, 4096u);
    // Live data that leaves the frame a sliver, then a live buffer too big for the sliver: the
    // allocator goes on in another frame, and the sliver stays behind.
    held_node filler(alloc_bytes(static_cast<uint32_t>((room - 1000 - buffer_overhead) & ~uint64_t{15})));
    ASSERT_LT(static_cast<uint64_t>(f->end - f->heap), 1100u);
    held_node next(alloc_bytes(2000));
    ASSERT_NE(mem.series_active, f);
    uint64_t collections = collector::collections(), frames = framecount::series();
    for (int i = 0; i < 1000000; i++) alloc_bytes(16);  // 40 MB of garbage
    EXPECT_GT(collector::collections(), collections);
    EXPECT_LT(framecount::series(), frames + 8);
}

TEST_F(Collector, TortureMovesEverythingAndKeepsContent) {
    collector::set_torture(1);
    held_node list(alloc_cells(1));
    for (uint32_t i = 0; i < 300; i++) {
        node_t s = alloc_bytes(8);
        std::memcpy(series_tail_bytes(buffer_of(s), 4), &i, 4);
        cell_t c{type::binary, 0, s, 0};
        held_cell hc(c);
        *series_tail_cell(buffer_of(list.node)) = hc.value;
        // a nested block every few steps
        if (i % 7 == 0) {
            held_node nested(int_block(3));
            *series_tail_cell(buffer_of(list.node)) = block_of(nested.node);
        }
    }
    alloc_cells(1);  // one more collection
    uint32_t seen = 0;
    series_buffer_t* b = buffer_of(list.node);
    for (cell_t* c = b->head_cell(); c < b->tail_cell(); c++) {
        if (!cell::is(c, type::binary)) continue;
        uint32_t v;
        std::memcpy(&v, buffer_of(c->w2)->head_ptr(), 4);
        EXPECT_EQ(v, seen++);
    }
    EXPECT_EQ(seen, 300u);
}

// One collection moves several frames' worth, live buffers between dead ones, and a live big
// buffer: every buffer keeps its bytes, and the old places fault.
TEST_F(Collector, TortureMovesSeveralFramesIntact) {
    collector::set_torture(1 << 30);  // no collection but those asked for; each moves everything
    held_node list(alloc_cells(1));
    held_node big(alloc_bytes_filled(3000000, 0x5A));
    for (uint32_t i = 0; i < 3000; i++) {
        held_node s(alloc_bytes_filled(1000, static_cast<uint8_t>(i)));
        if (i % 3 == 0) *series_tail_cell(buffer_of(list.node)) = cell_t{type::binary, 0, s.node, 0};
    }
    ASSERT_GT(framecount::series(), 1u);
    series_buffer_t* old_big = buffer_of(big.node);
    series_buffer_t* old_first = buffer_of(buffer_of(list.node)->head_cell()->w2);
    collector::collect();
    EXPECT_EQ(framecount::series(), 1u);
    EXPECT_TRUE(collector::verify());
    uint32_t i = 0, wrong = 0;
    series_buffer_t* b = buffer_of(list.node);
    for (cell_t* c = b->head_cell(); c < b->tail_cell(); c++, i += 3) {
        const uint8_t* d = buffer_of(c->w2)->data();
        for (int k = 0; k < 1000; k++) wrong += d[k] != static_cast<uint8_t>(i);
    }
    EXPECT_EQ(i, 3000u);
    EXPECT_EQ(wrong, 0u);
    ASSERT_NE(buffer_of(big.node), old_big);
    const uint8_t* d = buffer_of(big.node)->data();
    for (int k = 0; k < 3000000; k++) wrong += d[k] != 0x5A;
    EXPECT_EQ(wrong, 0u);
    EXPECT_DEATH({ volatile uint8_t w = old_big->data()[0]; (void)w; }, "");
    EXPECT_DEATH({ volatile uint8_t w = old_first->data()[0]; (void)w; }, "");
}

TEST_F(Collector, TortureMakesVacatedMemoryInaccessible) {
    EXPECT_DEATH(
        {
            collector::set_torture(1);
            held_node keep(int_block(2));
            series_buffer_t* stale = buffer_of(keep.node);
            alloc_cells(1);  // collects and moves every live buffer
            volatile uint32_t w = stale->cells()[0].w2;  // the old place: must fault
            (void)w;
        },
        "");
}

// Under torture a node the collector frees is not handed out again at once: it reads as dead,
// and a cell that outlived its series faults at its first use, where it would read whatever
// series took the node. The collector meeting such a cell faults too.
TEST_F(Collector, TortureLeavesDeadNodesFaulting) {
    collector::set_torture(1);
    node_t dead = int_block(3);
    alloc_cells(1);  // collects: nothing holds the block
    EXPECT_FALSE(node_live_q(dead));
    EXPECT_TRUE(collector::verify());
    held_node list(alloc_cells(40));
    for (int i = 0; i < 40; i++) {
        node_t n = alloc_cells(1);
        EXPECT_NE(n, dead);
        *series_tail_cell(buffer_of(list.node)) = block_of(n);
    }
    const char* fault = TUL_HAVE_SANITIZER ? "use-after-poison" : "";
    EXPECT_DEATH(
        {
            volatile uint32_t tail = buffer_of(dead)->tail;
            (void)tail;
        },
        fault);
    EXPECT_DEATH(
        {
            held_cell stale(block_of(dead));
            collector::collect();
        },
        fault);
}

// The dead nodes wait a bounded number of collections, and all go back once torture is off.
TEST_F(Collector, TortureDeadNodesGoBackToTheFreeLists) {
    collector::set_torture(1);
    for (int i = 0; i < 100; i++) int_block(2);
    EXPECT_GT(dead_node_count(), 50u);
    for (int i = 0; i < 70; i++) collector::collect();
    EXPECT_EQ(dead_node_count(), 0u);
    EXPECT_TRUE(collector::verify());
    for (int i = 0; i < 100; i++) int_block(2);
    collector::set_torture(0);
    collector::collect();
    EXPECT_EQ(dead_node_count(), 0u);
    EXPECT_TRUE(collector::verify());
}

TEST_F(Collector, MemoryInfoFigures) {
    double before = stats::memory_info(nullptr, 1);
    for (int i = 0; i < 1000; i++) int_block(8);
    EXPECT_GT(stats::memory_info(nullptr, 1), before);
    collector::collect();
    EXPECT_LT(stats::memory_info(nullptr, 1), before + 1000 * 8 * 16);
    held_cell info(block_of(alloc_cells(5)));
    EXPECT_EQ(stats::memory_info(&info.value, 2), 0.0);
    series_buffer_t* b = buffer_of(info.value.w2);
    ASSERT_EQ(b->used(), 5u * 16);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(cell::is(b->cells() + i, type::block));
    series_buffer_t* nodes = buffer_of(b->cells()[0].w2);
    ASSERT_GE(nodes->used(), 16u);
    series_buffer_t* first = buffer_of(nodes->cells()[0].w2);
    ASSERT_EQ(first->used(), 48u);
    EXPECT_EQ(first->cells()[2].w2, 10000u);
    EXPECT_EQ(first->cells()[0].w2 + first->cells()[1].w2, 10000u);
}
