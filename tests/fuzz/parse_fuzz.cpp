// libFuzzer target over the parse dialect. Each input becomes a short script of parse calls:
// the input bytes as the parse input (string, binary and block forms) under fixed grammars that
// reach every command (recursion through words, collect into, changes of the input), and small
// random rule blocks made of keywords, literals, datatypes, counts and sub-blocks (no `while`
// and no parens, so every run ends). Errors are expected and caught; crashes, hangs, sanitizer
// reports and fatal exits are faults. The first byte picks how often the collector runs.
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target parse-fuzz
// Run:    build-fuzz/tests/fuzz/parse-fuzz -max_total_time=600 -timeout=30 CORPUS
// Show the script of an input:  TUL_FUZZ_SHOW=1 build-fuzz/tests/fuzz/parse-fuzz INPUT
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

const char prelude[] =
    "cs: make bitset! \"ab,\" nd: complement make bitset! \"[]\" x: y: none t: copy \"\" "
    "r: [\"[\" any r \"]\" | some nd] "
    "cell: [copy x any [\"a\" | \"b\" | \"c\"]] row: [cell any [\",\" cell] opt \"^/\"]\n";

// Grammars that do not depend on the input's shape; [I] stands for the input.
const char* const fixed[] = {
    "parse [I] [any r]",
    "parse [I] [collect [any [keep some cs | skip]]]",
    "parse [I] [some row]",
    "parse/case [I] [any [thru \"b\" | to \",\" skip | skip]]",
    "parse copy [I] [any [change \"a\" \"xy\" | remove \",\" | insert \"-\" skip | skip]]",
    "parse [I] [collect into t [any [keep pick 2 skip | keep skip]]]",
    "parse [I] [any [ahead \"a\" copy x 2 skip | not \"b\" skip | set y skip]]",
    "parse/part [I] [any [cs | skip] end] 3",
    "parse [I] [any [p: skip :p skip]]",
};

// Tokens of random rules: keywords (no while, no parens), literals, types, words, counts.
const char* const tokens[] = {
    "any", "some", "opt", "to", "thru", "copy x", "set y", "not", "ahead", "into", "collect",
    "collect set x", "collect into t", "collect after t", "keep", "keep pick", "remove",
    "insert", "insert only", "change", "change only", "quote", "case true", "case false", "end",
    "none", "break", "reject", "fail", "skip", "|", "|", "\"a\"", "\"ab\"", "\"\"", "#\"a\"",
    "#\",\"", "cs", "nd", "<a>", "#{61}", "0", "1", "2", "3", "-1", "1 2", "2 1", "integer!",
    "word!", "string!", "any-string!", "block!", "'a", "a/b", "x", "p:", ":p", "r", "cell",
    "1.5", "[a]", "q",
};

std::string escaped(const uint8_t* p, size_t n) {
    static const char alphabet[] = "abc,[]^/ 1<>A";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        char c = alphabet[p[i] % (sizeof alphabet - 1)];
        if (c == '^') s += "^/";
        else s += c;
    }
    return s;
}

std::string script_of(const uint8_t* data, size_t size) {
    std::string out = prelude;
    if (size < 2) return out;
    size_t split = 1 + data[1] % (size - 1);  // input bytes, then rule bytes
    std::string text = escaped(data + 2, split > 2 ? split - 2 : 0);
    const std::string inputs[] = {"\"" + text + "\"", "to binary! \"" + text + "\"",
                                  "transcode \"" + text + "\"", "reduce [\"" + text + "\" [a b]]"};
    // Every fixed grammar over the string form, then the random rule over each form.
    for (const char* g : fixed) {
        std::string line = g;
        line.replace(line.find("[I]"), 3, inputs[0]);
        out += "try [" + line + "]\n";
    }
    std::string rule;
    std::vector<char> closers;
    for (size_t i = split; i < size && i < split + 60; i++) {
        uint8_t b = data[i];
        if (b < 20) {
            rule += " [";
            closers.push_back(']');
        } else if (b < 34 && !closers.empty()) {
            rule += " ]";
            closers.pop_back();
        } else {
            rule += ' ';
            rule += tokens[b % (sizeof tokens / sizeof *tokens)];
        }
    }
    while (!closers.empty()) {
        rule += " ]";
        closers.pop_back();
    }
    for (const std::string& in : inputs) {
        out += "try [parse " + in + " [" + rule + "]]\n";
        out += "try [parse/case copy/deep " + in + " [" + rule + "]]\n";
    }
    out += "try [parse \"\" [" + rule + "]]\n";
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
