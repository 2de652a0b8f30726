// Call frames: pushing and unwinding one frame, and a pending-code exit (return) through ten
// frames, as the evaluator's calls and returns use them.
#include <benchmark/benchmark.h>

#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace {

void setup() {
    alloc::init_memory();
    stack::init();
}

void PushAndUnwindFrame(benchmark::State& state) {
    setup();
    cell_t name{type::word, 0, 5, 0xFFFFFFFF};
    cell_t v{type::integer, 0, 1, 0};
    for (auto _ : state) {
        stack::mark_interp_native(&name);
        stack::push(&v);
        stack::unwind_last();
        stack::pop(1);
        benchmark::DoNotOptimize(stack::top);
    }
}
BENCHMARK(PushAndUnwindFrame);

// A C++ call chain of the evaluator's shape: each level pushes a frame, calls the next and
// returns at once when a code is pending (no frame popping: the exit already unrolled them).
__attribute__((noinline)) void level(int n, const cell_t* name, const cell_t* v) {
    stack::mark_interp_function(name);
    if (n == 0) {
        stack::mark_native(name);  // the frame of `return` itself
        stack::push(v);
        stack::throw_return(true, false);
        return;
    }
    level(n - 1, name, v);
    if (rt::pending) return;
    stack::unwind_last();
}

void PendingReturnThroughTenFrames(benchmark::State& state) {
    setup();
    cell_t name{type::word, 0, 5, 0xFFFFFFFF};
    cell_t v{type::integer, 0, 7, 0};
    for (auto _ : state) {
        stack::mark_interp_function(&name);
        stack::set_return_flag(true);  // the target: the function that catches the return
        level(9, &name, &v);
        if (rt::pending == rt::code_return) rt::pending = 0;
        stack::return_last();
        stack::pop(1);
        benchmark::DoNotOptimize(stack::top);
    }
}
BENCHMARK(PendingReturnThroughTenFrames);

// For comparison: the same exit as a C++ exception (the rare-exit path).
__attribute__((noinline)) void level_throwing(int n, const cell_t* name) {
    stack::mark_interp_function(name);
    if (n == 0) throw rt::thrown{rt::code_return};
    level_throwing(n - 1, name);
    stack::unwind_last();
}

void ExceptionThroughTenFrames(benchmark::State& state) {
    setup();
    cell_t name{type::word, 0, 5, 0xFFFFFFFF};
    for (auto _ : state) {
        uint32_t d = stack::depth();
        cell_t* args = stack::arguments;
        try {
            level_throwing(9, &name);
        } catch (const rt::thrown&) {
            stack::unroll_to(d);
            stack::arguments = stack::top = args;
        }
        benchmark::DoNotOptimize(stack::top);
    }
}
BENCHMARK(ExceptionThroughTenFrames);

}  // namespace
BENCHMARK_MAIN();
