// Engine-made events: the record is named by slot and generation, and the fields only the
// engine's record holds go through the reader the engine installs.
#include "datatypes/event.h"
#include "words-fixture.h"

using namespace wordtest;

namespace {

struct Event : Fixture {
    void TearDown() override {
        event::set_engine(nullptr);
        Fixture::TearDown();
    }
};

// A stand-in engine whose record answers 100 + the field's index.
int reads = 0;
cell_t* fake_field(const cell_t*, int index) {
    reads++;
    cell_t v = int_cell(100 + index);
    return stack::push(&v);
}
const event::engine_t fake_engine{fake_field};

// An engine-made event on the stack, as the engine hands one to the event handler.
cell_t* push_event(uint32_t type_id, uint32_t record, uint32_t flags) {
    cell_t e{type::event, type_id, record, flags};
    return stack::push(&e);
}

TEST_F(Event, RecordReferenceKeepsSlotAndGeneration) {
    cell_t* e = push_event(9, event::record_ref(0xFFFFF, 0xABC), 0);
    EXPECT_EQ(event::record_slot(e), 0xFFFFFu);
    EXPECT_EQ(event::record_generation(e), 0xABCu);
    EXPECT_FALSE(event::made_q(e));
}

TEST_F(Event, EngineFieldsComeFromTheEngineTheRestFromTheCell) {
    cell_t e = *push_event(12, event::record_ref(3, 7), event::shift | event::down | event::special_key_flag);
    EXPECT_EQ(molded(*event::get_field(&e, 1)), "over");
    EXPECT_EQ(molded(*event::get_field(&e, 7)), "[down shift]");
    EXPECT_EQ(molded(*event::get_field(&e, 14)), "true");
    EXPECT_EQ(molded(*event::get_field(&e, 13)), "false");
    // Without an engine, nothing is read through the record.
    reads = 0;
    for (int i : {2, 4, 5, 6}) EXPECT_EQ(molded(*event::get_field(&e, i)), "none") << i;
    EXPECT_EQ(reads, 0);
    event::set_engine(&fake_engine);
    for (int i : {2, 4, 5, 6}) EXPECT_EQ(molded(*event::get_field(&e, i)), std::to_string(100 + i)) << i;
    EXPECT_EQ(molded(*event::get_field(&e, 3)), "none");   // an engine-made window is none
    EXPECT_EQ(molded(*event::get_field(&e, 15)), "none");  // orientation
    EXPECT_EQ(reads, 4);
}

}  // namespace
