// libFuzzer target over the URL parser. Each input becomes a short script: the input bytes as
// text (as a string, and as a url! made from it) go to decode-url and parse-url/throw-error, and
// each parsed result back through encode-url and decode-url. Errors are expected and caught;
// crashes, hangs, sanitizer reports and fatal exits are faults. The first byte picks how often
// the collector runs.
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target url-fuzz
// Run:    build-fuzz/tests/fuzz/url-fuzz -max_total_time=300 -timeout=30 CORPUS
// Show the script of an input:  TUL_FUZZ_SHOW=1 build-fuzz/tests/fuzz/url-fuzz INPUT
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "datatypes/context.h"
#include "evaluator/boot.h"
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

namespace {

// ---- scripts ----------------------------------------------------------------------------------

std::string script_of(const uint8_t* data, size_t size) {
    static const char hex[] = "0123456789abcdef";
    std::string bytes = "#{";
    for (size_t i = 1; i < size; i++) {
        bytes += hex[data[i] >> 4];
        bytes += hex[data[i] & 15];
    }
    bytes += "}";
    std::string out = "t: none try [t: to string! " + bytes + "]\n";
    out += "if string? t [\n";
    out += "  try [u: decode-url t if object? u [decode-url encode-url u]]\n";
    out += "  try [url-parser/parse-url/throw-error t]\n";
    out += "  try [u: decode-url to url! t if object? u [mold encode-url u]]\n";
    out += "]\n";
    return out;
}

// ---- running ----------------------------------------------------------------------------------

constexpr int64_t step_budget = 20000;
// Collections at every Nth allocation, each moving every live buffer (the boot's heap too, so
// short periods make deep scripts slow): off for a quarter of the inputs.
constexpr int torture_periods[] = {0, 0, 0, 0, 5, 7, 11, 17, 29, 47, 79, 127, 199, 307, 499, 797};

// The global words' values as the boot left them, put back before every script so that each
// input runs alike (deeper changes a script makes to the library's values stay).
alloc::node_t snapshot = 0;
uint32_t snapshot_count = 0;

void take_snapshot() {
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

void restore_snapshot() {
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
void reset() {
    stack::unroll_to(0);
    stack::init();
    rt::pending = 0;
    cycle::reset();
    interpreter::library_depth = 0;
    interpreter::current_code = cell::unset();
    collector::set_torture(0);
}

void run_script(const std::string& text, int torture) {
    reset();
    restore_snapshot();
    random_::seed(0);
    interpreter::steps_left = step_budget;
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

void bring_up() {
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
    take_snapshot();
    platform::virtual_limit = std::size_t{256} << 20;
}

// ---- the interpreter's thread -----------------------------------------------------------------

// The evaluator runs on one thread with a big stack, as in the program; the fuzzer's thread
// hands it each input and waits. The two are never destroyed: the interpreter's thread still
// waits on them when the process exits.
std::mutex& lock = *new std::mutex;
std::condition_variable& wake = *new std::condition_variable;
const uint8_t* job_data = nullptr;
size_t job_size = 0;
bool job_ready = false, job_done = false;

void* interpreter_main(void*) {
    bring_up();
    std::unique_lock<std::mutex> g(lock);
    job_done = true;
    wake.notify_all();
    for (;;) {
        wake.wait(g, [] { return job_ready; });
        job_ready = false;
        std::string text = script_of(job_data, job_size);
        if (std::getenv("TUL_FUZZ_SHOW")) std::fprintf(stderr, "%s", text.c_str());
        int torture = job_size ? torture_periods[job_data[0] % 16] : 0;
        g.unlock();
        run_script(text, torture);
        g.lock();
        job_done = true;
        wake.notify_all();
    }
    return nullptr;
}

void start_interpreter() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::size_t{256} << 20);
    pthread_t t;
    if (pthread_create(&t, &attr, interpreter_main, nullptr) != 0) std::abort();
    pthread_attr_destroy(&attr);
    std::unique_lock<std::mutex> g(lock);
    wake.wait(g, [] { return job_done; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool up = (start_interpreter(), true);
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
