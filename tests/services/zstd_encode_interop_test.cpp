// Our Zstandard frames against the zstd tool, at every level: it accepts them (-t), decodes
// them to the input (-d), and lists the window and content size our header rules give (-lv).
// Our own decoder gives the input back too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "services/zstd-decode.h"
#include "services/zstd-encode-internal.h"
#include "services/zstd-encode.h"
#include "tests/services/compress-fixture.h"

namespace fs = std::filesystem;
using namespace compress_fixture;

namespace {

void write_file(const fs::path& p, const bytes_t& data) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bytes_t read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return bytes_t((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::pair<int, std::string> run(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, "popen failed"};
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// The bytes figure in parentheses after `label` in zstd -lv's report, for each file in order.
std::vector<uint64_t> figures(const std::string& report, const std::string& label) {
    std::vector<uint64_t> v;
    for (size_t at = report.find(label); at != std::string::npos; at = report.find(label, at + 1)) {
        size_t open = report.find('(', at);
        v.push_back(std::stoull(report.substr(open + 1)));
    }
    return v;
}

bytes_t mixed(size_t n, uint32_t seed) {
    // The corpus's mix in small: half text, 40% machine code, 5% random, 5% zeros.
    bytes_t v = text_bytes(n / 2, seed), code = code_bytes(n * 2 / 5), noise = random_bytes(n / 20, seed);
    v.insert(v.end(), code.begin(), code.end());
    v.insert(v.end(), noise.begin(), noise.end());
    v.resize(n, 0);
    return v;
}

class ZstdInterop : public ::testing::Test {
  protected:
    static inline fs::path dir;
    static inline std::map<std::string, bytes_t> inputs;

    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tul-zstd-XXXXXX";
        dir = mkdtemp(tmpl);
        inputs = {{"empty", {}},
                  {"one", of("x")},
                  {"short", of("a short text, a short text")},
                  {"text-300", text_bytes(300, 1)},
                  {"text-16384", text_bytes(16384, 2)},
                  {"code-16385", code_bytes(16385)},
                  {"random-70000", random_bytes(70000, 3)},
                  {"zero-131072", bytes_t(131072, 0)},
                  {"text-131073", text_bytes(131073, 4)},
                  {"mixed-200000", mixed(200000, 5)},
                  {"mixed-700000", mixed(700000, 6)}};
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
};

}  // namespace

TEST_F(ZstdInterop, EveryLevel) {
    if (!fs::exists("/usr/bin/zstd")) GTEST_SKIP() << "the zstd tool is not installed";
    for (int level = 1; level <= 19; level++) {
        fs::path here = dir / std::to_string(level);
        fs::create_directories(here);
        std::string files;
        for (const auto& [name, data] : inputs) {
            coded_t c = encode(compress::zstd_compress, data, level);
            ASSERT_EQ(c.status, compress::ok) << name << " " << level;
            bytes_t back(data.size() + 1);
            int32_t size = static_cast<int32_t>(back.size());
            ASSERT_EQ(compress::zstd_decompress(back.data(), &size, c.data.data(), static_cast<uint32_t>(c.data.size())), 0)
                << name << " " << level;
            back.resize(static_cast<size_t>(size));
            EXPECT_EQ(back, data) << "our decoder: " << name << " at level " << level;
            write_file(here / (name + ".zst"), c.data);
            files += " " + (here / (name + ".zst")).string();
        }
        auto [tested, test_report] = run("zstd -q -t" + files);
        EXPECT_EQ(tested, 0) << "level " << level << ": " << test_report;
        auto [decoded, decode_report] = run("zstd -q -d -f" + files);
        ASSERT_EQ(decoded, 0) << "level " << level << ": " << decode_report;
        auto [listed, list] = run("zstd -lv" + files);
        ASSERT_EQ(listed, 0) << list;
        std::vector<uint64_t> windows = figures(list, "Window Size:"), sizes = figures(list, "Decompressed Size:");
        ASSERT_EQ(windows.size(), inputs.size()) << list;
        ASSERT_EQ(sizes.size(), inputs.size()) << list;
        size_t i = 0;
        for (const auto& [name, data] : inputs) {  // zstd lists the files in the order given
            EXPECT_EQ(read_file(here / name), data) << name << " at level " << level;
            uint64_t n = data.size();
            uint64_t window = uint64_t{1} << zstd_enc::derive_params(n, level).window_log;
            EXPECT_EQ(sizes[i], n) << name;
            EXPECT_EQ(windows[i], window < n ? window : n) << name << " at level " << level;
            i++;
        }
    }
}

TEST_F(ZstdInterop, RowsBeyondTheWindow) {
    // Levels 5-12 keep their positions in rows of tags, which keep positions older than the
    // window: a block repeated 2.2 MB later (past the 2 MB window of levels 5-8, inside the 4 MB
    // of levels 9-10) or 8.5 MB later (past the 8 MB of levels 11-12) must be coded from its
    // literals or from in-window copies only (the tool decodes with no more than the window's
    // bytes behind it).
    if (!fs::exists("/usr/bin/zstd")) GTEST_SKIP() << "the zstd tool is not installed";
    fs::path here = dir / "rows";
    fs::create_directories(here);
    struct { uint32_t gap; int first, last; } cases[] = {{2200000, 5, 10}, {8500000, 11, 12}};
    for (const auto& t : cases) {
        bytes_t block = random_bytes(100000, 7), data = block, text = text_bytes(t.gap - block.size(), 8);
        data.insert(data.end(), text.begin(), text.end());
        data.insert(data.end(), block.begin(), block.end());
        data.insert(data.end(), text.begin(), text.begin() + 300000);
        for (int level = t.first; level <= t.last; level++) {
            coded_t c = encode(compress::zstd_compress, data, level);
            ASSERT_EQ(c.status, compress::ok) << level;
            bytes_t back(data.size());
            int32_t size = static_cast<int32_t>(back.size());
            ASSERT_EQ(compress::zstd_decompress(back.data(), &size, c.data.data(), static_cast<uint32_t>(c.data.size())), 0)
                << level;
            EXPECT_EQ(back, data) << "our decoder at level " << level;
            fs::path file = here / (std::to_string(level) + ".zst");
            write_file(file, c.data);
            auto [decoded, report] = run("zstd -q -d -c " + file.string() + " > " + (here / "out").string());
            ASSERT_EQ(decoded, 0) << "level " << level << ": " << report;
            EXPECT_EQ(read_file(here / "out"), data) << "the tool at level " << level;
        }
    }
}
