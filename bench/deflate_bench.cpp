// Timings of the deflate coders over the benchmark corpus, for bench/deflate-compare.sh: each
// line is "name cpu-seconds bytes", the best of the given number of runs.
//
//   build/bench/bench-deflate CORPUS ZLIB-STREAM GZIP-STREAM [RUNS]
// where the two streams are the corpus compressed by another zlib at level 6.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <tuple>
#include <iterator>
#include <vector>

#include "services/compress.h"

namespace {

using bytes_t = std::vector<uint8_t>;

bytes_t read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    return bytes_t((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

double cpu_now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double best_of(int runs, const std::function<void()>& f) {
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        double t0 = cpu_now();
        f();
        best = std::min(best, cpu_now() - t0);
    }
    return best;
}

void fail(const char* what, int32_t status) {
    std::fprintf(stderr, "%s: status %d\n", what, status);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CORPUS ZLIB-STREAM GZIP-STREAM [RUNS]\n", argv[0]);
        return 2;
    }
    bytes_t corpus = read_file(argv[1]), zlib_in = read_file(argv[2]), gzip_in = read_file(argv[3]);
    int runs = argc > 4 ? std::atoi(argv[4]) : 3;
    const size_t n = corpus.size();

    for (int level : {1, 6, 9}) {
        // The `compress` native's first capacity.
        bytes_t out(n + (n >> 11) + 32);
        int32_t size = 0;
        double t = best_of(runs, [&] {
            size = static_cast<int32_t>(out.size());
            if (int32_t st = compress::zlib_compress(out.data(), &size, corpus.data(), n, level)) fail("compress", st);
        });
        std::printf("zlib-compress-%d %.3f %d\n", level, t, size);
    }

    bytes_t out(n);
    // Into a buffer of the right size, as a C++ caller that knows the size does.
    double t = best_of(runs, [&] {
        int32_t size = static_cast<int32_t>(n);
        if (int32_t st = compress::zlib_decompress(out.data(), &size, zlib_in.data(), zlib_in.size())) fail("zlib", st);
    });
    std::printf("zlib-decompress-exact %.3f %zu\n", t, n);
    // As the `decompress` native does: a measuring call, then the buffer of the measured size.
    using decoder_t = int32_t (*)(uint8_t*, int32_t*, const uint8_t*, size_t);
    const std::tuple<const char*, decoder_t, const bytes_t*> natives[] = {
        {"gzip", compress::gzip_decompress, &gzip_in}, {"zlib", compress::zlib_decompress, &zlib_in}};
    for (auto [name, decoder, in] : natives) {
        t = best_of(runs, [&, decoder = decoder, in = in] {
            int32_t size = 0;
            int32_t st = decoder(nullptr, &size, in->data(), in->size());
            if (st != compress::too_small) fail("measure", st);
            bytes_t buffer(static_cast<size_t>(size));
            if ((st = decoder(buffer.data(), &size, in->data(), in->size()))) fail("decompress", st);
        });
        std::printf("%s-decompress-native %.3f %zu\n", name, t, n);
    }
    return 0;
}
