/*
 * Exercises the series allocator on one live memory manager: how requests become data areas and
 * frames, how a buffer grows or is copied, and how node ids are freed, reused and given back. A
 * node_t is an id that stays the same while the buffer behind it may move, so the tests go back
 * through buffer_of after a step that can grow a series. The manager and the global mem are shared
 * and keep what earlier tests left, so frame and root counts are compared with a reading taken
 * beforehand, not with fixed totals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame-counts.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/memory.h"
#include "runtime/root.h"

using namespace alloc;

namespace {
// One memory manager per process: the first test to need it brings it up.
struct Memory : ::testing::Test {
    static void SetUpTestSuite() {
        // The flag is a function static and outlives the suite, so a repeated run in one process,
        // as with --gtest_repeat, does not call init_memory a second time.
        static bool up = false;
        if (!up) {
            init_memory();
            up = true;
        }
    }
};
}  // namespace

TEST_F(Memory, DataAreaSizes) {
    // The data area is count times unit, rounded up to a multiple of 16 and never below 16: 17 x 1
    // gives 32, 3 x 16 is already 48, and 0 x 4 still gets 16.
    struct {
        uint32_t count, unit, size;
    } cases[] = {{0, 1, 16}, {1, 1, 16}, {3, 16, 48}, {17, 1, 32}, {0, 4, 16}};
    for (auto& c : cases) {
        node_t n = alloc_series(c.count, c.unit, 0);
        EXPECT_EQ(buffer_of(n)->size, static_cast<int32_t>(c.size)) << c.count << "x" << c.unit;
        EXPECT_EQ(buffer_of(n)->unit(), c.unit);
        EXPECT_EQ(buffer_of(n)->node, n);
        EXPECT_EQ(buffer_of(n)->used(), 0u);
    }
    EXPECT_EQ(buffer_of(alloc_bytes(0))->size, 16);
    EXPECT_EQ(buffer_of(alloc_codepoints(0, 4))->size, 16);
    EXPECT_EQ(buffer_of(alloc_codepoints(0, 2))->size, 16);
}

TEST_F(Memory, BigFrameThreshold) {
    uint64_t before = framecount::big();
    // The footprint is the data plus 24 bytes. The two requests are neighbouring multiples of 16
    // on either side of 2 MB (2097152): one ends 8 bytes over and adds a big frame, the other 8
    // bytes under and adds none.
    node_t big = alloc_bytes(2097136);  // footprint 2097160
    EXPECT_TRUE(buffer_of(big)->flags & flag_big);
    EXPECT_EQ(framecount::big(), before + 1);
    node_t framed = alloc_bytes(2097120);  // footprint 2097144, just under 2 MB
    EXPECT_FALSE(buffer_of(framed)->flags & flag_big);
    EXPECT_EQ(framecount::big(), before + 1);
}

TEST_F(Memory, SeriesFramesAreOneThenTwoMegabytes) {
    // The frame sizes from a fresh record: the first 1 MB, every later one 2 MB.
    uint64_t saved = mem.frame_size;
    // Making a frame moves mem.frame_size on, so it is set back to the starting size here and
    // restored at the end for the tests that follow.
    mem.frame_size = mem.default_size;
    uint64_t sizes[3];
    for (auto& s : sizes) {
        series_frame_t* f = new_series_frame(0);
        s = static_cast<uint64_t>(f->end - f->start());
    }
    EXPECT_EQ(sizes[0], 1048576u);
    EXPECT_EQ(sizes[1], 2097152u);
    EXPECT_EQ(sizes[2], 2097152u);
    mem.frame_size = saved;
}

TEST_F(Memory, ExpansionDoublesAndAbandons) {
    node_t n = alloc_cells(3);
    series_buffer_t* b = buffer_of(n);
    // Three 16-byte cells fill the 48-byte data area exactly.
    for (uint32_t i = 0; i < 3; i++) series_tail_cell(buffer_of(n))->w2 = i + 100;
    b = buffer_of(n);
    ASSERT_EQ(b->used(), 48u);
    // With 0 as the second argument the data area doubles, 48 to 96. The node now names the new
    // buffer and the old one is left with node 0, so a pointer kept from before the call no longer
    // leads to the live series.
    series_buffer_t* nb = expand_series_copy(b, 0);
    EXPECT_EQ(nb->size, 96);
    EXPECT_EQ(buffer_of(n), nb);
    EXPECT_EQ(b->node, 0u);
    EXPECT_EQ(nb->used(), 48u);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(nb->cells()[i].w2, i + 100);
}

TEST_F(Memory, TailUtilitiesGrow) {
    node_t n = alloc_bytes(0);
    // Starting from 16 bytes, these appends force several growths. The buffer is looked up again
    // on each pass because a growth replaces it; the stored values wrap at 256.
    for (int i = 0; i < 1000; i++) *series_tail_bytes(buffer_of(n), 1) = static_cast<uint8_t>(i);
    series_buffer_t* b = buffer_of(n);
    ASSERT_EQ(b->used(), 1000u);
    for (int i = 0; i < 1000; i++) ASSERT_EQ(b->data()[i], static_cast<uint8_t>(i));
    uint8_t* p = series_tail_bytes(buffer_of(n), 5000);  // more than the size: grows by 2n
    EXPECT_EQ(p, buffer_of(n)->data() + 1000);
    // The 1000 bytes in use and the 5000 new ones must both fit, hence the lower bound of 6000.
    EXPECT_GE(buffer_of(n)->size, 6000);
}

TEST_F(Memory, CopySeriesDropsOwnedAndBig) {
    node_t n = alloc_bytes(40);
    set_buffer_flags(n, flag_complemented | flag_owned);
    // series_tail_bytes moves the tail by the five bytes it hands out, so the copy later reports 5
    // used bytes, not the 40 allocated.
    std::memcpy(series_tail_bytes(buffer_of(n), 5), "hello", 5);
    node_t c = copy_series(buffer_of(n));
    series_buffer_t* cb = buffer_of(c);
    EXPECT_TRUE(cb->flags & flag_complemented);
    EXPECT_FALSE(cb->flags & flag_owned);
    EXPECT_EQ(cb->used(), 5u);
    EXPECT_EQ(std::memcmp(cb->head_ptr(), "hello", 5), 0);
    node_t big = alloc_bytes(2097136);
    node_t small = copy_series_part(big, 0, 10);
    EXPECT_FALSE(buffer_of(small)->flags & flag_big);
}

TEST_F(Memory, NodesAreRecycledFromTheFreeList) {
    node_t a = alloc_cells(1);
    node_t b = alloc_cells(1);
    EXPECT_NE(a, b);
    EXPECT_TRUE(node_live_q(a));
    free_node(b);
    EXPECT_FALSE(node_live_q(b));
    // A freed id is the next one handed out, so an old node_t kept after free_node can come to
    // name a different series.
    EXPECT_EQ(alloc_cells(1), b);
}

TEST_F(Memory, RootBlockIsFixed) {
    series_buffer_t* b = buffer_of(boot::root.w2);
    EXPECT_TRUE(b->flags & flag_fixed);
    EXPECT_EQ(b->size, 8799 * 16);
    uint32_t before = boot::root_length();
    cell_t v{type::integer, 0, 42, 0};
    cell_t* c = boot::root_append(&v);
    EXPECT_EQ(boot::root_length(), before + 1);
    EXPECT_EQ(b->head_cell() + before, c);  // the block is fixed: the cell stays where it is
    EXPECT_EQ(c->w2, 42u);
}

TEST_F(Memory, NodesAcrossNodeFrameBoundariesFindTheirOwnBuffers) {
    // Enough series for the ids to run past at least two node frames: the last slot of a frame
    // and the first of the next must name their own buffers, before and after freeing.
    std::vector<node_t> nodes;
    for (uint32_t i = 0; i < 2 * node_frame_slots + 100; i++) {
        node_t n = alloc_cells(i % 3 + 1);
        // The tail is set by hand, in bytes, so that it covers the one to three cells allocated.
        // The index written into the first cell then shows whether an id leads to its own buffer.
        buffer_of(n)->tail = (i % 3 + 1) * 16;
        buffer_of(n)->cells()[0].w1 = i;
        nodes.push_back(n);
    }
    bool crossed = false;
    for (uint32_t i = 0; i < nodes.size(); i++) {
        node_t n = nodes[i];
        ASSERT_TRUE(node_live_q(n));
        ASSERT_EQ(buffer_of(n)->node, n);
        ASSERT_EQ(buffer_of(n)->cells()[0].w1, i);
        // An id divisible by node_frame_slots lies on a frame boundary; without one among the ids,
        // the checks above would not have tested the crossing.
        crossed |= n % node_frame_slots == 0;
    }
    EXPECT_TRUE(crossed);
    // Freeing the even positions leaves live and free slots side by side, so a release that
    // touched a neighbour would show up in the odd ones.
    for (uint32_t i = 0; i < nodes.size(); i += 2) free_node(nodes[i]);
    for (uint32_t i = 0; i < nodes.size(); i++) {
        EXPECT_EQ(node_live_q(nodes[i]), i % 2 == 1) << nodes[i];
        if (i % 2) {
            EXPECT_EQ(buffer_of(nodes[i])->cells()[0].w1, i);
        }
    }
    EXPECT_FALSE(node_live_q(0));
}

TEST_F(Memory, NodeFramesGivenBackReadAsFreeAndAreMadeAgain) {
    // Frames emptied and given back: their ids name no node (the slots still read), and a frame
    // made again at the same place holds live nodes again.
    auto take = [](uint32_t count) {
        std::vector<node_t> nodes;
        for (uint32_t i = 0; i < count; i++) {
            node_t n = alloc_cells(1);
            // Each cell holds its own node id, so the later check works whichever ids the second
            // round receives.
            buffer_of(n)->cells()[0].w1 = n;
            nodes.push_back(n);
        }
        return nodes;
    };
    std::vector<node_t> nodes = take(3 * node_frame_slots);
    node_t high = *std::max_element(nodes.begin(), nodes.end());
    uint32_t frames_before = 0;
    for (node_frame_t* f = mem.node_first; f; f = f->next) frames_before++;
    for (node_t n : nodes) free_node(n);
    release_node_frames();  // the first call only forgets the nodes taken since the last one
    EXPECT_TRUE(release_node_frames());
    uint32_t frames_after = 0;
    for (node_frame_t* f = mem.node_first; f; f = f->next) frames_after++;
    EXPECT_LT(frames_after, frames_before);
    for (node_t n : nodes) ASSERT_FALSE(node_live_q(n)) << n;
    EXPECT_FALSE(node_live_q(high + 1));
    std::vector<node_t> again = take(3 * node_frame_slots);
    for (node_t n : again) {
        ASSERT_TRUE(node_live_q(n)) << n;
        ASSERT_EQ(buffer_of(n)->cells()[0].w1, n);
    }
    uint32_t frames_again = 0;
    for (node_frame_t* f = mem.node_first; f; f = f->next) frames_again++;
    // The same number of nodes needs the same number of frames again, which shows that the
    // released ones were replaced without extra frames piling up.
    EXPECT_EQ(frames_again, frames_before);
    for (node_t n : again) free_node(n);
}
