// The text core under the collector's torture mode: every allocation collects and moves every
// live buffer, so a pointer kept across an allocation faults or reads stale data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/symbol-tables.h"
#include "runtime/collector.h"
#include "runtime/hashtab.h"
#include "runtime/unicode.h"
#include "text-fixture.h"

namespace {

// Torture goes on after the base fixture is up and off before it is torn down, so only the test
// bodies run under it. Both settings are global and would otherwise carry over into later tests.
struct TextTorture : texttest::Fixture {
    void SetUp() override {
        texttest::Fixture::SetUp();
        collector::active_q = true;
        collector::set_torture(1);
    }
    void TearDown() override {
        collector::set_torture(0);
        collector::active_q = false;
        texttest::Fixture::TearDown();
    }
};

TEST_F(TextTorture, SymbolsSurviveMovingCollections) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < 300; i++) ids.push_back(symbol::make(("torture-" + std::to_string(i)).c_str()));
    for (int i = 0; i < 300; i++) {
        std::string t = "TORTURE-" + std::to_string(i);
        uint32_t id = symbol::make(t.c_str());
        // The upper-case spelling gets a symbol of its own that resolves to the first spelling's
        // id, while utf8_of still returns the text exactly as it was given.
        EXPECT_EQ(symbol::resolve(id), ids[static_cast<size_t>(i)]);
        EXPECT_EQ(std::string(symbol::utf8_of(id)), t);
    }
    uint32_t id = symbol::make("torture-\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(texttest::code_points(symbol::get(id)->w2), U"torture-\u00E9t\u00E9");
}

TEST_F(TextTorture, TablesSurviveMovingCollections) {
    // The collector may move the cells, so the code holds the block's cell and asks buffer_of for
    // the address again after each allocation.
    collector::held_cell block(cell_t{type::block, 0, alloc::alloc_cells(4), 0});
    alloc::node_t t = hashtab::make(0, &block.value, hashtab::kind_hash, 0);
    // This cell carries both the block and the table node, so holding it keeps the table alive as
    // well.
    collector::held_cell hash(cell_t{type::hash, 0, block.value.w2, t});
    for (int i = 0; i < 100; i++) {
        *alloc::block_tail_cell(&block.value) = cell_t{type::integer, 0, static_cast<uint32_t>(i % 50), 0};
        // The key's address is worked out after the append, which may have moved the cells; an
        // address taken earlier would be stale.
        hashtab::put(t, alloc::buffer_of(block.value.w2)->cells() + i);
    }
    cell_t k{type::integer, 0, 7, 0};
    // The values are i % 50, so 7 stands at index 7 and again at 57. Starting from head 10 passes
    // over the first, which leaves 57.
    cell_t* c = hashtab::get(t, &k, {.head = 10});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c - alloc::buffer_of(block.value.w2)->cells(), 57);
    // This table is keyed by the node itself, so 30 buffers of the same size and no content are
    // still 30 different keys, and each must be found after its buffer has moved.
    alloc::node_t id = hashtab::make(0, nullptr, hashtab::kind_identity, 1);
    collector::held_cell idh(cell_t{type::map, 0, 0, id});
    collector::held_cell keys(cell_t{type::block, 0, alloc::alloc_cells(4), 0});
    for (int i = 0; i < 30; i++) {
        alloc::node_t n = alloc::alloc_bytes(16);
        // The block starts with room for 4 cells, so an append may allocate and collect while
        // nothing else refers to n.
        collector::held_node hold(n);  // until the block holds it
        *alloc::block_tail_cell(&keys.value) = cell_t{type::binary, 0, n, 0};
        *hashtab::put_node(id, n) = cell_t{type::integer, 0, static_cast<uint32_t>(i), 0};
    }
    for (int i = 0; i < 30; i++) {
        alloc::node_t n = alloc::buffer_of(keys.value.w2)->cells()[i].w2;
        cell_t* v = hashtab::get_node(id, n);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->w2, static_cast<uint32_t>(i));
    }
}

TEST_F(TextTorture, MapsAndWordTablesSurviveMovingCollections) {
    collector::held_cell block(cell_t{type::block, 0, alloc::alloc_cells(4), 0});
    // Six cells make three key and value pairs: 10 to 1, 20 to 2, and 10 again to 3.
    for (uint32_t v : {10u, 1u, 20u, 2u, 10u, 3u}) *alloc::block_tail_cell(&block.value) = cell_t{type::integer, 0, v, 0};
    alloc::node_t m = hashtab::make(3, &block.value, hashtab::kind_map, 0);
    collector::held_cell map(cell_t{type::map, 0, block.value.w2, m});
    cell_t ten{type::integer, 0, 10, 0};
    cell_t* k = hashtab::get(m, &ten, {.mode = cmp::strict_equal});
    ASSERT_NE(k, nullptr);
    // The value lies in the cell right after its key, and the later pair for 10 wins, so it is 3
    // and not 1.
    EXPECT_EQ(k[1].w2, 3u);
    collector::held_cell words(cell_t{type::block, 0, alloc::alloc_cells(4), 0});
    alloc::node_t t = hashtab::make(0, &words.value, hashtab::kind_symbols, 0);
    collector::held_cell table(cell_t{type::map, 0, words.value.w2, t});
    std::vector<uint32_t> syms;
    for (int i = 0; i < 100; i++) syms.push_back(symbol::make(("tw-" + std::to_string(i)).c_str()));
    int32_t index;
    // This pass adds the words; the next looks up every seventh and must get back its position in
    // the order of adding.
    for (uint32_t s : syms) hashtab::find_in_context(t, s, true, 5, &index);
    for (int i = 0; i < 100; i += 7) EXPECT_EQ(hashtab::find_in_context(t, syms[static_cast<size_t>(i)], true, 0, nullptr), i);
}

TEST_F(TextTorture, LoadingSurvivesMovingCollections) {
    // The euro sign needs two-byte units and the last character four-byte ones, so the load has to
    // widen its text midway while allocations move buffers.
    std::string text(500, 'a');
    text += "\xE2\x82\xAC";
    text += std::string(500, 'b');
    text += "\xF0\x9F\x98\x80";
    collector::held_cell s(cell_t{type::string, 0,
                                  unicode::load_utf8(reinterpret_cast<const uint8_t*>(text.data()),
                                                     static_cast<uint32_t>(text.size()), 0, nullptr, false),
                                  0});
    std::u32string cps = texttest::code_points(s.value.w2);
    // 500 + 1 + 500 + 1 code points, from 1007 bytes of input.
    EXPECT_EQ(cps.size(), 1002u);
    int32_t n = -1;
    EXPECT_EQ(std::string(unicode::to_utf8(&s.value, &n)), text);
}

}  // namespace
