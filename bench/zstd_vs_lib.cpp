// Our Zstandard coder beside libzstd on whole buffers, one operation per process so that CPU time
// or instruction counts (callgrind) cover it alone:
//   zstd-vs-lib WHO OP FILE [RUNS]
// WHO: ours, lib, or both (compression only: RUNS rounds of ours then libzstd in one process,
// the thread's CPU time of each call; prints the best and median of each and their ratios). OP: d (decode without a size: ours grows its output as the decompress native
// does, libzstd gets a buffer of the frame's bound), ds (decode into a buffer of the right size,
// as decompress/size), dt (the decoder alone: into a buffer of the right size made and touched
// once before the runs, so that no page faults count), cN (compress at level N). FILE is a frame
// for d, ds and dt, the input for c.
// Prints the CPU seconds (user + system, best of RUNS, default 1; dt: the thread's CPU time in
// microseconds), the output size and the
// output's XXH64, so that both sides can be checked byte for byte; with OUT set in the
// environment the last output is written there.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_decompressBound
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/hooks.h"
#include "services/compress.h"
#include "services/xxh64.h"
#include "services/zstd-decode.h"
#include "services/zstd-encode.h"

namespace {

double cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Fresh pages from the system, as the memory manager gives big series.
uint8_t* pages(size_t n) {
    void* p = mmap(nullptr, n ? n : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::perror("mmap"), std::exit(1);
    return static_cast<uint8_t*>(p);
}

struct out_t {
    uint8_t* p = nullptr;
    size_t capacity = 0, size = 0;
    void release() {
        if (p) munmap(p, capacity ? capacity : 1);
        p = nullptr;
    }
};

// The native's growth: twice the size (or the need), the bytes produced copied over.
bool grow(hooks::growing_output_t& o, uint32_t produced, uint64_t need) {
    auto& out = *static_cast<out_t*>(o.context);
    size_t size = std::max<uint64_t>(need, 2ull * o.capacity);
    uint8_t* bigger = pages(size);
    if (produced) std::memcpy(bigger, out.p, produced);
    out.release();
    out.p = bigger, out.capacity = size;
    o.out = bigger, o.capacity = static_cast<uint32_t>(size);
    return true;
}

bool run(bool ours, char op, int level, const uint8_t* in, size_t n, out_t& out) {
    if (op == 'c') {
        size_t bound = ours ? static_cast<size_t>(compress::zstd_compress_bound(n)) : ZSTD_compressBound(n);
        out.p = pages(bound), out.capacity = bound;
        if (ours) {
            int32_t size = static_cast<int32_t>(bound);
            if (compress::zstd_compress(out.p, &size, in, n, level) != 0) return false;
            out.size = static_cast<size_t>(size);
        } else {
            out.size = ZSTD_compress(out.p, bound, in, n, level);
            if (ZSTD_isError(out.size)) return false;
        }
        return true;
    }
    if (ours && op == 'd') {
        hooks::growing_output_t o{nullptr, 0, in, grow, &out};
        uint32_t produced = 0;
        if (compress::zstd_decompress_growing(o, n, &produced) != 0) return false;
        out.size = produced;
        return true;
    }
    // The right size is known to decompress/size's caller; libzstd without it takes the bound.
    unsigned long long size = op == 'd' ? ZSTD_decompressBound(in, n) : ZSTD_getFrameContentSize(in, n);
    if (size >= ZSTD_CONTENTSIZE_ERROR) return false;
    out.p = pages(size), out.capacity = size;
    if (ours) {
        int32_t s = static_cast<int32_t>(size);
        if (compress::zstd_decompress(out.p, &s, in, n) != 0) return false;
        out.size = static_cast<size_t>(s);
    } else {
        out.size = ZSTD_decompress(out.p, size, in, n);
        if (ZSTD_isError(out.size)) return false;
    }
    return true;
}

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// dt: the same output buffer every run, its pages touched once beforehand.
int touched(bool ours, char** argv, const uint8_t* in, size_t n, int runs) {
    unsigned long long size = ZSTD_getFrameContentSize(in, n);
    if (size >= ZSTD_CONTENTSIZE_ERROR) return std::fprintf(stderr, "no size\n"), 1;
    out_t out;
    out.p = pages(size), out.capacity = size;
    std::memset(out.p, 0, size);
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        double t0 = thread_seconds();
        if (ours) {
            int32_t s = static_cast<int32_t>(size);
            if (compress::zstd_decompress(out.p, &s, in, n) != 0) return std::fprintf(stderr, "failed\n"), 1;
            out.size = static_cast<size_t>(s);
        } else {
            out.size = ZSTD_decompress(out.p, size, in, n);
            if (ZSTD_isError(out.size)) return std::fprintf(stderr, "failed\n"), 1;
        }
        best = std::min(best, thread_seconds() - t0);
    }
    std::printf("%s %s %.1f us %zu B xxh64 %016llx\n", argv[1], argv[2], best * 1e6, out.size,
                static_cast<unsigned long long>(xxh64::hash(out.p, out.size, 0)));
    return 0;
}

// both: ours and libzstd in turn, so that both see the same load; each output checked by the
// other side's decoder once.
int both(int level, const char* name, const uint8_t* in, size_t n, int runs) {
    std::vector<double> t[2];
    size_t sizes[2] = {0, 0};
    for (int i = 0; i < runs; i++) {
        for (int who = 0; who < 2; who++) {
            out_t out;
            double t0 = thread_seconds();
            if (!run(who == 0, 'c', level, in, n, out)) return std::fprintf(stderr, "failed\n"), 1;
            t[who].push_back(thread_seconds() - t0);
            sizes[who] = out.size;
            if (i == 0) {
                std::vector<uint8_t> back(n + 1);
                size_t got = who == 0 ? ZSTD_decompress(back.data(), n + 1, out.p, out.size) : 0;
                if (who == 1) {
                    int32_t s = static_cast<int32_t>(n + 1);
                    got = compress::zstd_decompress(back.data(), &s, out.p, out.size) == 0 ? static_cast<size_t>(s) : n + 1;
                }
                if (got != n || std::memcmp(back.data(), in, n) != 0)
                    return std::fprintf(stderr, "%s: round trip failed\n", who ? "lib" : "ours"), 1;
            }
            out.release();
        }
    }
    double best[2], med[2];
    for (int who = 0; who < 2; who++) {
        std::sort(t[who].begin(), t[who].end());
        best[who] = t[who][0], med[who] = t[who][t[who].size() / 2];
    }
    std::printf("%s c%d best %.2f / %.2f ms = %.3f  median %.2f / %.2f ms = %.3f  size %zu / %zu = %.4f\n",
                name, level, best[0] * 1e3, best[1] * 1e3, best[0] / best[1], med[0] * 1e3,
                med[1] * 1e3, med[0] / med[1], sizes[0], sizes[1],
                static_cast<double>(sizes[0]) / static_cast<double>(sizes[1]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: zstd-vs-lib ours|lib|both d|ds|dt|cN FILE [RUNS]\n");
        return 2;
    }
    bool ours = std::strcmp(argv[1], "ours") == 0;
    char op = argv[2][0] == 'c' ? 'c' : argv[2][1] == 's' ? 's' : argv[2][1] == 't' ? 't' : 'd';
    int level = op == 'c' ? std::atoi(argv[2] + 1) : 0;
    int runs = argc > 4 ? std::atoi(argv[4]) : 1;
    int fd = open(argv[3], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return std::perror(argv[3]), 1;
    size_t n = static_cast<size_t>(st.st_size);
    auto* in = static_cast<const uint8_t*>(
        mmap(nullptr, n ? n : 1, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0));
    double best = 1e30;
    out_t out;
    if (op == 't') return touched(ours, argv, in, n, runs);
    if (op == 'c' && std::strcmp(argv[1], "both") == 0) return both(level, argv[3], in, n, runs);
    for (int i = 0; i < runs; i++) {
        out.release();
        out = out_t{};
        double t0 = cpu_seconds();
        if (!run(ours, op, level, in, n, out)) return std::fprintf(stderr, "failed\n"), 1;
        best = std::min(best, cpu_seconds() - t0);
    }
    std::printf("%s %s %.3f s %zu B xxh64 %016llx\n", argv[1], argv[2], best, out.size,
                static_cast<unsigned long long>(xxh64::hash(out.p, out.size, 0)));
    if (const char* path = std::getenv("OUT")) {
        std::FILE* f = std::fopen(path, "wb");
        if (f) std::fwrite(out.p, 1, out.size, f), std::fclose(f);
    }
    return 0;
}
