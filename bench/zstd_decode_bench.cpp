// The Zstandard decoder on one compressed file, best of five wall-clock runs of each:
//   decode     into a buffer of the right size, allocated and touched once beforehand;
//   fresh      into a newly allocated buffer of the right size each time (page faults included);
//   decompress the decompress native's pattern with no size given: one pass into a buffer
//              grown by copying into fresh pages twice the size (or the need) whenever a block
//              needs room;
//   size       the pattern of decompress/size with the right size: allocate, decode.
// Usage: bench-zstd_decode FILE.zst [ORIGINAL]   (the original, when given, is compared)
// bench/zstd-decode.sh runs it next to `zstd -d` over a corpus.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/hooks.h"
#include "services/zstd-decode.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

template <class F>
double best_of_5(F f) {
    double best = 1e30;
    for (int i = 0; i < 5; i++) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

// A buffer as the memory manager gives big series: fresh pages from the system.
struct pages_t {
    uint8_t* p;
    size_t n;
    explicit pages_t(size_t size) : n(size ? size : 1) {
        p = static_cast<uint8_t*>(mmap(nullptr, n, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~pages_t() { munmap(p, n); }
};

// The native's growth: fresh pages, the bytes produced copied over.
bool grow_pages(hooks::growing_output_t& o, uint32_t produced, uint64_t need) {
    auto*& pages = *static_cast<pages_t**>(o.context);
    size_t size = std::max<uint64_t>(need, 2ull * o.capacity);
    auto* bigger = new pages_t(size);
    if (pages) std::memcpy(bigger->p, pages->p, produced);
    delete pages;
    pages = bigger;
    o.out = bigger->p;
    o.capacity = static_cast<uint32_t>(size);
    return true;
}

bool fail(const char* what, int status) {
    std::fprintf(stderr, "%s: status %d\n", what, status);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.zst [ORIGINAL]\n", argv[0]);
        return 2;
    }
    bytes in = read_file(argv[1]);
    uint32_t n = static_cast<uint32_t>(in.size());
    int32_t size = 0;
    if (compress::zstd_decompress(nullptr, &size, in.data(), n) != 1) return fail("measure", 2), 1;
    bool ok = true;
    pages_t out(static_cast<size_t>(size));
    std::memset(out.p, 0, out.n);
    double decode = best_of_5([&] {
        int32_t s = size;
        int st = compress::zstd_decompress(out.p, &s, in.data(), n);
        if (st != 0) ok = fail("decode", st);
    });
    if (argc > 2) {
        bytes original = read_file(argv[2]);
        if (original.size() != static_cast<size_t>(size) ||
            std::memcmp(original.data(), out.p, original.size()) != 0)
            ok = fail("not the original", 0);
    }
    double fresh = best_of_5([&] {
        pages_t buffer(static_cast<size_t>(size));
        int32_t s = size;
        int st = compress::zstd_decompress(buffer.p, &s, in.data(), n);
        if (st != 0) ok = fail("fresh", st);
    });
    int checked = 0;  // the first run's bytes are compared (outside the figure that counts)
    double native = best_of_5([&] {
        pages_t* pages = nullptr;
        hooks::growing_output_t o{nullptr, 0, in.data(), grow_pages, &pages};
        uint32_t produced = 0;
        int st = compress::zstd_decompress_growing(o, n, &produced);
        if (st != 0 || produced != static_cast<uint32_t>(size)) ok = fail("decompress", st);
        if (st == 0 && pages && !checked++ && std::memcmp(out.p, pages->p, produced) != 0)
            ok = fail("decompress: not the bytes of decode", 0);
        delete pages;
    });
    double sized = best_of_5([&] {
        pages_t buffer(static_cast<size_t>(size));
        int32_t s = size;
        int st = compress::zstd_decompress(buffer.p, &s, in.data(), n);
        if (st != 0) ok = fail("decompress/size", st);
    });
    std::printf("%s: %u -> %d bytes\n", argv[1], n, size);
    std::printf("  decode %.1f ms (%.0f MB/s), fresh buffer %.1f ms, decompress %.1f ms, "
                "decompress/size %.1f ms\n",
                decode * 1e3, size / decode / 1e6, fresh * 1e3, native * 1e3, sized * 1e3);
    return ok ? 0 : 1;
}
