// Our coders against the format's other implementations on this machine: the gzip tool and
// python3's zlib. Inputs are written to a temporary folder; each peer runs once over all of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/services/compress-fixture.h"

namespace fs = std::filesystem;
using namespace compress_fixture;

namespace {

const char* python = "/usr/bin/python3";

bool have(const char* tool) { return fs::exists(tool); }

void write_file(const fs::path& p, const bytes_t& data) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened reads as an empty vector.
bytes_t read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return bytes_t((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs a shell command; its exit status and output.
std::pair<int, std::string> run(const std::string& command) {
    std::string out;
    // The added redirect applies to the last command of the string, which in each caller is the
    // tool or the xargs that starts it, so error text ends up in the returned output.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, "popen failed"};
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int st = pclose(p);
    // A command ended by a signal has no exit status and gives -1, which the callers' comparison
    // with 0 also rejects.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// Holds one folder of input files that is built once and shared by the tests. Names are stored
// without ".in". The tests write their streams beside the inputs under other endings, so the
// "*.in" and "*.gz" patterns do not pick up another test's files.
class Interop : public ::testing::Test {
  protected:
    static inline fs::path dir;
    static inline std::vector<std::string> names;

    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tul-interop-XXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        dir = mkdtemp(tmpl);
        // Empty and tiny inputs, deflate's longest match (258), and both sides of 16384 and of the
        // 32768-byte window. 13 sizes in 4 kinds make 52 inputs.
        const size_t sizes[] = {0, 1, 2, 3, 258, 16383, 16384, 16385, 32767, 32768, 32769, 65536, 1 << 20};
        for (size_t n : sizes) {
            // The size doubles as the seed, so the random and text inputs are the same on each
            // run.
            const std::pair<const char*, bytes_t> kinds[] = {{"random", random_bytes(n, static_cast<uint32_t>(n))},
                                                             {"zero", bytes_t(n, 0)},
                                                             {"text", text_bytes(n, static_cast<uint32_t>(n))},
                                                             {"code", code_bytes(n)}};
            for (const auto& [kind, data] : kinds) {
                std::string name = std::string(kind) + "-" + std::to_string(n);
                write_file(dir / (name + ".in"), data);
                names.push_back(name);
            }
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
};

TEST_F(Interop, GzipAndPythonZlibReadOurStreams) {
    if (!have("/usr/bin/gzip") || !have(python)) GTEST_SKIP() << "gzip or python3 missing";
    for (const auto& name : names) {
        bytes_t in = read_file(dir / (name + ".in"));
        for (int level = 1; level <= 9; level++) {
            std::string base = (dir / (name + "." + std::to_string(level))).string();
            coded_t d = encode(compress::deflate, in, level), z = encode(compress::zlib_compress, in, level),
                    g = encode(compress::gzip_compress, in, level);
            // The OR is 0 only when all three encoders returned 0.
            ASSERT_EQ(d.status | z.status | g.status, 0) << name;
            write_file(base + ".deflate", d.data);
            write_file(base + ".zlib", z.data);
            write_file(base + ".gz", g.data);
        }
    }
    auto [gz_status, gz_out] = run("cd " + dir.string() + " && /usr/bin/gzip -t *.gz");
    EXPECT_EQ(gz_status, 0) << gz_out;
    // The sign and range of wbits choose the container: -15 is raw deflate, 15 is zlib, and 31 (16
    // + 15) is gzip. f[:-3] drops ".in" to get the base name. Besides equal data, the script wants
    // the stream's end reached (eof) and no bytes after it (unused_data). The shell wraps the
    // script in single quotes, so the Python code may use only double quotes.
    auto [py_status, py_out] = run(std::string(python) + " -c '\n"
        "import glob, os, sys, zlib\n"
        "bad = 0\n"
        "for f in glob.glob(\"" + dir.string() + "/*.in\"):\n"
        "    data = open(f, \"rb\").read()\n"
        "    for level in range(1, 10):\n"
        "        for ext, wbits in ((\"deflate\", -15), (\"zlib\", 15), (\"gz\", 31)):\n"
        "            z = open(\"%s.%d.%s\" % (f[:-3], level, ext), \"rb\").read()\n"
        "            d = zlib.decompressobj(wbits)\n"
        "            if d.decompress(z) + d.flush() != data or not d.eof or d.unused_data:\n"
        "                print(\"bad\", f, level, ext); bad += 1\n"
        "sys.exit(1 if bad else 0)\n'");
    EXPECT_EQ(py_status, 0) << py_out;
}

TEST_F(Interop, WeReadGzipOutput) {
    if (!have("/usr/bin/gzip")) GTEST_SKIP() << "gzip missing";
    // xargs handles four files at a time and puts each name in place of @. $l sits inside single
    // quotes, so the inner shell expands it. A failing gzip ends its loop with 1, which makes
    // xargs itself return nonzero.
    auto [status, out] = run("cd " + dir.string() +
                             " && ls *.in | xargs -P 4 -I@ sh -c 'for l in 1 2 3 4 5 6 7 8 9; do"
                             " /usr/bin/gzip -$l -c @ > @.gzip$l || exit 1; done'");
    ASSERT_EQ(status, 0) << out;
    for (const auto& name : names) {
        bytes_t in = read_file(dir / (name + ".in"));
        for (int level = 1; level <= 9; level++) {
            // Given a file name, gzip stores it in the header, so these members also exercise the
            // skipping of an optional field.
            coded_t r = decode(compress::gzip_decompress, read_file(dir / (name + ".in.gzip" + std::to_string(level))));
            ASSERT_EQ(r.status, 0) << name << " -" << level;
            ASSERT_TRUE(r.data == in) << name << " -" << level;
        }
    }
}

TEST_F(Interop, WeReadPythonZlibOutput) {
    if (!have(python)) GTEST_SKIP() << "python3 missing";
    // Levels 0-9; the filtered, Huffman-only, RLE and fixed strategies; window bits 9-15; and
    // the raw and gzip forms. Each file is named by how it was made.
    auto [status, out] = run(std::string(python) + " -c '\n"
        "import glob, zlib\n"
        "variants = [(l, 0, 15) for l in range(10)] + [(6, s, 15) for s in (1, 2, 3, 4)]\n"
        "variants += [(6, 0, w) for w in range(9, 15)] + [(9, 0, -15), (1, 0, 31), (9, 2, -9)]\n"
        "for f in glob.glob(\"" + dir.string() + "/*.in\"):\n"
        "    data = open(f, \"rb\").read()\n"
        "    for l, s, w in variants:\n"
        "        c = zlib.compressobj(l, zlib.DEFLATED, w, 9, s)\n"
        "        open(\"%s.py_%d_%d_%d\" % (f, l, s, w), \"wb\").write(c.compress(data) + c.flush())\n'");
    ASSERT_EQ(status, 0) << out;
    int checked = 0;
    // The folder also holds the inputs and possibly other tests' streams; names without the marker
    // are skipped.
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string file = entry.path().filename().string();
        size_t at = file.find(".in.py_");
        if (at == std::string::npos) continue;
        int level, strategy, wbits;
        // The marker ".in.py_" is 7 characters long, so the numbers start at at + 7, and at + 3
        // below keeps the name up to ".in". For text-258.in.py_9_0_-15 this reads 9, 0 and -15 and
        // compares with text-258.in.
        ASSERT_EQ(std::sscanf(file.c_str() + at + 7, "%d_%d_%d", &level, &strategy, &wbits), 3) << file;
        decoder_t f = wbits < 0 ? compress::inflate : wbits > 15 ? compress::gzip_decompress : compress::zlib_decompress;
        coded_t r = decode(f, read_file(entry.path()));
        // decode goes on to its second call when measuring gives 1, so a 1 seen here comes from
        // that second call. The comparison below then decides.
        ASSERT_TRUE(r.status == 0 || r.status == 1) << file << " status " << r.status;
        ASSERT_TRUE(r.data == read_file(dir / file.substr(0, at + 3))) << file;
        checked++;
    }
    // Each input has 10 + 4 + 6 + 3 = 23 variants. The count keeps the test from passing when
    // files are absent or the name filter matches nothing.
    EXPECT_EQ(checked, static_cast<int>(names.size()) * 23);
}

}  // namespace
