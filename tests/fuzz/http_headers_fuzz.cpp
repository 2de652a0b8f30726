// libFuzzer target over the reply-header parser: any bytes as the header text of a reply. The
// parse must keep its promises (names trimmed, not empty, without a colon or a line end, every
// value trimmed and without a line end, repeated names merged without case), and the header
// map made from it must build (TUL_FUZZ_GC=N: under collections that move every buffer at every
// Nth allocation).
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target http-headers-fuzz
// Run:    build-fuzz/tests/fuzz/http-headers-fuzz -max_total_time=600 CORPUS
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "program/start.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "services/http-headers.h"
#include "services/http.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start::boot_for_tests();
    collector::active_q = true;
    if (const char* gc = std::getenv("TUL_FUZZ_GC")) collector::set_torture(std::atoi(gc));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::set<std::string> names;
    size_t values = 0;
    for (const http_headers::header_t& h : http_headers::parse(text)) {
        check(!h.name.empty() && !h.values.empty());
        check(!blank(h.name.front()) && !blank(h.name.back()));
        check(h.name.find_first_of(":\n") == std::string::npos);
        check(names.insert(lower(h.name)).second);
        for (const std::string& v : h.values) {
            check(v.find('\n') == std::string::npos);
            check(v.empty() || (!blank(v.front()) && !blank(v.back())));
            values++;
        }
    }
    check(values <= text.size());
    cell_t* base = stack::top;
    cell_t* m = http::headers_map(text);
    check(cell::is(m, type::map));
    stack::top = base;
    return 0;
}
