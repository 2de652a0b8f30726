// The runner the script fuzz targets share: an input becomes a script (the target's
// make_script), which runs on the interpreter's own big-stack thread with a step budget, the
// collector's torture period chosen by the input's first byte (or by TUL_FUZZ_GC), and the global words put back as
// the boot left them before every run. Errors are expected and caught; crashes, hangs, sanitizer
// reports and fatal exits are faults. Header only: each target is one translation unit.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "datatypes/context.h"
#include "evaluator/top-level.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "library/sources.h"
#include "program/start.h"
#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "runtime/memory.h"
#include "runtime/platform/platform.h"
#include "runtime/random.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace script_fuzz {

// The target's script of an input.
using make_script_t = std::string (*)(const uint8_t* data, size_t size);
inline make_script_t make_script = nullptr;
// What the target sets up once the library has booted, before the global words are kept.
inline void (*after_boot)() = nullptr;

// Calls and block evaluations a script may spend (the target may give more).
inline int64_t step_budget = 20000;
// Collections at every Nth allocation, each moving every live buffer (the boot's heap too, so
// short periods make deep scripts slow): off for a quarter of the inputs.
constexpr int torture_periods[] = {0, 0, 0, 0, 5, 7, 11, 17, 29, 47, 79, 127, 199, 307, 499, 797};

// The global words' values as the boot left them, put back before every script so that each
// input runs alike (deeper changes a script makes to the library's values stay).
inline alloc::node_t snapshot = 0;
inline uint32_t snapshot_count = 0;

inline void take_snapshot() {
    alloc::node_t g = context::global;
    snapshot_count = static_cast<uint32_t>(context::word_count(g));
    snapshot = alloc::alloc_cells(snapshot_count);
    cell_t keep = cell::block(snapshot);
    boot::root_append(&keep);
    for (uint32_t i = 0; i < snapshot_count; i++) {
        const cell_t* v = context::value_at(g, static_cast<int32_t>(i));
        alloc::buffer_of(snapshot)->cells()[i] = v ? *v : cell::unset();
    }
    alloc::buffer_of(snapshot)->tail = snapshot_count * sizeof(cell_t);
}

inline void restore_snapshot() {
    alloc::node_t g = context::global;
    int32_t n = context::word_count(g);
    for (int32_t i = 0; i < n; i++) {
        cell_t* v = context::value_at(g, i);
        if (!v) continue;
        *v = static_cast<uint32_t>(i) < snapshot_count ? alloc::buffer_of(snapshot)->cells()[i]
                                                      : cell::unset();
    }
}

// The interpreter's state back to an empty stack, whatever the script left.
inline void reset() {
    stack::unroll_to(0);
    stack::init();
    rt::pending = 0;
    cycle::reset();
    interpreter::current_code = cell::unset();
    collector::set_torture(0);
}

inline void run_script(const std::string& text, int torture) {
    reset();
    restore_snapshot();
    random_::seed(0);
#ifdef TUL_FUZZ_HOOKS  // the step budget is a fuzz build's (a test that shares the runner has none)
    interpreter::steps_left = step_budget;
#endif
    cell_t name = cell::word(0);
    stack::mark_try(&name);
    try {
        stack::attempt([&] {
            cell_t* code = stack::push_slot();
            *code = cell::unset();
            lexer::scan(code, reinterpret_cast<const uint8_t*>(text.data()),
                        static_cast<uint32_t>(text.size()), {});
            cell_t block = *code;
            collector::set_torture(torture);
            interpreter::eval_block(&block, false);
        });
    } catch (const rt::thrown& t) {
        // Out of steps, or a part not built yet (TUL_FUZZ_HOOKS): the script stops there.
        if (t.code != rt::code_quit) throw;
    }
    collector::set_torture(0);
    reset();
}

inline void bring_up() {
    // Output goes nowhere; libFuzzer reports on standard error.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::close(null);
    }
    start::boot_for_tests();
    collector::active_q = true;
    boot::loading_q = false;
    boot::run_top_level(boot::sources);
    if (after_boot) after_boot();
    take_snapshot();
    platform::virtual_limit = std::size_t{256} << 20;
}

// ---- the interpreter's thread -----------------------------------------------------------------

// The evaluator runs on one thread with a big stack, as in the program; the fuzzer's thread
// hands it each input and waits. The two are never destroyed: the interpreter's thread still
// waits on them when the process exits.
inline std::mutex& lock = *new std::mutex;
inline std::condition_variable& wake = *new std::condition_variable;
inline const uint8_t* job_data = nullptr;
inline size_t job_size = 0;
inline bool job_ready = false, job_done = false;

inline void* interpreter_main(void*) {
    bring_up();
    std::unique_lock<std::mutex> g(lock);
    job_done = true;
    wake.notify_all();
    for (;;) {
        wake.wait(g, [] { return job_ready; });
        job_ready = false;
        std::string text = make_script(job_data, job_size);
        if (std::getenv("TUL_FUZZ_SHOW")) std::fprintf(stderr, "%s", text.c_str());
        // TUL_FUZZ_GC=N forces every Nth allocation for all inputs (0: no forced collections).
        static const char* forced = std::getenv("TUL_FUZZ_GC");
        int torture = forced ? std::atoi(forced) : job_size ? torture_periods[job_data[0] % 16] : 0;
        g.unlock();
        run_script(text, torture);
        g.lock();
        job_done = true;
        wake.notify_all();
    }
    return nullptr;
}

inline void start_interpreter() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::size_t{256} << 20);
    pthread_t t;
    if (pthread_create(&t, &attr, interpreter_main, nullptr) != 0) std::abort();
    pthread_attr_destroy(&attr);
    std::unique_lock<std::mutex> g(lock);
    wake.wait(g, [] { return job_done; });
}


// libFuzzer's entry: hands the input to the interpreter's thread and waits for its run.
inline int test_one(make_script_t script_of, const uint8_t* data, size_t size, int64_t budget = 20000,
                    void (*booted)() = nullptr) {
    static bool up = (make_script = script_of, step_budget = budget, after_boot = booted, start_interpreter(), true);
    (void)up;
    std::unique_lock<std::mutex> g(lock);
    job_data = data;
    job_size = size;
    job_done = false;
    job_ready = true;
    wake.notify_all();
    wake.wait(g, [] { return job_done; });
    return 0;
}

}  // namespace script_fuzz
