// The value stack and call frames: pushes, pops, unrolls and the pending-code exits.
#include <gtest/gtest.h>

#include <vector>

#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/word.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace {

cell_t int_cell(int32_t v) { return cell_t{type::integer, 0, static_cast<uint32_t>(v), 0}; }
cell_t word_cell(uint32_t sym) { return cell_t{type::word, 0, sym, 0xFFFFFFFF}; }

class StackTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack::init();
        rt::pending = 0;
    }
    void TearDown() override {
        stack::init();
        rt::pending = 0;
    }
};

TEST_F(StackTest, RawAccessStaysInBounds) {
    EXPECT_EQ(stack::top_value(), stack::bottom);  // empty: the bottom cell
    stack::pop(3);
    EXPECT_EQ(stack::top, stack::bottom);
    cell_t one = int_cell(1), two = int_cell(2);
    stack::push(&one);
    stack::push(&two);
    EXPECT_EQ(integer::get(stack::top_value()), 2);
    stack::pop(5);
    EXPECT_EQ(stack::top, stack::bottom);
    stack::push(&one);
    stack::push(&two);
    EXPECT_EQ(stack::reset(), stack::top);
}

TEST_F(StackTest, FramePushAndTheUnwindVariants) {
    cell_t a = int_cell(10), b = int_cell(20), r = int_cell(99);
    stack::push(&a);  // the caller's frame: one cell
    cell_t* caller = stack::arguments;
    cell_t name = word_cell(7);
    stack::mark_native(&name);
    EXPECT_EQ(stack::frame_top[-1].symbol(), 7u);
    EXPECT_EQ(stack::frame_top[-1].kind(), static_cast<uint32_t>(stack::native));
    EXPECT_EQ(stack::frame_top[-1].caller_base, stack::index_of(caller));
    EXPECT_EQ(stack::arguments, stack::top);  // a new empty frame
    cell_t* callee = stack::arguments;
    stack::push(&r);
    stack::push(&b);

    stack::unwind_last();  // the callee's cell 0 stays as the caller's last cell
    EXPECT_EQ(stack::arguments, caller);
    EXPECT_EQ(stack::top, callee + 1);
    EXPECT_EQ(integer::get(callee), 99);

    stack::mark_native(&name);
    stack::push(&r);
    stack::return_last();  // the result goes to the caller's cell 0
    EXPECT_EQ(stack::arguments, caller);
    EXPECT_EQ(integer::get(caller), 99);
    EXPECT_EQ(stack::depth(), 0u);
}

TEST_F(StackTest, UnrollStopsAtTheKindOrATryAll) {
    cell_t n = word_cell(3);
    stack::mark_loop(&n);
    cell_t* loop_args = stack::arguments;
    stack::mark_native(&n);
    stack::mark_native(&n);
    stack::unroll(stack::loop, true);
    EXPECT_EQ(stack::depth(), 1u);
    EXPECT_EQ(stack::frame_top[-1].kind(), static_cast<uint32_t>(stack::loop));
    EXPECT_EQ(stack::arguments, loop_args);

    stack::mark_try_all(&n);
    stack::mark_native(&n);
    stack::unroll(stack::loop, false);  // the try-all frame stops it
    EXPECT_EQ(stack::depth(), 2u);
    EXPECT_EQ(stack::frame_top[-1].kind(), static_cast<uint32_t>(stack::try_all));
}

TEST_F(StackTest, CallerWordSkipsUnnamedFrames) {
    cell_t f = word_cell(42), body = word_cell(stack::body_symbol), anon = word_cell(stack::anon_symbol);
    stack::mark_interp_function(&f);
    stack::mark_eval(&body);
    stack::mark_native(&anon);
    stack::push_frame(nullptr, stack::native << 24);
    EXPECT_EQ(word::symbol_of(stack::caller_word()), 42);
    stack::init();
    EXPECT_EQ(word::symbol_of(stack::caller_word()), static_cast<int32_t>(stack::not_found_symbol));
}

TEST_F(StackTest, BreakLandsOnTheLoopWithItsValue) {
    cell_t n = word_cell(5), v = int_cell(7);
    stack::mark_loop(&n);
    cell_t* loop_args = stack::arguments;
    stack::mark_interp_function(&n);
    stack::mark_native(&n);  // the frame of break itself
    stack::push(&v);
    stack::throw_break(true, false);
    EXPECT_EQ(rt::pending, rt::code_break);
    EXPECT_EQ(stack::depth(), 1u);
    EXPECT_EQ(stack::arguments, loop_args);
    EXPECT_EQ(stack::top, loop_args + 1);
    EXPECT_EQ(integer::get(loop_args), 7);
    rt::pending = 0;

    stack::mark_native(&n);
    stack::push(&v);
    stack::throw_break(true, true);  // continue carries no value
    EXPECT_EQ(rt::pending, rt::code_continue);
    EXPECT_TRUE(cell::is(loop_args, type::unset));
}

TEST_F(StackTest, ReturnAndExitStopAtTheReturnTarget) {
    cell_t n = word_cell(5), v = int_cell(5);
    stack::mark_interp_function(&n);
    stack::set_return_flag(true);
    cell_t* fn_args = stack::arguments;
    stack::mark_eval(&n);  // do inside the function
    stack::mark_native(&n);
    stack::push(&v);
    stack::throw_return(true, false);
    EXPECT_EQ(rt::pending, rt::code_return);
    EXPECT_EQ(stack::depth(), 1u);
    EXPECT_EQ(stack::arguments, fn_args);
    EXPECT_EQ(integer::get(fn_args), 5);
    rt::pending = 0;
    stack::mark_native(&n);
    stack::push(&v);
    stack::throw_return(false, false);
    EXPECT_EQ(rt::pending, rt::code_exit);
    EXPECT_TRUE(cell::is(fn_args, type::unset));
}

TEST_F(StackTest, ThrowLeavesValueAndNameOnTheCatchFrame) {
    cell_t n = word_cell(5), v = int_cell(1), name = word_cell(77);
    stack::mark_catch(&n);
    cell_t* catch_args = stack::arguments;
    stack::mark_native(&n);
    stack::mark_native(&n);
    stack::push(&v);
    stack::push(&name);
    stack::throw_value(rt::code_throw);
    EXPECT_EQ(rt::pending, rt::code_throw);
    EXPECT_EQ(stack::depth(), 1u);
    EXPECT_EQ(stack::arguments, catch_args);
    EXPECT_EQ(stack::top, catch_args + 2);
    EXPECT_EQ(integer::get(&catch_args[0]), 1);
    EXPECT_EQ(word::symbol_of(&catch_args[1]), 77);
    // Caught: a later error must not name the throwing call from a stale position.
    EXPECT_EQ(stack::saved_frame, nullptr);
}

}  // namespace

namespace {
TEST_F(StackTest, TraceReadsTheRecordsUpToTheThrowAfterTheUnroll) {
    cell_t a = word_cell(5), body = word_cell(stack::body_symbol), b = word_cell(6);
    stack::mark_try(nullptr);
    stack::mark_interp_function(&a);
    stack::mark_eval(&body);
    stack::mark_interp_function(&b);
    uint32_t end = stack::depth();
    stack::unroll(stack::try_, false);
    std::vector<uint32_t> names;
    stack::trace_symbols(2, end, [](uint32_t s, void* d) { static_cast<std::vector<uint32_t>*>(d)->push_back(s); },
                         &names);
    EXPECT_EQ(names, (std::vector<uint32_t>{5, 6}));
}
}  // namespace

namespace {
// A function context as the frames see it: a node whose first cell is the context! cell.
uint32_t function_context(uint32_t values) {
    alloc::init_memory();
    uint32_t n = alloc::alloc_cells(2);
    alloc::buffer_of(n)->cells()[0] = cell_t{type::context, 0, values, 0};
    alloc::buffer_of(n)->tail = 32;
    return n;
}
// A function frame as a call pushes it: the context and the values it pointed at before.
void push_function_frame(const cell_t* word, uint32_t ctx) {
    stack::mark_interp_function(word);
    stack::frame_top[-1].function_context = ctx;
    stack::frame_top[-1].saved_values = context::values_of(alloc::buffer_of(ctx)->cells());
}
uint32_t values_of(uint32_t ctx) { return context::values_of(alloc::buffer_of(ctx)->cells()); }
void set_values(uint32_t ctx, uint32_t v) { context::set_values(alloc::buffer_of(ctx)->cells(), v); }

TEST_F(StackTest, PoppingAFunctionFrameRestoresItsContextValues) {
    uint32_t ctx = function_context(100);
    cell_t f = word_cell(5);
    // Recursion: the inner call points the context at its own frame; every way out of it puts
    // the outer call's values back.
    push_function_frame(&f, ctx);
    set_values(ctx, 200);
    stack::unroll_to(0);  // a catch at a known depth
    EXPECT_EQ(values_of(ctx), 100u);

    stack::mark_try(&f);
    push_function_frame(&f, ctx);
    set_values(ctx, 300);
    stack::mark_native(&f);
    stack::unroll(stack::try_, false);
    EXPECT_EQ(values_of(ctx), 100u);

    stack::init();
    stack::mark_loop(&f);
    push_function_frame(&f, ctx);
    set_values(ctx, 400);
    stack::mark_native(&f);  // break itself
    stack::throw_break(false, false);
    EXPECT_EQ(values_of(ctx), 100u);
}
}  // namespace
