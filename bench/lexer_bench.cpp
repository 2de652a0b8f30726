// Lexer throughput over a 10 MB source of mixed literals (bytes/s in the report).
#include <benchmark/benchmark.h>

#include <string>

#include "evaluator/lexer.h"
#include "runtime/actions.h"
#include "program/init-list.h"
#include "runtime/memory.h"

namespace runtime {
// Two benchmarks run lexer::scan over one shared text, which setup generates on its first call and
// keeps for the rest of the process. Load10MB also needs the symbol table, global context and
// stack, so it asks setup for them; Scan10MB does not. File-level and static flags make each part
// of the bring-up happen once, however often the library enters the functions.
void register_datatypes();
}

namespace {

std::string mixed_source(size_t bytes) {
    static const char* lines[] = {
        "word set-word: :get-word 'lit-word /refinement #issue a/b/c :x/y 'p/q\n",
        "12345 -678 +9 1'000'000 FFh 7FFFFFFFh 2147483648 -2147483648\n",
        "3.14159 -2.5e-3 1e10 .5 1.#INF 1'000.25\n",
        "\"a string with ^/ an escape\" {braced {nested} string^}} #\"c\" #\"^(tab)\"\n",
        "[block 1 2 (paren 3 4) [inner \"s\"]] #(true) #(none) #(integer!)\n",
        "; a comment that runs to the end of the line\n",
        "\"caf\xC3\xA9 \xE2\x82\xAC\" unicode-w\xC3\xB6rd\n",
    };
    std::string s;
    s.reserve(bytes + 200);
    // Seven lines repeat in order and are never cut, so the result ends on a line break and may be
    // slightly longer than asked.
    for (size_t i = 0; s.size() < bytes; i++) s += lines[i % (sizeof lines / sizeof *lines)];
    return s;
}

bool up = false;
std::string text;

void setup(bool load) {
    if (!up) {
        alloc::init_memory();
        runtime::register_datatypes();
        lexer::init_tables();
        lexer::init();
        text = mixed_source(10u << 20);
        up = true;
    }
    // Kept apart from the first flag because the scan benchmark may be the only one chosen, or may
    // run first. A later call with load set then still adds the missing parts.
    static bool words = false;
    if (load && !words) {
        symbol::init_table();
        context::init_global();
        stack::init();
        words = true;
    }
}

// The whole text into one block.
void Load10MB(benchmark::State& state) {
    setup(true);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (auto _ : state) {
        cell_t block{type::unset, 0, 0, 0};
        lexer::scan(&block, p, static_cast<uint32_t>(text.size()));
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// The count is fixed at three because one iteration already walks the whole 10 MB, so the library
// need not search for a suitable number.
BENCHMARK(Load10MB)->Iterations(3)->Unit(benchmark::kMillisecond);

// Scan mode, one value per call, as transcode/next/scan walks a text: nothing is built.
void Scan10MB(benchmark::State& state) {
    setup(false);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (auto _ : state) {
        uint32_t at = 0;
        while (at < text.size()) {
            uint32_t used = 0;
            // Each call gets the remaining text and reports through consumed how far it read,
            // which is where the next call starts.
            lexer::scan(nullptr, p + at, static_cast<uint32_t>(text.size() - at),
                        {.one = true, .not_scan = false, .consumed = &used});
            if (used == 0) break;
            at += used;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(Scan10MB)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
