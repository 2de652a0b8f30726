// Lexer throughput over a 10 MB source of mixed literals.
//   bench-lexer          load the whole text into one block, then check it token by token
//   bench-lexer --scan   only the token-by-token check (scan mode: nothing is built)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "evaluator/lexer.h"
#include "runtime/actions.h"
#include "runtime/init-list.h"
#include "runtime/memory.h"

namespace runtime {
// Times lexer::scan by the wall clock over one generated text that both passes share, so their
// rates compare directly. main brings up the allocator and datatypes, then the symbol table,
// global context and stack only when the load pass will run, and the lexer tables last. The token
// loop moves forward by the byte count each call reports, and its rate comes from the bytes it
// covered rather than from the text size.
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
    // Lines go in whole, in rotation, so the text passes the requested size by less than one line.
    // The 200 spare bytes reserved above hold that excess without a reallocation.
    for (size_t i = 0; s.size() < bytes; i++) s += lines[i % (sizeof lines / sizeof *lines)];
    return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const bool scan_only = argc > 1 && std::strcmp(argv[1], "--scan") == 0;
    alloc::init_memory();
    runtime::register_datatypes();
    if (!scan_only) {
        symbol::init_table();
        context::init_global();
        stack::init();
    }
    lexer::init_tables();
    lexer::init();
    // 10u << 20 is 10,485,760 bytes; dividing by 1048576 below makes this about 10.0 in the
    // report, so MB here means 2^20 bytes.
    const std::string text = mixed_source(10u << 20);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const double mb = text.size() / 1048576.0;

    if (!scan_only) {
        cell_t block{type::unset, 0, 0, 0};
        auto t0 = std::chrono::steady_clock::now();
        lexer::scan(&block, p, static_cast<uint32_t>(text.size()), false, true, true, false,
                    nullptr, nullptr, nullptr, nullptr);
        double s = seconds_since(t0);
        std::printf("load: %.1f MB in %.3f s = %.1f MB/s\n", mb, s, mb / s);
    }
    // Scan mode, one value per call, as transcode/next/scan walks a text.
    auto t0 = std::chrono::steady_clock::now();
    uint32_t at = 0, tokens = 0;
    while (at < text.size()) {
        // Reset for each call, so a count left by the previous value can't be added twice.
        uint32_t used = 0;
        lexer::scan(nullptr, p + at, static_cast<uint32_t>(text.size() - at), true, true, false,
                    false, &used, nullptr, nullptr, nullptr);
        // A call that consumes nothing would leave the position unchanged and the loop would never
        // end.
        if (used == 0) break;
        at += used;
        tokens++;
    }
    double s = seconds_since(t0);
    std::printf("scan: %.1f MB (%u values) in %.3f s = %.1f MB/s\n", at / 1048576.0, tokens, s,
                at / 1048576.0 / s);
    return 0;
}
