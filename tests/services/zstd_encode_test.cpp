// The Zstandard encoder: exact frames, the bound, the sections' choices and the FSE counts.
// Round trips through the zstd tool are in zstd_encode_interop_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "services/zstd-decode.h"
#include "services/zstd-encode-entropy.h"
#include "services/zstd-encode.h"
#include "tests/services/compress-fixture.h"

using namespace compress_fixture;

namespace {

bytes_t zstd(const bytes_t& in, int32_t level = -1) {
    coded_t c = encode(compress::zstd_compress, in, level);
    EXPECT_EQ(c.status, compress::ok);
    return c.data;
}

bytes_t hex(const char* s) {
    bytes_t v;
    for (; s[0] && s[1]; s += 2) v.push_back(static_cast<uint8_t>(std::stoi(std::string(s, 2), nullptr, 16)));
    return v;
}

bytes_t prefix(const bytes_t& v, size_t n) { return bytes_t(v.begin(), v.begin() + static_cast<long>(std::min(n, v.size()))); }

// The block types of a frame whose header is `header` bytes long.
std::vector<int> block_types(const bytes_t& frame, size_t header) {
    std::vector<int> types;
    for (size_t at = header; at + 3 <= frame.size();) {
        uint32_t h = frame[at] | frame[at + 1] << 8 | frame[at + 2] << 16;
        int type = h >> 1 & 3;
        types.push_back(type);
        at += 3 + (type == 1 ? 1 : h >> 3);
        if (h & 1) break;
    }
    return types;
}

// The entropy stage's workspace, for the section tests.
struct entropy_fixture_t {
    std::vector<uint64_t> memory;
    zstd_enc::entropy_t* e;
    explicit entropy_fixture_t(uint32_t capacity)
        : memory(zstd_enc::entropy_size(capacity) / 8 + 8), e(zstd_enc::entropy_init(memory.data(), capacity)) {}
};

struct sequences_t {
    std::vector<uint32_t> ll, ml, off;
    bytes_t lits;
    zstd_enc::seq_view_t view() const {
        return {ll.data(), ml.data(), off.data(), static_cast<uint32_t>(ll.size()), lits.data(),
                static_cast<uint32_t>(lits.size())};
    }
};

sequences_t make_sequences(uint32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    sequences_t s;
    for (uint32_t i = 0; i < n; i++) {
        s.ll.push_back(rng() % 40);
        s.ml.push_back(3 + rng() % 200);
        s.off.push_back(4 + rng() % 60000);
        for (uint32_t k = 0; k < s.ll.back(); k++) s.lits.push_back(static_cast<uint8_t>('a' + rng() % 20));
    }
    return s;
}

}  // namespace

TEST(ZstdEncode, ExactFrames) {
    EXPECT_EQ(zstd({}), hex("28B52FFD2000010000"));
    EXPECT_EQ(zstd(of("hello")), hex("28B52FFD200529000068656C6C6F"));  // a raw block
    EXPECT_EQ(zstd(of("a"), 19), hex("28B52FFD20010B000061"));            // an RLE block
    EXPECT_EQ(zstd(bytes_t(100000, 'a')), hex("28B52FFDA0A086010003350C61"));
    EXPECT_EQ(prefix(zstd(bytes_t(300, 'a'), 7), 7), hex("28B52FFD602C00"));
    // Larger than level 1's window of 2^19: not single-segment, window byte, 4-byte size.
    EXPECT_EQ(prefix(zstd(bytes_t(1 << 20, 'a'), 1), 10), hex("28B52FFD804800001000"));
    EXPECT_EQ(zstd(of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN")).size(), 49u);
}

TEST(ZstdEncode, DefaultLevelIsThree) {
    std::string s;
    for (int i = 1; i <= 20000; i++) s += std::to_string(i);
    bytes_t three = zstd(of(s), 3);
    EXPECT_EQ(zstd(of(s), -1), three);
    EXPECT_EQ(zstd(of(s), 0), three);
}

TEST(ZstdEncode, AsksForTheWholeBound) {
    bytes_t in = text_bytes(5000, 1);
    int64_t bound = compress::zstd_compress_bound(in.size());
    EXPECT_EQ(bound, 5000 + 3 + 10);
    EXPECT_EQ(compress::zstd_compress_bound(0), 13);
    EXPECT_EQ(compress::zstd_compress_bound(131073), 131073 + 6 + 10);
    bytes_t out(static_cast<size_t>(bound));
    int32_t size = static_cast<int32_t>(bound - 1);
    EXPECT_EQ(compress::zstd_compress(out.data(), &size, in.data(), in.size(), 3), compress::too_small);
    EXPECT_EQ(size, bound);
    size = 0;
    EXPECT_EQ(compress::zstd_compress(nullptr, &size, in.data(), in.size(), 3), compress::too_small);
    EXPECT_EQ(size, bound);
    EXPECT_EQ(compress::zstd_compress(out.data(), &size, in.data(), in.size(), 3), compress::ok);
    EXPECT_LT(size, 2000);
}

TEST(ZstdEncode, BoundBeyondInt32IsInvalid) {
    // Near 2^31 the bound no longer fits 32 bits; the input is never read.
    uint8_t byte = 0;
    for (size_t n : {size_t{0x7FFFFFF0}, size_t{0x80000000}, size_t{0xFFFFFFFF} + 5}) {
        int32_t size = 0;
        EXPECT_GT(compress::zstd_compress_bound(n), INT32_MAX);
        EXPECT_EQ(compress::zstd_compress(nullptr, &size, &byte, n, 3), compress::invalid_data);
    }
}

TEST(ZstdEncode, MatchesEndingAtTheInputEnd) {
    // Exactly sized inputs that end inside a match: the sanitizer build catches any read past them.
    for (int level = 1; level <= 19; level++) {
        for (size_t n : {9u, 16u, 17u, 64u, 1000u, 70000u}) {
            bytes_t in(n);
            for (size_t i = 0; i < n; i++) in[i] = "abcdefgh"[i % 8];
            bytes_t out = zstd(in, level);
            EXPECT_LT(out.size(), n + 20) << level << " " << n;
        }
    }
}

TEST(ZstdEncode, OneOddByteKeepsABlockFromRle) {
    // The one-byte test reads eight bytes a step, then the last eight: the odd byte sits at
    // each end and in the middle of sizes around a word.
    for (size_t n : {2u, 7u, 8u, 9u, 16u, 17u, 1001u, 131072u}) {
        for (size_t at : {size_t{0}, n / 2, n - 1}) {
            bytes_t in(n, 'a');
            in[at] = 'b';
            coded_t back = decode(compress::zstd_decompress, zstd(in, 1));
            EXPECT_EQ(back.data, in) << n << " " << at;
        }
    }
}

TEST(ZstdEncode, FrameDoesNotDependOnEarlierCalls) {
    // A thread keeps its workspace between calls: whatever the last call left in it (another
    // input, another level, a larger or smaller layout) must not change the next frame. The
    // reference frames come from fresh threads, which start with no workspace.
    bytes_t in = text_bytes(300000, 7);
    bytes_t code = code_bytes(150000);
    in.insert(in.end(), code.begin(), code.end());
    bytes_t other = random_bytes(200000, 3);
    bytes_t text = text_bytes(400000, 9);
    other.insert(other.end(), text.begin(), text.end());
    const int levels[] = {1, 2, 3, 5, 9, 12, 16, 19};
    std::vector<bytes_t> fresh;
    for (int level : levels) std::thread([&] { fresh.push_back(zstd(in, level)); }).join();
    std::thread([&] {
        for (size_t i = 0; i < std::size(levels); i++) {
            for (int dirty : {levels[i], 9, 12, 1}) zstd(other, dirty);
            EXPECT_EQ(zstd(in, levels[i]), fresh[i]) << "level " << levels[i];
        }
    }).join();
}

TEST(ZstdEncode, SequenceCount) {
    entropy_fixture_t f(1000);
    bytes_t out(100000);
    for (auto [n, expect] : {std::pair{127u, bytes_t{127}}, {128u, bytes_t{0x80, 0x80}},
                             {0u, bytes_t{0}}}) {
        sequences_t s = make_sequences(n, n);
        size_t size = zstd_enc::write_sequences(*f.e, out.data(), out.size(), s.view());
        ASSERT_GT(size, 0u);
        EXPECT_EQ(prefix(out, expect.size()), expect) << n;
    }
    sequences_t s = make_sequences(900, 3);
    EXPECT_EQ(zstd_enc::write_sequences(*f.e, out.data(), 40, s.view()), 0u);  // does not fit
}

TEST(ZstdEncode, SharedLiteralLengthCodeIsRle) {
    entropy_fixture_t f(1000);
    sequences_t s = make_sequences(200, 7);
    std::fill(s.ll.begin(), s.ll.end(), 18u);  // code 17 (18 and 19)
    s.ll[5] = 19;
    bytes_t out(100000);
    ASSERT_GT(zstd_enc::write_sequences(*f.e, out.data(), out.size(), s.view()), 0u);
    EXPECT_EQ(out[2] >> 6, 1);  // after the 2-byte count: literal lengths in RLE mode
    EXPECT_EQ(out[3], 17);
    EXPECT_EQ(out[2] >> 2 & 3, 2);  // match lengths vary: a table of their own
}

TEST(ZstdEncode, EqualLiterals) {
    entropy_fixture_t f(10);
    bytes_t out(1000);
    bytes_t lits(64, 'x');
    ASSERT_EQ(zstd_enc::write_literals(*f.e, out.data(), out.size(), lits.data(), 64), 3u);
    EXPECT_EQ(prefix(out, 3), (bytes_t{0x05, 0x04, 'x'}));  // RLE: 64 << 4 | 4 | 1 in 2 bytes
    lits.assign(5000, 'x');
    ASSERT_EQ(zstd_enc::write_literals(*f.e, out.data(), out.size(), lits.data(), 5000), 4u);
    EXPECT_EQ(out[0] & 15, 12 | 1);  // 3-byte header
    ASSERT_EQ(zstd_enc::write_literals(*f.e, out.data(), out.size(), lits.data(), 63), 65u);
    EXPECT_EQ(out[0] & 3, 0);  // raw
}

TEST(ZstdEncode, HuffmanLiterals) {
    entropy_fixture_t f(10);
    bytes_t out(200000);
    for (uint32_t n : {100u, 300u, 2000u, 20000u, 131072u}) {
        bytes_t lits = text_bytes(n, n);
        size_t size = zstd_enc::write_literals(*f.e, out.data(), out.size(), lits.data(), n);
        EXPECT_EQ(out[0] & 3, 2) << n;  // Huffman-coded, a new table
        EXPECT_LT(size, n * 3 / 4) << n;
        EXPECT_EQ(zstd_enc::write_literals(*f.e, out.data(), size - 1, lits.data(), n) != size, true);
    }
    bytes_t noise = random_bytes(5000, 9);
    zstd_enc::write_literals(*f.e, out.data(), out.size(), noise.data(), 5000);
    EXPECT_EQ(out[0] & 3, 0);  // nothing to gain: raw
}

TEST(ZstdEncode, NormalizedCounts) {
    std::mt19937 rng(5);
    int16_t norm[256];
    for (int round = 0; round < 2000; round++) {
        uint32_t counts[256] = {};
        uint32_t max_symbol = 1 + rng() % (round % 3 == 0 ? 52 : 255), total = 0;
        uint32_t shape = rng() % 4;
        for (uint32_t s = 0; s <= max_symbol; s++) {
            uint32_t c = shape == 0 ? rng() % 3 : shape == 1 ? rng() % 1000 : shape == 2 ? (s == 0 ? 100000 : rng() % 2) : 1;
            counts[s] = c;
            total += c;
        }
        if (!counts[max_symbol]) counts[max_symbol] = 1, total++;
        if (counts[0] == total) counts[1] = 1, total++;
        uint32_t log = zstd_enc::fse_table_log(9, total, max_symbol);
        zstd_enc::fse_normalize(norm, counts, max_symbol, total, log);
        int32_t sum = 0;
        for (uint32_t s = 0; s <= max_symbol; s++) {
            ASSERT_GE(norm[s], 0);
            ASSERT_EQ(norm[s] == 0, counts[s] == 0) << round << " " << s;
            sum += norm[s];
        }
        ASSERT_EQ(sum, 1 << log) << round;
    }
}

TEST(ZstdEncode, TableDescription) {
    // A table of log 5 with a run of zeros, read back by the format's rules bit by bit.
    int16_t norm[7] = {4, 9, 12, 6, 0, 0, 1};
    uint8_t out[16];
    size_t size = zstd_enc::fse_write_description(out, sizeof out, norm, 6, 5);
    ASSERT_GT(size, 0u);
    uint32_t at = 0;
    auto read = [&](uint32_t n) { uint32_t v = 0; for (uint32_t i = 0; i < n; i++, at++) v |= (out[at / 8] >> (at % 8) & 1u) << i; return v; };
    EXPECT_EQ(read(4), 0u);  // log 5
    int32_t remaining = 33, threshold = 32;
    uint32_t nb = 6;
    std::vector<int> got;
    while (remaining > 1) {
        int32_t max = 2 * threshold - 1 - remaining;
        uint32_t low = read(nb - 1);
        int32_t value;
        if (static_cast<int32_t>(low) < max) {
            value = static_cast<int32_t>(low);
        } else {
            value = static_cast<int32_t>(low | read(1) << (nb - 1));
            if (value >= threshold) value -= max;
        }
        got.push_back(value - 1);
        remaining -= value - 1;
        if (value == 1) {
            for (uint32_t r = read(2);; r = read(2)) {
                for (uint32_t k = 0; k < r; k++) got.push_back(0);
                if (r != 3) break;
            }
        }
        while (remaining < threshold) nb--, threshold >>= 1;
    }
    EXPECT_EQ(got, (std::vector<int>{4, 9, 12, 6, 0, 0, 1}));
    EXPECT_EQ(size, (at + 7) / 8);
}

TEST(ZstdEncode, SplitsTextFromNoise) {
    bytes_t in = text_bytes(65536, 11);
    bytes_t noise = random_bytes(65536, 12);
    in.insert(in.end(), noise.begin(), noise.end());
    bytes_t frame = zstd(in, 19);
    ASSERT_EQ(frame[4], 0xA0);  // single segment, 4-byte size
    std::vector<int> types = block_types(frame, 9);
    EXPECT_GT(types.size(), 1u);
    EXPECT_LT(frame.size(), 65536 + 30000u);
    bytes_t back(in.size());
    int32_t size = static_cast<int32_t>(back.size());
    ASSERT_EQ(compress::zstd_decompress(back.data(), &size, frame.data(), static_cast<uint32_t>(frame.size())), 0);
    EXPECT_EQ(back, in);
}
