// libFuzzer target over actor storms (tests/fuzz/tui-storm.h): the input chooses a layout of
// faces whose actors, reactions and Draw labels change the face tree, and a run of events, each
// routed and followed by a frame rendered without a terminal. Faults: a crash, a sanitizer
// report (a freed widget read). The lifetime storms' angles too (tests/tui/storm_test.cpp).
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target tui-storm-fuzz
// Run:    build-fuzz/tests/fuzz/tui-storm-fuzz -max_len=400 -max_total_time=600 -timeout=60 CORPUS
#include <cstdint>

#include "tests/fuzz/script-fuzz.h"
#include "tests/fuzz/tui-storm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    storm::add_routines();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bit 4 of the first byte (the runner reads its low four for the collector): the lifetime
    // storms' dictionary.
    storm::lifetime = size > 0 && (data[0] & 0x10);
    return script_fuzz::test_one(storm::script_of, data, size, 2000000);
}
