// Damaged frames: every truncation and one-byte change of a checksummed 64 KB text frame either
// decodes to the original bytes or is refused, measured first or decoded in one pass; nothing crashes or hangs (the sanitizer build
// runs this too). Every one-byte change is 255 per byte, about ten CPU minutes for the two
// frames: by default each byte gets its eight one-bit changes and its complement, and
// TUL_ZSTD_EVERY_CHANGE=1 in the environment runs all of them.
#include <atomic>
#include <mutex>
#include <thread>

#include "zstd-fixture.h"

using namespace zstdtest;

namespace {

// Runs f(i) for i in [0, n) on every core.
template <class F>
void parallel_for(size_t n, F f) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned w = 0; w < cores; w++)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < n;) f(i);
        });
    for (auto& t : workers) t.join();
}

struct damaged_t {
    bytes original, frame;
    std::atomic<size_t> wrong{0};
    std::string first_wrong;
    std::mutex lock;

    // Through a pipe the tool writes no content size.
    explicit damaged_t(bool piped) : original(words(65536, 5)) {
        temp_dir_t dir;
        std::string text = dir / "text", zst = dir / "text.zst";
        write_file(text, original);
        EXPECT_TRUE(shell(piped ? "zstd -q -c < " + text + " > " + zst
                                : "zstd -q -f " + text + " -o " + zst));
        frame = read_file(zst);
    }
    // Measured and decoded, and in one pass into a growing output.
    void check(const bytes& in, const std::string& what) {
        for (auto* decode : {decompress, decompress_growing}) {
            result_t r = decode(in);
            if (r.status == 2 || (r.status == 0 && r.out == original)) continue;
            if (wrong++ == 0) {
                std::lock_guard<std::mutex> g(lock);
                first_wrong = what + (decode == decompress ? "" : " (growing)") + " gives status " +
                              std::to_string(r.status);
            }
        }
    }
};

}  // namespace

// Each frame's bytes are split over four tests, a byte to each in turn, so that no one test
// runs for minutes in the sanitizer build on a machine of two cores.
constexpr size_t shards = 4;

class ZstdBadInput : public ::testing::TestWithParam<std::tuple<bool, size_t>> {};

TEST_P(ZstdBadInput, TruncationsAndByteChanges) {
    auto [piped, shard] = GetParam();
    damaged_t d(piped);
    ASSERT_GT(d.frame.size(), 1000u);
    ASSERT_TRUE(decompress(d.frame).out == d.original);
    const char* env = std::getenv("TUL_ZSTD_EVERY_CHANGE");
    bool every = env && std::string(env) == "1";
    parallel_for((d.frame.size() + shards - 1 - shard) / shards, [&](size_t i) {
        size_t at = i * shards + shard;
        bytes in(d.frame.begin(), d.frame.begin() + at);
        d.check(in, "cut at " + std::to_string(at));
        in = d.frame;
        for (int x = 1; x < 256; x++) {
            if (!every && (x & (x - 1)) && x != 255) continue;
            in[at] = d.frame[at] ^ x;
            d.check(in, "byte " + std::to_string(at) + " ^ " + std::to_string(x));
        }
    });
    EXPECT_EQ(d.wrong.load(), 0u) << d.first_wrong;
}

INSTANTIATE_TEST_SUITE_P(FileAndPipe, ZstdBadInput,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(size_t{0}, shards)),
                         [](const auto& p) {
                             return (std::get<0>(p.param) ? "pipe" : "file") +
                                    std::to_string(std::get<1>(p.param));
                         });
