// The debug build's assertions (runtime/debug.h): each check stops the process with fatal error
// 98 when its rule is broken. Skipped in builds without them (the Release build).
#include <gtest/gtest.h>

#include "datatypes/integer.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/throw.h"

namespace {

struct DebugChecks : ::testing::Test {
    void SetUp() override {
        if (!rt::asserts_on) GTEST_SKIP() << "a build without TUL_ASSERTS";
        alloc::init_memory();
    }
};

constexpr const char* assertion_text = "assertion failed";

TEST_F(DebugChecks, HoldersGoAwayInReverseOrder) {
    EXPECT_EXIT(
        {
            auto* first = new collector::held_node(alloc::alloc_cells(1));
            collector::held_cell second(cell::none());
            delete first;  // released while a later holder still lives
        },
        ::testing::ExitedWithCode(98), assertion_text);
}

TEST_F(DebugChecks, TypedAccessorsCheckTheType) {
    cell_t none = cell::none();
    EXPECT_EXIT(integer::get(&none), ::testing::ExitedWithCode(98), assertion_text);
    cell_t n = cell::integer(5);
    EXPECT_EXIT(word::symbol_of(&n), ::testing::ExitedWithCode(98), assertion_text);
    EXPECT_EXIT(cell::context_kind(&n), ::testing::ExitedWithCode(98), assertion_text);
    EXPECT_EXIT(cell::op_wrapped_type(&n), ::testing::ExitedWithCode(98), assertion_text);
}

TEST_F(DebugChecks, NoExitCodePendingWhenEvaluationStarts) {
    EXPECT_EXIT(
        {
            rt::pending = rt::code_break;
            cell_t block = cell::block(alloc::alloc_cells(1));
            interpreter::eval_block(&block, false);
        },
        ::testing::ExitedWithCode(98), assertion_text);
}

// Not a debug check: every build ends an impossible branch with fatal error 101.
TEST(Unreachable, EndsWithFatal101) {
    EXPECT_EXIT(rt::unreachable(), ::testing::ExitedWithCode(101), "");
}

}  // namespace
