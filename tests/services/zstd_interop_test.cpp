// Frames the zstd tool writes, decoded byte for byte: every level, from a file (with the content
// size) and from standard input (without), with and without checksums, several threads, a long
// window, and skippable frames spliced between frames.
#include "services/zstd-decode-internal.h"
#include "zstd-fixture.h"

using namespace zstdtest;

namespace {

const bytes& sample() {
    static const bytes s = corpus_sample(1 << 20);
    return s;
}

struct tool_t {
    temp_dir_t dir;
    tool_t() { write_file(dir / "in", sample()); }
    // The sample compressed with options; from standard input when piped.
    bytes compress(const std::string& options, bool piped) {
        std::string in = dir / "in", out = dir / "out.zst";
        std::string cmd = "zstd -q -f " + options +
                          (piped ? " -c < " + in + " > " + out : " " + in + " -o " + out);
        EXPECT_TRUE(shell(cmd)) << cmd;
        return read_file(out);
    }
};

}  // namespace

class ZstdInterop : public ::testing::TestWithParam<const char*> {};

TEST_P(ZstdInterop, DecodesTheToolsFrames) {
    tool_t tool;
    for (bool piped : {false, true}) {
        bytes frame = tool.compress(GetParam(), piped);
        result_t r = decompress(frame);
        ASSERT_EQ(r.status, 0) << GetParam() << (piped ? " piped" : "");
        EXPECT_TRUE(r.out == sample()) << GetParam() << (piped ? " piped" : "");
        r = decompress_growing(frame);
        ASSERT_EQ(r.status, 0) << GetParam() << (piped ? " piped, growing" : " growing");
        EXPECT_TRUE(r.out == sample()) << GetParam() << (piped ? " piped, growing" : " growing");
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ZstdInterop,
                         ::testing::Values("-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8", "-9",
                                           "-10", "-11", "-12", "-13", "-14", "-15", "-16", "-17",
                                           "-18", "-19", "--ultra -22", "--no-check -3",
                                           "--no-check -19", "-T4 -19", "--long=27 -3",
                                           "--fast=4"));

// The sequence loop's plain bit reader, which the processor's BMI2 otherwise leaves unused.
TEST(ZstdInteropPlainReader, DecodesTheToolsFrames) {
    tool_t tool;
    bool saved = zstd_decode::bmi2_reader;
    zstd_decode::bmi2_reader = false;
    for (const char* options : {"-1", "-3", "-19", "--long=27 -3"}) {
        bytes frame = tool.compress(options, true);
        result_t r = decompress(frame);
        EXPECT_EQ(r.status, 0) << options;
        EXPECT_TRUE(r.out == sample()) << options;
    }
    zstd_decode::bmi2_reader = saved;
}

// Literals from alphabets of 2 to 256 symbols, skewed, so that the Huffman tables take every
// size the tool writes (the four-stream loop is made once per size, with as many codes a refill
// as the size allows); both bit readers, decoded exactly and grown.
TEST(ZstdInteropAlphabets, EveryHuffmanTableSize) {
    temp_dir_t dir;
    bool saved = zstd_decode::bmi2_reader;
    for (uint32_t symbols : {2u, 3u, 5u, 9u, 12u, 17u, 24u, 33u, 48u, 65u, 96u, 129u, 180u, 256u}) {
        bytes data(150000);
        uint32_t seed = symbols;
        for (uint8_t& b : data) {
            seed = seed * 1103515245u + 12345u;
            uint32_t r = (seed >> 8) % (symbols * symbols);
            b = static_cast<uint8_t>(symbols - 1 - static_cast<uint32_t>(__builtin_sqrt(r)));
        }
        write_file(dir / "in", data);
        std::string cmd = "zstd -q -f -3 " + (dir / "in") + " -o " + (dir / "out.zst");
        ASSERT_TRUE(shell(cmd)) << cmd;
        bytes frame = read_file(dir / "out.zst");
        for (bool bmi2 : {saved, false}) {
            zstd_decode::bmi2_reader = bmi2;
            result_t r = decompress(frame);
            EXPECT_EQ(r.status, 0) << symbols << " symbols";
            EXPECT_TRUE(r.out == data) << symbols << " symbols";
            EXPECT_TRUE(decompress_growing(frame).out == data) << symbols << " symbols";
        }
    }
    zstd_decode::bmi2_reader = saved;
}

TEST(ZstdInteropSplice, SkippableFramesBetweenFrames) {
    tool_t tool;
    bytes a = tool.compress("-3", false), b = tool.compress("-19 --no-check", true);
    bytes in = hex("502A4D1800000000");  // empty skippable frame
    in.insert(in.end(), a.begin(), a.end());
    bytes skip = hex("5F2A4D1864000000");  // 100 bytes of anything
    skip.resize(skip.size() + 100, 0xAB);
    in.insert(in.end(), skip.begin(), skip.end());
    in.insert(in.end(), b.begin(), b.end());
    in.insert(in.end(), skip.begin(), skip.end());
    result_t r = decompress(in);
    ASSERT_EQ(r.status, 0);
    bytes twice = sample();
    twice.insert(twice.end(), sample().begin(), sample().end());
    EXPECT_TRUE(r.out == twice);
    EXPECT_TRUE(decompress_growing(in).out == twice);
    int32_t length = 0;
    uint8_t* out = compress::zstd_decompress_alloc(in.data(), in.size(), &length);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(bytes(out, out + length) == twice);
    compress::zstd_free(out);
}
