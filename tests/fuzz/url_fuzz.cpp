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
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/script-fuzz.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return script_fuzz::test_one(script_of, data, size);
}
