// The text core's hot paths: interning a word the table already holds (the lexer's case),
// hashing, loading UTF-8 into a string buffer, and float text both ways.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "datatypes/symbol.h"
#include "runtime/float-text.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"

namespace {

// Measures the text routines one at a time, with inputs prepared before each timed loop and
// results passed to DoNotOptimize so the calls are not dropped. The interning and UTF-8 loading
// benchmarks call this first for the allocator and symbol table; the hashing and float ones go
// without it.
void setup() {
    alloc::init_memory();
    symbol::init_table();
}

void InternExisting(benchmark::State& state) {
    setup();
    std::vector<std::string> words;
    for (int i = 0; i < 1000; i++) words.push_back("word-" + std::to_string(i));
    // All 1000 words are interned before timing, so the loop, which cycles through them, looks up
    // words that are already there.
    for (auto& w : words) symbol::make(w.c_str());
    size_t i = 0;
    for (auto _ : state) {
        const std::string& w = words[i++ % words.size()];
        benchmark::DoNotOptimize(symbol::make_from_utf8(reinterpret_cast<const uint8_t*>(w.data()), static_cast<uint32_t>(w.size())));
    }
}
BENCHMARK(InternExisting);

void HashBytes64(benchmark::State& state) {
    char data[64];
    std::memset(data, 'a', sizeof data);
    for (auto _ : state) benchmark::DoNotOptimize(hashtab::hash_bytes(data, sizeof data));
}
BENCHMARK(HashBytes64);

void LoadUtf8Ascii4K(benchmark::State& state) {
    setup();
    std::string text(4096, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(unicode::load_utf8(reinterpret_cast<const uint8_t*>(text.data()), 4096, 0, nullptr, false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(LoadUtf8Ascii4K);

// The same into one reused buffer: the decoding alone, without the allocation.
void LoadUtf8Into4K(benchmark::State& state) {
    setup();
    std::string text(4000, 'x');
    // These two bytes encode the single character U+00E9, so the input is 4002 bytes but 4001
    // characters, and it is not pure ASCII.
    text += "\xC3\xA9";
    // Node 0 here yields a new buffer; the timed calls pass that node back in to reuse it.
    alloc::node_t n = unicode::load_utf8(reinterpret_cast<const uint8_t*>(text.data()), 4002, 0, nullptr, false);
    for (auto _ : state) {
        // Puts the unit bits back to 1 and keeps the other flags, so every pass starts from the
        // same state whatever the previous load left.
        alloc::buffer_of(n)->flags = (alloc::buffer_of(n)->flags & ~alloc::unit_mask) | 1;
        benchmark::DoNotOptimize(unicode::load_utf8(reinterpret_cast<const uint8_t*>(text.data()), 4002, n, nullptr, false));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4002);
}
BENCHMARK(LoadUtf8Into4K);

void FormFloat(benchmark::State& state) {
    double v = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(float_text::form_float(v, 0, true));
        // Moves to a new value each time (0.1, 1.2, 2.3 and so on), so the loop does not format
        // one number repeatedly.
        v += 1.1;
    }
}
BENCHMARK(FormFloat);

void ReadFloat(benchmark::State& state) {
    const char* text = "3.14159265358979";
    int32_t rest;
    // The text is 16 characters long, so text + 16 points just past the last digit, at the
    // terminator.
    for (auto _ : state) benchmark::DoNotOptimize(float_text::to_double(text, text + 16, 0, &rest));
}
BENCHMARK(ReadFloat);

}  // namespace

BENCHMARK_MAIN();
