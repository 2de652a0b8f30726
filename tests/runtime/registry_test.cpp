/*
 * Checks what type registration leaves in the datatype tables: inherited action and value slots,
 * reference flags, parents, names and order. Start-up runs once for the suite, and the tests that
 * need registered types read the same global tables through datatype::entry, type_table and
 * value_slots. Only the inheritance test writes to those tables, at ids 55 and 56, so it has to
 * clear both rows and put top_id back before the other tests walk the types.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "runtime/actions.h"
#include "runtime/hashtab.h"
#include "program/start.h"

namespace {

class Registry : public ::testing::Test {
protected:
    // Runs once for the suite, not before each test, so whatever one test writes into the tables
    // is still there for the next.
    static void SetUpTestSuite() { start::boot_for_tests(); }
};

// Only the addresses of these stubs matter: the test compares slots with them and never calls them
// itself.
int fake_compare(cell_t*, cell_t*, int) { return 0; }
cell_t* fake_copy(cell_t* v, cell_t*, cell_t*, bool, cell_t*) { return v; }
void fake_add() {}
void fake_mark(const cell_t*) {}
const char* fake_cycle(const cell_t*) { return "<>"; }

// A slot left at its default takes the parent's entry at registration; nullptr stays empty,
// and without inheritance every default is empty. Ids 55 and 56 are spare rows of the table.
TEST_F(Registry, ChildrenInheritTheirParentsSlots) {
    action_row_t parent;
    parent.compare = fake_compare;
    parent.copy = fake_copy;
    parent.add = fake_add;
    parent.mark = fake_mark;
    parent.cycle = fake_cycle;
    parent.reference = reference_t::yes;
    datatype::register_(55, 0, "parent!", parent);
    EXPECT_EQ(datatype::entry(55, act::find), nullptr);  // no parent: a default is empty
    EXPECT_EQ(datatype::value_slots[55].hash, nullptr);

    // compare, add and mark keep their defaults and come from 55, while the explicit nullptr in
    // copy and cycle blocks the entries that 55 does have. find is a default too, but 55 has
    // nothing there to pass on.
    action_row_t child;
    child.copy = nullptr;
    child.cycle = nullptr;
    datatype::register_(56, 55, "child!", child);
    EXPECT_EQ(datatype::slot_of<slot::compare>(56, act::compare), fake_compare);
    EXPECT_EQ(datatype::entry(56, act::add), datatype::entry(55, act::add));
    EXPECT_EQ(datatype::entry(56, act::copy), nullptr);
    EXPECT_EQ(datatype::entry(56, act::find), nullptr);
    // The slots after the actions follow the same rule.
    EXPECT_EQ(datatype::value_slots[56].mark, fake_mark);
    EXPECT_EQ(datatype::value_slots[56].cycle, nullptr);
    EXPECT_TRUE(datatype::value_slots[56].reference);
    // The flag has a default as well: left alone it took the parent's yes above, and an explicit
    // no now overrides it.
    child.reference = reference_t::no;
    datatype::register_(56, 55, "child!", child);
    EXPECT_FALSE(datatype::value_slots[56].reference);

    // Parent 55 is still named, but the final false switches inheritance off, so an all-default
    // row ends up empty.
    datatype::register_(56, 55, "child!", action_row_t{}, false);
    EXPECT_EQ(datatype::entry(56, act::compare), nullptr);
    EXPECT_EQ(datatype::value_slots[56].mark, nullptr);
    EXPECT_FALSE(datatype::value_slots[56].reference);
    for (uint32_t id : {55u, 56u}) datatype::type_table[id] = {}, datatype::value_slots[id] = {};
    // The action table is one flat array with action_stride entries per type, so the row of id 55
    // starts at 55 * action_stride.
    for (uint32_t id : {55u, 56u})
        for (uint32_t a = 0; a < datatype::action_stride; a++)
            datatype::action_table[id * datatype::action_stride + a] = nullptr;
    datatype::top_id = type::event;
}

// The types whose hash names what the value refers to (a node, an index), each said by its
// module's row or inherited from its parent's: exactly these.
TEST_F(Registry, ReferenceTypesAreSaidByTheirRows) {
    const uint32_t reference[] = {
        type::block, type::paren, type::path, type::lit_path, type::set_path, type::get_path,
        type::hash, type::native, type::action, type::op, type::function, type::object,
        type::error, type::port, type::map, type::image, type::event};
    // Each id from 1 through top_id is checked, so a type that turns into a reference type without
    // being listed fails here too.
    for (uint32_t t = 1; t <= datatype::top_id; t++) {
        bool want = std::find(std::begin(reference), std::end(reference), t) != std::end(reference);
        cell_t c{t, 0, 0, 0};
        EXPECT_EQ(hashtab::reference_type_q(&c), want) << datatype::type_table[t].name;
    }
}

TEST_F(Registry, RealParentsAreRecorded) {
    struct { uint32_t child, parent; } pairs[] = {
        {type::file, type::url}, {type::percent, type::float_}, {type::time, type::float_},
        {type::char_, type::integer}, {type::handle, type::integer}, {type::paren, type::block},
        {type::set_path, type::path}, {type::error, type::object}, {type::routine, type::function}};
    for (auto p : pairs) EXPECT_EQ(datatype::type_table[p.child].parent, p.parent) << p.child;
    EXPECT_EQ(datatype::entry(type::error, act::find), nullptr);
}

TEST_F(Registry, EveryTypeIsRegisteredInOrderWithItsName) {
    EXPECT_EQ(datatype::top_id, static_cast<uint32_t>(type::event));
    EXPECT_STREQ(datatype::type_table[type::integer].name, "integer!");
    // The name keeps its exclamation mark but the length leaves it out: "integer!" has 8
    // characters and length 7.
    EXPECT_EQ(datatype::type_table[type::integer].length, 7);
    EXPECT_STREQ(datatype::type_table[type::point2D].name, "point2D!");
    EXPECT_STREQ(datatype::type_table[type::event].name, "event!");
    EXPECT_NE(datatype::type_table[type::integer].word, nullptr);
}

TEST_F(Registry, ActionRowHasOneSlotPerActionThenMarkHashAndCycle) {
    // The offset divided by the pointer size counts the pointer-sized places in front of
    // reference: 62 + 3 = 65. Adding or removing a slot before it changes the number.
    EXPECT_EQ(offsetof(action_row_t, reference) / sizeof(void*), 62u + 3u);
}

}  // namespace
