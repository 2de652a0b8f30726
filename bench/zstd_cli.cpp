// Compresses a file into one Zstandard frame with our encoder, for the bench and for tuning:
//   zstd-enc-cli LEVEL INPUT OUTPUT   (OUTPUT "-" writes nothing)
// Prints the input size, the frame size and the CPU seconds of the compression alone.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "services/zstd-encode.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zstd-enc-cli LEVEL INPUT OUTPUT\n");
        return 2;
    }
    int level = std::atoi(argv[1]);
    std::FILE* f = std::fopen(argv[2], "rb");
    if (!f) return std::perror(argv[2]), 1;
    std::vector<uint8_t> in;
    uint8_t buf[1 << 16];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) in.insert(in.end(), buf, buf + n);
    std::fclose(f);
    int32_t size = 0;
    compress::zstd_compress(nullptr, &size, in.data(), in.size(), level);
    std::vector<uint8_t> out(static_cast<size_t>(size));
    std::clock_t t0 = std::clock();
    int32_t status = compress::zstd_compress(out.data(), &size, in.data(), in.size(), level);
    double seconds = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    if (status != 0) return std::fprintf(stderr, "status %d\n", status), 1;
    if (argv[3][0] != '-' || argv[3][1]) {
        std::FILE* o = std::fopen(argv[3], "wb");
        if (!o) return std::perror(argv[3]), 1;
        std::fwrite(out.data(), 1, static_cast<size_t>(size), o);
        std::fclose(o);
    }
    std::printf("%zu %d %.3f\n", in.size(), size, seconds);
    return 0;
}
