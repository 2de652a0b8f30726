// The Zstandard decoder on small frames: frame and block rules, hand-made compressed blocks,
// the statuses of the calling convention, the allocating entry and the 2^31 limit.
#include "services/xxh64.h"
#include "zstd-fixture.h"

using namespace zstdtest;

TEST(Xxh64, PublishedValues) {
    EXPECT_EQ(xxh64::hash("", 0), 0xEF46DB3751D8E999ull);
    EXPECT_EQ(compress::xxh64("hello", 5), 0x889F6DA3u);
}

TEST(Xxh64, PiecesGiveTheWholeDigest) {
    bytes data = words(1000, 3);
    for (size_t n : {0, 1, 31, 32, 33, 63, 64, 100, 1000}) {
        uint64_t whole = xxh64::hash(data.data(), n);
        for (size_t cut = 0; cut <= n; cut += 1 + cut / 7) {
            xxh64::state_t s;
            xxh64::init(s, 0);
            xxh64::update(s, data.data(), cut);
            for (size_t at = cut; at < n; at += 5)
                xxh64::update(s, data.data() + at, std::min<size_t>(5, n - at));
            EXPECT_EQ(xxh64::digest(s), whole) << n << " cut at " << cut;
        }
    }
}

struct frame_case_t {
    const char* what;
    const char* frame;
    int status;
    const char* out;  // hex
};

// Frames by hand. Compressed blocks: raw literals "abcd" and one sequence whose three tables
// are RLE (no state bits), so the bit stream holds only the extra bits after its end mark; a
// block is never larger than a single-segment frame's content size.
const frame_case_t frame_cases[] = {
    {"empty content", "28B52FFD2000010000", 0, ""},
    {"raw block", "28B52FFD200529000068656C6C6F", 0, "68656C6C6F"},
    {"checksum, no size", "28B52FFD045829000068656C6C6FA36D9F88", 0, "68656C6C6F"},
    {"checksum wrong", "28B52FFD045829000068656C6C6FA36D9F89", 2, ""},
    {"skippable first", "502A4D1804000000DEADBEEF28B52FFD200529000068656C6C6F", 0, "68656C6C6F"},
    {"skippable only", "5F2A4D180100000000", 0, ""},
    {"skippable too long", "502A4D1805000000DEADBEEF", 2, ""},
    {"two frames", "28B52FFD200949000061626364656667686928B52FFD200529000068656C6C6F", 0,
     "61626364656667686968656C6C6F"},
    {"dictionary ID 0", "28B52FFD21000529000068656C6C6F", 0, "68656C6C6F"},
    {"dictionary ID 1", "28B52FFD21010529000068656C6C6F", 2, ""},
    {"window exponent 21", "28B52FFD00A829000068656C6C6F", 0, "68656C6C6F"},
    {"window exponent 22", "28B52FFD00B029000068656C6C6F", 2, ""},
    {"reserved descriptor bit", "28B52FFD280529000068656C6C6F", 2, ""},
    {"size over the blocks", "28B52FFD200A490000616263646566676869", 2, ""},
    {"size under the block", "28B52FFD200429000068656C6C6F", 2, ""},
    {"block type 3", "28B52FFD2005070000", 2, ""},
    {"unknown magic", "28B52FFE2000010000", 2, ""},
    {"empty input", "", 2, ""},
    {"cut off", "28B52FFD0458290000686C", 2, ""},
    {"three bytes", "28B52F", 2, ""},
    {"raw literals, no sequences", "28B52FFD00003D00002868656C6C6F00", 0, "68656C6C6F"},
    {"a block over the content size", "28B52FFD20053D00002868656C6C6F00", 2, ""},
    {"a sequence", "28B52FFD200C5D0000206162636401540402050" "7", 0,
     "616263646162636461626364"},
    {"offset beyond the output", "28B52FFD200C5D0000206162636401540403050" "8", 2, ""},
    {"offset code 31", "28B52FFD200C5D000020616263640154041F0507", 2, ""},
    {"repeat offset minus one is 0", "28B52FFD200C5D0000206162636401540001050" "3", 2, ""},
    {"modes reserved bits", "28B52FFD200C5D0000206162636401550402050" "7", 2, ""},
    {"repeat tables in the first block", "28B52FFD200C4500002061626364" "01FC07", 2, ""},
    {"treeless literals first", "28B52FFD00002D000043400001" "00", 2, ""},
    {"count 0 before the end", "28B52FFD0000450000" "2868656C6C6F0000", 2, ""},
};

TEST(ZstdDecode, Frames) {
    for (const frame_case_t& c : frame_cases) {
        for (auto* decode : {decompress, decompress_growing}) {
            const char* how = decode == decompress ? " (measured)" : " (growing)";
            result_t r = decode(hex(c.frame));
            EXPECT_EQ(r.status, c.status) << c.what << how;
            if (c.status == 0) {
                EXPECT_EQ(r.out, hex(c.out)) << c.what << how;
            }
        }
    }
}

TEST(ZstdDecode, RleBlockOf100000Bytes) {
    result_t r = decompress(hex("28B52FFDA0A086010003350C61"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, bytes(100000, 'a'));
    EXPECT_EQ(decompress_growing(hex("28B52FFDA0A086010003350C61")).out, bytes(100000, 'a'));
}

// The sizes the convention reports: needed on status 1, produced otherwise.
TEST(ZstdDecode, BufferSizes) {
    for (const char* frame : {"28B52FFD045829000068656C6C6FA36D9F88",  // no content size
                              "28B52FFD200529000068656C6C6F"}) {   // content size 5
        bytes in = hex(frame);
        uint8_t out[100];
        int32_t size = 0;
        EXPECT_EQ(compress::zstd_decompress(nullptr, &size, in.data(), in.size()), 1);
        EXPECT_EQ(size, 5);
        size = 4;
        EXPECT_EQ(compress::zstd_decompress(out, &size, in.data(), in.size()), 1) << frame;
        EXPECT_EQ(size, 5);
        size = 5;
        EXPECT_EQ(compress::zstd_decompress(out, &size, in.data(), in.size()), 0);
        EXPECT_EQ(size, 5);
        size = 100;
        EXPECT_EQ(compress::zstd_decompress(out, &size, in.data(), in.size()), 0);
        EXPECT_EQ(size, 5);
        EXPECT_EQ(bytes(out, out + 5), text("hello"));
    }
    bytes empty = hex("28B52FFD2000010000");
    int32_t size = 7;
    EXPECT_EQ(compress::zstd_decompress(nullptr, &size, empty.data(), empty.size()), 0);
    EXPECT_EQ(size, 0);
}

TEST(ZstdDecode, ChecksumIsCheckedOnlyWhenDecoding) {
    bytes in = hex("28B52FFD045829000068656C6C6FA36D9F89");
    int32_t size = 0;
    EXPECT_EQ(compress::zstd_decompress(nullptr, &size, in.data(), in.size()), 1);
    EXPECT_EQ(size, 5);
    uint8_t out[5];
    EXPECT_EQ(compress::zstd_decompress(out, &size, in.data(), in.size()), 2);
}

// A header's size is trusted while measuring unless it is implausible for the input: then
// every frame is decoded to count it.
TEST(ZstdDecode, HeaderSizesWhileMeasuring) {
    // "hello" in a compressed block under a header claiming 100 bytes: trusted, found out when
    // decoding.
    bytes claims100 = hex("28B52FFD20643D00002868656C6C6F00");
    int32_t size = 0;
    EXPECT_EQ(compress::zstd_decompress(nullptr, &size, claims100.data(), claims100.size()), 1);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(decompress(claims100).status, 2);
    // 2000 bytes is over 32 times the input: counted, and refused while measuring.
    bytes claims2000 = hex("28B52FFD60D0063D00002868656C6C6F00");
    EXPECT_EQ(compress::zstd_decompress(nullptr, &size, claims2000.data(), claims2000.size()), 2);
}

TEST(ZstdDecode, AllocatingEntry) {
    int32_t length = 99;
    bytes empty = hex("28B52FFD2000010000");
    EXPECT_EQ(compress::zstd_decompress_alloc(empty.data(), empty.size(), &length), nullptr);
    EXPECT_EQ(length, 0);
    bytes bad = hex("28B52FFD045829000068656C6C6FA36D9F89");
    EXPECT_EQ(compress::zstd_decompress_alloc(bad.data(), bad.size(), &length), nullptr);
    bytes rle = hex("28B52FFDA0A086010003350C61");
    uint8_t* out = compress::zstd_decompress_alloc(rle.data(), rle.size(), &length);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(length, 100000);
    EXPECT_EQ(bytes(out, out + length), bytes(100000, 'a'));
    compress::zstd_free(out);
    out = compress::zstd_decompress_alloc(rle.data(), rle.size(), nullptr);
    ASSERT_NE(out, nullptr);
    compress::zstd_free(out);
}

namespace {

// A frame of RLE blocks of 128 KB (the window is 128 KB), the last one last_size bytes; with
// content_size it goes in a 4-byte field.
bytes rle_frame(uint32_t blocks, uint32_t last_size, int64_t content_size = -1) {
    bytes f = hex(content_size < 0 ? "28B52FFD0038" : "28B52FFD8038");
    for (int i = 0; i < 4 && content_size >= 0; i++) f.push_back(uint8_t(content_size >> (8 * i)));
    for (uint32_t b = 0; b < blocks; b++) {
        bool last = b + 1 == blocks;
        uint32_t v = (last ? last_size : 131072) << 3 | 1 << 1 | (last ? 1 : 0);
        f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 'x'});
    }
    return f;
}

int32_t measure(const bytes& in, int& status) {
    int32_t size = 0;
    status = compress::zstd_decompress(nullptr, &size, in.data(), in.size());
    return size;
}

}  // namespace

// Counts are signed 32-bit: whatever decodes past 2^31 - 1 bytes is refused, never wrapped.
TEST(ZstdDecode, NothingDecodesPast2GB) {
    int status;
    int32_t size = measure(rle_frame(16384, 131071), status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(size, 0x7FFFFFFF);
    measure(rle_frame(16384, 131072), status);
    EXPECT_EQ(status, 2);
    // Two frames of 1 GB each, sizes in their headers, then a frame without.
    bytes gb = rle_frame(8192, 131072, 0x40000000);
    bytes two = gb;
    two.insert(two.end(), gb.begin(), gb.end() - 4);
    two.push_back(uint8_t(131071 << 3 | 3)), two.push_back(uint8_t(131071 >> 5)),
        two.push_back(uint8_t(131071 >> 13)), two.push_back('x');
    measure(two, status);
    EXPECT_EQ(status, 2);  // the second header claims 1 GB, the second frame holds 1 GB - 1
    bytes three = gb;
    bytes more = rle_frame(8192, 131071);
    three.insert(three.end(), more.begin(), more.end());
    three.insert(three.end(), {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x01, 0x01, 0x00, 0x00, 'y'});
    size = measure(three, status);
    EXPECT_EQ(status, 2);  // 1 GB + (1 GB - 1) + 1 byte
    bytes header = rle_frame(1, 0, 0x80000000);
    measure(header, status);
    EXPECT_EQ(status, 2);  // a 4-byte content size of 2^31
}
