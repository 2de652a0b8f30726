// Compresses a file into one Zstandard frame with our encoder, for the bench and for tuning:
//   zstd-enc-cli LEVEL INPUT OUTPUT [w,c,h,s,m,st,t[,r]]
// OUTPUT "-" writes nothing. The optional row replaces the level's row of the table (window,
// chain, hash and search logs, min match, strategy, target length / 4, row log). Prints the input
// size, the frame size and the CPU seconds of the compression alone on standard error.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "services/zstd-encode-internal.h"
#include "services/zstd-encode.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: zstd-enc-cli LEVEL INPUT OUTPUT [ROW]\n");
        return 2;
    }
    int fd = open(argv[2], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return std::perror(argv[2]), 1;
    size_t n = static_cast<size_t>(st.st_size);
    auto* in = static_cast<const uint8_t*>(n ? mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : nullptr);
    if (n && in == MAP_FAILED) return std::perror("mmap"), 1;
    zstd_enc::params_t p = zstd_enc::derive_params(n, std::atoi(argv[1]));
    if (argc == 5) {
        uint8_t row[8] = {};
        if (std::sscanf(argv[4], "%hhu,%hhu,%hhu,%hhu,%hhu,%hhu,%hhu,%hhu", &row[0], &row[1], &row[2],
                        &row[3], &row[4], &row[5], &row[6], &row[7]) < 7)
            return std::fprintf(stderr, "bad row\n"), 2;
        p = zstd_enc::derive_from_row(n, row);
    }
    int64_t bound = compress::zstd_compress_bound(n);
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bound)));
    std::clock_t t0 = std::clock();
    size_t size = zstd_enc::compress_frame(out, in, static_cast<uint32_t>(n), p);
    double seconds = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    if (argv[3][0] != '-' || argv[3][1]) {
        std::FILE* o = std::fopen(argv[3], "wb");
        if (!o) return std::perror(argv[3]), 1;
        std::fwrite(out, 1, size, o);
        std::fclose(o);
    }
    std::fprintf(stderr, "%zu %zu %.3f\n", n, size, seconds);
    return 0;
}
