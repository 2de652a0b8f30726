// libFuzzer target over the JSON and CSV readers and writers. Each input becomes a short
// script: its bytes as text (decoded as UTF-8 when they decode, else taken byte by byte) go
// through load-json and load-csv with their refinements, and what they read is written back
// with to-json and to-csv. Errors are expected and caught; crashes, hangs, sanitizer reports
// and fatal exits are faults. The first byte picks how often the collector runs.
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target json-csv-fuzz
// Run:    build-fuzz/tests/fuzz/json-csv-fuzz -max_total_time=600 -timeout=30 CORPUS
// Show the script of an input:  TUL_FUZZ_SHOW=1 build-fuzz/tests/fuzz/json-csv-fuzz INPUT
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/script-fuzz.h"

namespace {

// ---- scripts ----------------------------------------------------------------------------------

const char* const calls[] = {
    "v: load-json t",
    "to-json v",
    "to-json/pretty/ascii v \"  \"",
    "v: load-csv t",
    "to-csv v",
    "load-csv/flat t",
    "load-csv/trim/with t \";\"",
    "load-csv/header t",
    "v: load-csv/header/as-records t",
    "to-csv v",
    "load-csv/as-columns/quote t #\"'\"",
    "load-csv/with t \"::\"",
};

std::string script_of(const uint8_t* data, size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    std::string bytes;
    for (size_t i = 1; i < size; i++) {
        bytes += hex[data[i] >> 4];
        bytes += hex[data[i] & 15];
    }
    std::string out = "v: none b: #{" + bytes + "} t: any [attempt [to string! b] ";
    // Bytes that are not UTF-8 still make a text: each byte one character.
    out += "(t: make string! length? b foreach c b [append t to char! c] t)]\n";
    for (const char* c : calls) out += std::string("try [") + c + "]\n";
    return out;
}

}  // namespace

// The readers and writers are library code, which spends many steps a value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return script_fuzz::test_one(script_of, data, size, 400000);
}
