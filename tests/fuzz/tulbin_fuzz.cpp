// libFuzzer target over Tulbin document decoding, both formats, compressed or not. The first
// input byte chooses how the rest becomes a document (bits 0-1: as it is, behind a compact
// header, behind a full header, or compressed behind a header whose format bit 2 picks) and
// how often the collector runs and moves every buffer (bits 4-7: every Nth allocation, 0 never;
// TUL_FUZZ_GC=N in the environment forces every Nth for all inputs).
// Whatever decodes is written again in both formats and read back: the reader takes all the
// writer gives. Errors of the language are expected; crashes, hangs and sanitizer reports are
// not.
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target tulbin-fuzz
// Run:    build-fuzz/tests/fuzz/tulbin-fuzz -max_total_time=600 CORPUS
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "evaluator/top-level.h"
#include "library/sources.h"
#include "program/start.h"
#include "runtime/collector.h"
#include "runtime/platform/platform.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "services/compress.h"
#include "services/tulbin.h"

namespace {

int forced_torture = 0;

void bring_up() {
    if (const char* gc = std::getenv("TUL_FUZZ_GC")) forced_torture = std::atoi(gc);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }
    start::boot_for_tests();
    collector::active_q = true;
    boot::loading_q = false;
    boot::run_top_level(boot::sources);  // the natives and actions documents refer to
    platform::virtual_limit = std::size_t{256} << 20;
}

std::vector<uint8_t> document(const uint8_t* data, size_t size) {
    uint8_t how = data[0];
    std::vector<uint8_t> doc;
    const uint8_t* rest = data + 1;
    size_t n = size - 1;
    auto header = [&](uint8_t flags) {
        doc = {'T', 'U', 'L', 'B', 'I', 'N', 2, flags};
    };
    switch (how & 3) {
        case 0: doc.assign(rest, rest + n); return doc;
        case 1: header(1); break;
        case 2: header(0); break;
        case 3: {
            header((how & 4) ? 3 : 2);
            int32_t room = 0;
            compress::zstd_compress(nullptr, &room, rest, n, 1);
            std::vector<uint8_t> packed(static_cast<size_t>(room > 0 ? room : 0) + 64);
            int32_t got = static_cast<int32_t>(packed.size());
            if (compress::zstd_compress(packed.data(), &got, rest, n, 1) != 0) return doc;
            for (int i = 0; i < 4; i++) doc.push_back(static_cast<uint8_t>(static_cast<uint32_t>(got) >> (8 * i)));
            doc.insert(doc.end(), packed.begin(), packed.begin() + got);
            return doc;
        }
    }
    doc.insert(doc.end(), rest, rest + n);
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bring_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    std::vector<uint8_t> doc = document(data, size);
    stack::unroll_to(0);
    stack::init();
    rt::pending = 0;
    cell_t name = cell::word(0);
    stack::mark_try(&name);
    try {
        collector::set_torture(forced_torture ? forced_torture : data[0] >> 4);
        cell_t* out = block::push_only(0);
        tulbin::decode(doc.data(), doc.size(), out);
        for (bool compact : {true, false}) {
            try {
                cell_t* bin = tulbin::encode(out, compact);
                cell_t* again = block::push_only(0);
                const uint8_t* p = alloc::buffer_of(bin->w2)->data();
                std::vector<uint8_t> copy(p, p + alloc::buffer_of(bin->w2)->tail);
                tulbin::decode(copy.data(), copy.size(), again);
            } catch (const rt::thrown&) {
                // Refused types and nesting past the limit raise; nothing else may.
                rt::pending = 0;
            }
        }
    } catch (const rt::thrown&) {
        rt::pending = 0;
    }
    collector::set_torture(0);
    stack::unroll_to(0);
    stack::init();
    return 0;
}
