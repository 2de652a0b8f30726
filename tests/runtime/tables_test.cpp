// The handle table, the cycle stack and series allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "program/start.h"
#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "runtime/raise.h"
#include "runtime/handle-table.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "evaluator/support.h"
#include "runtime/throw.h"
#include "../datatypes/error-fixture.h"

namespace {
// The cycle stack's elision texts are the types' cycle slots: the rows of start-up.
struct Tables : errtest::Fixture {
    void SetUp() override {
        start::boot_for_tests();
        errtest::Fixture::SetUp();
        handle_table::init();
        cycle::init();
    }
};
}  // namespace

TEST_F(Tables, HandleTableDoublesBeforeHandingOutItsLastEntry) {
    uint32_t t = handle_table::register_type("t", nullptr);
    std::vector<int32_t> taken;
    while (handle_table::capacity() == 1000 && taken.size() < 1000) taken.push_back(handle_table::new_(1, t));
    // The table grew when its last free entry was about to go, and no index was lost.
    EXPECT_EQ(handle_table::capacity(), 2000u);
    std::vector<bool> seen(2000);
    for (int32_t i : taken) {
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 2000);
        EXPECT_FALSE(seen[i]);
        seen[i] = true;
    }
    int32_t last = taken.back();
    EXPECT_EQ(handle_table::free(last, false), -1);
    EXPECT_EQ(handle_table::free(last, false), -1);  // a second free changes nothing
    EXPECT_EQ(handle_table::new_(2, t), last);       // the most recently freed comes back first
    for (int32_t i : taken) handle_table::free(i, false);
}

TEST_F(Tables, HandleTypesGrowPastTwenty) {
    uint32_t first = handle_table::register_type("a", nullptr);
    uint32_t t = first;
    for (int i = 0; i < 30; i++) t = handle_table::register_type("b", nullptr);
    EXPECT_EQ(t, first + 30);
    EXPECT_STREQ(handle_table::type_name(first), "a");
}

TEST_F(Tables, HandleSetObjectDestroysTheOldOne) {
    static uintptr_t destroyed;
    uint32_t t = handle_table::register_type("d", [](uintptr_t o) { destroyed = o; });
    int32_t h = handle_table::new_(5, t);
    handle_table::set_object(h, 6);
    EXPECT_EQ(destroyed, 5u);
    handle_table::free(h, true);
    EXPECT_EQ(destroyed, 6u);
}

TEST_F(Tables, CycleStackTooDeepAtTheThousandthPush) {
    cycle::reset();
    for (uint32_t i = 1; i <= 999; i++) cycle::push(i);
    EXPECT_EQ(cycle::depth(), 999u);
    EXPECT_TRUE(cycle::find(500));
    cell_t e{};
    EXPECT_FALSE(stack::attempt([] { cycle::push(1000); }, &e));
    EXPECT_EQ(error::code_of(&e), static_cast<uint32_t>(err::internal_too_deep));
    EXPECT_EQ(cycle::depth(), 0u);
    EXPECT_FALSE(cycle::find(500));
    cycle::push(7);
    cycle::pop_n(5);  // more than there is: empty, never below
    EXPECT_EQ(cycle::depth(), 0u);
}

TEST_F(Tables, CycleElisionTexts) {
    struct {
        uint32_t type;
        const char *mold, *form;
    } cases[] = {{type::block, "[...]", "..."},  {type::hash, "[...]", "..."},
                 {type::paren, "(...)", "..."},  {type::map, "#[...]", "..."},
                 {type::object, "make object! [...]", "..."}, {type::path, "...", "..."},
                 {type::set_path, "...", "..."}};
    for (auto& c : cases) {
        cell_t v{c.type, 0, 0, 0};
        EXPECT_STREQ(cycle::elision(&v, true), c.mold);
        EXPECT_STREQ(cycle::elision(&v, false), c.form);
    }
}

TEST_F(Tables, CycleDetectAppendsInTheBufferWidth) {
    cycle::reset();
    for (uint32_t unit : {1u, 2u, 4u}) {
        collector::held_cell buf(cell_t{type::string, 0, alloc::alloc_codepoints(0, unit), 0});
        alloc::node_t blk = alloc::alloc_cells(1);
        cell_t v{type::block, 0, blk, 0};
        int part = 100;
        EXPECT_FALSE(cycle::detect(&v, &buf.value, &part, true));
        cycle::guard g(blk);
        EXPECT_TRUE(cycle::detect(&v, &buf.value, &part, true));
        EXPECT_EQ(part, 95);
        alloc::series_buffer_t* b = alloc::buffer_of(buf.value.w2);
        ASSERT_EQ(b->used(), 5 * unit);
        std::string got;
        for (uint32_t i = 0; i < 5; i++) got += static_cast<char>(b->data()[i * unit]);
        EXPECT_EQ(got, "[...]");
    }
}

TEST_F(Tables, SizesThatCannotBeHadRaiseNoMemory) {
    // count x unit beyond 32 bits must not wrap into a small buffer.
    cell_t e{};
    EXPECT_FALSE(stack::attempt([] { alloc::alloc_series(0x40000001u, 16, 0); }, &e));
    EXPECT_EQ(error::code_of(&e), static_cast<uint32_t>(err::internal_no_memory));
    EXPECT_FALSE(stack::attempt([] { alloc::alloc_bytes(0x7FFFFFFFu); }, &e));
    EXPECT_EQ(error::code_of(&e), static_cast<uint32_t>(err::internal_no_memory));
    // Doubling a buffer past the size field's range.
    alloc::node_t n = alloc::alloc_bytes(16);
    EXPECT_FALSE(stack::attempt([&] { alloc::expand_series(alloc::buffer_of(n), 0x80000000u); }, &e));
    EXPECT_EQ(error::code_of(&e), static_cast<uint32_t>(err::internal_no_memory));
}

TEST_F(Tables, FixedSeriesNeverMoves) {
    alloc::node_t n = alloc::alloc_fixed_series(1, 16, 0);
    alloc::series_buffer_t* b = alloc::buffer_of(n);
    alloc::series_tail_cell(b);
    cell_t e{};
    EXPECT_FALSE(stack::attempt([&] { alloc::series_tail_cell(alloc::buffer_of(n)); }, &e));
    EXPECT_EQ(error::code_of(&e), static_cast<uint32_t>(err::internal_limit_hit));
    EXPECT_EQ(alloc::buffer_of(n), b);
}

TEST_F(Tables, OwnershipOfNestedBlocks) {
    // An owner (any cell will do for the table) and a block holding a string and itself.
    collector::held_cell owner(cell_t{type::object, 0, 1000001, 0});
    collector::held_cell field(cell_t{type::word, 0, 1, 0xFFFFFFFF});
    alloc::node_t inner_s = alloc::alloc_bytes(4);
    collector::held_cell blk(cell_t{type::block, 0, alloc::alloc_cells(3), 0});
    *alloc::block_tail_cell(&blk.value) = cell_t{type::string, 0, inner_s, 0};
    *alloc::block_tail_cell(&blk.value) = blk.value;  // the block holds itself
    ownership::bind(&blk.value, &owner.value, &field.value);
    EXPECT_TRUE(alloc::buffer_of(blk.value.w2)->flags & alloc::flag_owned);
    EXPECT_TRUE(alloc::buffer_of(inner_s)->flags & alloc::flag_owned);
    cell_t* o = ownership::owner_of(inner_s);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->w2, 1000001u);
    EXPECT_EQ(cycle::depth(), 0u);
    // A second owner does not take over: the first one that bound keeps it.
    collector::held_cell other(cell_t{type::object, 0, 1000002, 0});
    ownership::bind(&blk.value, &other.value, &field.value);
    EXPECT_EQ(ownership::owner_of(blk.value.w2)->w2, 1000001u);
    // Nobody is told without an object module; unbinding ends on the self-reference.
    EXPECT_FALSE(ownership::check(&blk.value, &field.value, &field.value, 0, 1));
    ownership::unbind(&blk.value);
    EXPECT_FALSE(alloc::buffer_of(blk.value.w2)->flags & alloc::flag_owned);
    EXPECT_FALSE(alloc::buffer_of(inner_s)->flags & alloc::flag_owned);
    EXPECT_EQ(ownership::owner_of(inner_s), nullptr);
    EXPECT_EQ(ownership::owner_of(alloc::alloc_cells(1)), nullptr);
}
