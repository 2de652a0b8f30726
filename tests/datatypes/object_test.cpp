// object! change events reach their handler through the evaluator's call service: here a
// recording stand-in, so an object of any size can be checked without running code.
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "datatypes/word.h"
#include "runtime/hooks.h"
#include "words-fixture.h"

using namespace wordtest;

namespace {

std::vector<std::string> calls;  // "name first-argument" of each handler call

struct Object : Fixture {
    decltype(hooks::call_with) saved = nullptr;
    void SetUp() override {
        Fixture::SetUp();
        saved = hooks::call_with;
        calls.clear();
        hooks::call_with = [](const cell_t*, const cell_t* args, int, const cell_t* name, int) -> cell_t* {
            calls.push_back(std::string(symbol::utf8_of(static_cast<uint32_t>(word::symbol_of(name)))) + " " +
                            symbol::utf8_of(static_cast<uint32_t>(word::symbol_of(&args[0]))));
            cell_t* r = stack::push_slot();
            *r = cell::none();
            return r;
        };
    }
    void TearDown() override {
        hooks::call_with = saved;
        Fixture::TearDown();
    }
    // A new object on the stack with n fields f0 ... and an on-change* handler after them.
    cell_t* make_object(int n) {
        cell_t* obj = stack::push_slot();
        *obj = cell::none();
        object::make_at(obj, n + 1);
        for (int i = 0; i < n; i++) {
            cell_t w = cell::any_word(type::set_word, symbol::make(("f" + std::to_string(i)).c_str()));
            cell_t v = int_cell(i);
            context::put(context::cell_of(object::context_of(obj)), &w, &v);
        }
        cell_t* spec = load("[w o n] []");
        cell_t* f = function::make(spec, spec, type::function);
        cell_t handler = *f;
        cell_t w = cell::any_word(type::set_word, static_cast<uint32_t>(word::symbol_of(words::w::on_change_entry)));
        context::put(context::cell_of(object::context_of(obj)), &w, &handler);
        object::attach_events(obj);
        return obj;
    }
    void set_field(cell_t* obj, int i) {
        cell_t field = cell::word(symbol::make(("f" + std::to_string(i)).c_str()));
        cell_t* f = stack::push(&field);
        cell_t v = int_cell(-1);
        object::eval_path(obj, f, {.value = &v, .tail = true});
    }
};

TEST_F(Object, ChangeEventsFireForEveryField) {
    cell_t* obj = make_object(3);
    set_field(obj, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "on-change* f1");
}

// The handler's field index is kept in a full word: beyond 32767 (and 65535) fields the events
// still fire for the right field.
TEST_F(Object, ChangeEventsFireBeyondSixteenBitsOfFields) {
    cell_t* obj = make_object(70000);
    EXPECT_EQ(context::word_count(object::context_of(obj)), 70001);
    set_field(obj, 69999);
    set_field(obj, 40000);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "on-change* f69999");
    EXPECT_EQ(calls[1], "on-change* f40000");
}

}  // namespace

// A field set leaves objects of one shape on one word table: the changed marks are the
// object's own. Marks past the inline ones follow words added after them.
TEST_F(Object, ChangedMarksLeaveTheTableShared) {
    cell_t* proto = make_object(100);
    cell_t* copy = stack::push_slot();
    object::clone(proto, copy, false, nullptr, false);
    alloc::node_t p = object::context_of(proto), c = object::context_of(copy);
    set_field(copy, 2);
    set_field(copy, 99);
    EXPECT_EQ(context::word_table(p), context::word_table(c));
    EXPECT_TRUE(context::changed_q(c, 2) && context::changed_q(c, 99));
    EXPECT_FALSE(context::any_changed_q(p));

    cell_t w = cell::any_word(type::set_word, symbol::make("extra"));
    cell_t v = int_cell(7);
    context::put(context::cell_of(c), &w, &v);  // a word added: the copy takes a table of its own
    EXPECT_NE(context::word_table(p), context::word_table(c));
    int32_t extra = context::word_count(c) - 1;
    EXPECT_FALSE(context::changed_q(c, extra));
    context::mark_changed(c, extra);
    std::vector<int32_t> marked;
    for (int32_t i = 0; i < context::word_count(c); i++)
        if (context::changed_q(c, i)) marked.push_back(i);
    EXPECT_EQ(marked, (std::vector<int32_t>{2, 99, extra}));
    context::clear_changed(c);
    EXPECT_FALSE(context::any_changed_q(c));
}
