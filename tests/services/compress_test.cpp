/*
 * Tests the deflate, zlib and gzip coders through fixed byte strings, round trips and hand-built
 * streams. Encoded data goes back through the decoders, while the corrupt streams are written bit
 * by bit with stream_t so that each breaks a chosen rule of the format. The size argument is the
 * capacity on entry and the needed or written size on return, so the tests that call a coder
 * directly set it again before each call. Filler bytes of 0xEE past the capacity show whether a
 * coder wrote too far.
 */
#include <gtest/gtest.h>

#include "services/compress.h"
#include "tests/services/compress-fixture.h"

using namespace compress_fixture;
using compress::status;

namespace {

// Reads two digits per byte and stops at the end of the string, so "" gives an empty vector and a
// single leftover digit is dropped.
bytes_t hex(const char* h) {
    bytes_t v;
    for (; h[0] && h[1]; h += 2) v.push_back(static_cast<uint8_t>(std::stoi(std::string(h, 2), nullptr, 16)));
    return v;
}

// Measures and then decodes through the fixture. A status of too_small left after the second call
// counts as ok here, so callers see either ok or the error; out receives whatever bytes were
// decoded.
int32_t inflate_status(const bytes_t& in, bytes_t* out = nullptr) {
    coded_t r = decode(compress::inflate, in);
    if (out) *out = r.data;
    return r.status == status::too_small ? status::ok : r.status;
}

}  // namespace

TEST(Deflate, KnownStreams) {
    // Bits are taken from the low end: final bit 1, block type 1 (fixed codes) in two bits, then
    // the 7 zero bits of end-of-block. That is 10 bits, hence two bytes.
    EXPECT_EQ(encode(compress::deflate, {}).data, hex("0300"));
    EXPECT_EQ(encode(compress::deflate, of("hello")).data, hex("CB48CDC9C90700"));
    // One literal 'a' and one match of length 99 at distance 1: 3 + 8 + 7 + 4 + 5 + 7 = 34 bits,
    // padded to 5 bytes.
    EXPECT_EQ(encode(compress::deflate, bytes_t(100, 'a'), 6).data, hex("4BA4030000"));
    // The zlib form adds two header bytes and a big-endian Adler-32, which is 1 for empty data.
    EXPECT_EQ(encode(compress::zlib_compress, {}).data, hex("7801030000000001"));
    EXPECT_EQ(encode(compress::zlib_compress, of("hello")).data, hex("7801CB48CDC9C90700062C0215"));
    // A 10-byte header, the 2-byte stream, then CRC-32 and length, both little-endian: 20 bytes.
    EXPECT_EQ(encode(compress::gzip_compress, {}).data, hex("1F8B080000000000040403000000000000000000"));
    EXPECT_EQ(encode(compress::gzip_compress, of("hello"), 9).data,
              hex("1F8B0800000000000204CB48CDC9C9070086A6103605000000"));
    // The second zlib byte holds the level class in its top two bits (0 to 3 here) and check bits
    // that make the header a multiple of 31, as in 0x789C = 31 * 996. The default level is marked
    // like level 1.
    const std::pair<int, uint8_t> flg[] = {{-1, 0x01}, {1, 0x01}, {3, 0x5E}, {6, 0x9C}, {9, 0xDA}};
    for (auto [level, byte] : flg) EXPECT_EQ(encode(compress::zlib_compress, of("hello"), level).data[1], byte);
    // Byte 8 is the gzip header's extra-flags byte: 0 at level 6, while the streams above show 4
    // for the default level and 2 for level 9.
    EXPECT_EQ(encode(compress::gzip_compress, of("hello"), 6).data[8], 0);
}

TEST(Deflate, EveryLevelRoundTripsAndLevelsOutsideTheRangeAreDefaults) {
    bytes_t in = text_bytes(70000, 1);
    bytes_t code = code_bytes(50000);
    in.insert(in.end(), code.begin(), code.end());
    size_t sizes[10] = {};
    for (int level = 1; level <= 9; level++) {
        coded_t c = encode(compress::deflate, in, level);
        ASSERT_EQ(c.status, status::ok);
        EXPECT_EQ(decode(compress::inflate, c.data).data, in) << level;
        sizes[level] = c.data.size();
    }
    // Only the ends and the middle are compared; neighbouring levels are not required to shrink
    // the data step by step.
    EXPECT_LT(sizes[9], sizes[1]);
    EXPECT_LT(sizes[6], sizes[1]);
    bytes_t six = encode(compress::deflate, in, 6).data;
    // Levels 0 and -1 must give the same stream as level 6, but a level above 9 acts as 9, not as
    // the default.
    EXPECT_EQ(encode(compress::deflate, in, 0).data, six);
    EXPECT_EQ(encode(compress::deflate, in, -1).data, six);
    EXPECT_EQ(encode(compress::deflate, in, 12).data, encode(compress::deflate, in, 9).data);
}

TEST(Deflate, MeasuringAndShortBuffers) {
    bytes_t in = text_bytes(40000, 2);
    for (auto f : {compress::deflate, compress::zlib_compress, compress::gzip_compress}) {
        bytes_t full = encode(f, in).data;
        int32_t size = 0;
        bytes_t probe(1, 0xEE);
        // Capacity 0 measures the deflate stream; the framed encoders need room for their framing.
        int32_t st = f(f == compress::deflate ? nullptr : probe.data(), &size, in.data(), in.size(), -1);
        if (f == compress::deflate) {
            EXPECT_EQ(st, status::too_small);
            EXPECT_EQ(size, static_cast<int32_t>(full.size()));
        } else {
            // With no room for the header and trailer, the framed encoders report an error instead
            // of a size.
            EXPECT_EQ(st, status::invalid_data);
        }
        // Half the room: status 1, the exact size, and nothing written past the capacity.
        bytes_t half(full.size() + 16, 0xEE);
        size = static_cast<int32_t>(full.size() / 2);
        EXPECT_EQ(f(half.data(), &size, in.data(), in.size(), -1), status::too_small);
        EXPECT_EQ(size, static_cast<int32_t>(full.size()));
        // The part that fits must equal the start of the full stream, so a short buffer still
        // holds a usable prefix.
        EXPECT_TRUE(std::equal(full.begin(), full.begin() + static_cast<long>(full.size() / 2), half.begin()));
        for (size_t i = full.size() / 2; i < half.size(); i++) ASSERT_EQ(half[i], 0xEE) << i;
        // One byte short of the trailer: still status 1.
        bytes_t tight(full.size());
        size = static_cast<int32_t>(full.size() - 1);
        EXPECT_EQ(f(tight.data(), &size, in.data(), in.size(), -1), status::too_small);
        // The call above may have changed size, so the capacity has to be set again.
        size = static_cast<int32_t>(full.size());
        EXPECT_EQ(f(tight.data(), &size, in.data(), in.size(), -1), status::ok);
        EXPECT_EQ(tight, full);
    }
}

TEST(Deflate, RandomDataIsStoredWithFiveBytesPerBlock) {
    for (size_t n : {size_t{1}, size_t{16384}, size_t{100000}, size_t{1} << 20}) {
        bytes_t in = random_bytes(n, 9);
        coded_t c = encode(compress::deflate, in);
        ASSERT_EQ(c.status, status::ok);
        // Stored blocks cost 5 bytes for each started 16384 bytes, plus 5 for the end. For n =
        // 100000 that is 7 blocks, so at most 100040 bytes.
        EXPECT_LE(c.data.size(), n + 5 * ((n + 16383) / 16384) + 5) << n;
        EXPECT_EQ(decode(compress::inflate, c.data).data, in);
    }
}

TEST(Deflate, MatchesThatReachTheEndOfTheInput) {
    // Repeats ending exactly at the end, with pending matches as long as the look-ahead.
    for (size_t n : {size_t{3}, size_t{4}, size_t{5}, size_t{258}, size_t{259}, size_t{260}, size_t{517}}) {
        for (int level : {1, 6, 9}) {
            bytes_t in(n, 'x');
            in[0] = 'y';
            // Sizes 3 and 4 keep a single run of 'x'. At 517 the second 'y' is at index 258, so
            // indexes 258 to 515 repeat the first 258 bytes, the longest match deflate allows, and
            // one byte is left over.
            if (n > 4) in[n / 2] = 'y';
            coded_t c = encode(compress::deflate, in, level);
            EXPECT_EQ(decode(compress::inflate, c.data).data, in) << n << " " << level;
        }
    }
}

TEST(Inflate, StatusesOfThePart) {
    bytes_t out;
    EXPECT_EQ(inflate_status(hex("0300"), &out), status::ok);
    EXPECT_TRUE(out.empty());
    // A final stored block: LEN 1, its complement FFFE, both low byte first, then the byte itself.
    EXPECT_EQ(inflate_status(hex("010100FEFF61"), &out), status::ok);
    EXPECT_EQ(out, of("a"));
    // LEN promises 5 bytes but one follows; the next case ends inside LEN itself.
    EXPECT_EQ(inflate_status(hex("010500FAFF61")), status::stored_cut);
    EXPECT_EQ(inflate_status(hex("0105")), status::stored_cut);
    // The low three bits are all set: a final block of type 3, which deflate reserves.
    EXPECT_EQ(inflate_status(hex("07")), status::bad_block_type);
    // A literal, then a match at distance 2.
    stream_t far;
    // Writing 3 in three bits sets the final bit and type 1. Symbol 257 is a match of length 3 and
    // distance symbol 1 means distance 2, but only one byte has been produced, so the copy would
    // start before the output.
    far.bits(3, 3).fixed_lit('a').fixed_lit(257).fixed_dist(1).fixed_lit(256);
    EXPECT_EQ(inflate_status(far.bytes), status::bad_distance);
}

TEST(Inflate, MendedEndsAndLengthsAreInvalidData) {
    // Cut inside a Huffman block, before any final block, and an empty input.
    EXPECT_EQ(inflate_status(hex("CB48CDC9")), status::invalid_data);
    // "hello" takes 3 + 40 + 7 = 50 bits. These 6 bytes hold 48, so the end-of-block code lacks
    // its last two bits.
    EXPECT_EQ(inflate_status(hex("CB48CDC9C907")), status::invalid_data);
    // An empty stored block without the final bit; the input ends where another block has to
    // start.
    EXPECT_EQ(inflate_status(hex("000000FFFF")), status::invalid_data);
    EXPECT_EQ(inflate_status({}), status::invalid_data);
    // NLEN that is not the complement of LEN.
    EXPECT_EQ(inflate_status(hex("010100000061")), status::invalid_data);
    // A whole stream followed by other bytes decodes; the bytes after are not looked at.
    bytes_t out;
    EXPECT_EQ(inflate_status(hex("CB48CDC9C90700FFFF"), &out), status::ok);
    EXPECT_EQ(out, of("hello"));
}

TEST(Inflate, CorruptCodesAreInvalidData) {
    // Length symbol 286 and distance symbol 30 of the fixed code.
    stream_t s286, d30;
    // The fixed code assigns bit patterns to symbols 286 and 30, but deflate gives them no length
    // or distance, so they can be read and must then be refused.
    s286.bits(3, 3).fixed_lit('a').fixed_lit(286).fixed_dist(0).fixed_lit(256);
    d30.bits(3, 3).fixed_lit('a').fixed_lit(257).fixed_dist(30).fixed_lit(256);
    EXPECT_EQ(inflate_status(s286.bytes), status::invalid_data);
    EXPECT_EQ(inflate_status(d30.bytes), status::invalid_data);

    // Dynamic headers with a complete code-length code: 0-12 take 4 bits, 13-18 take 5.
    auto header = [](stream_t& s, int hlit, int hdist) {
        // Final bit plus type 2 (dynamic), then the counts, each stored less its minimum. Sending
        // all 19 code-length lengths keeps the loop below simple. The code is complete: 13/16 +
        // 6/32 = 1.
        s.bits(1 | 4, 3).bits(hlit - 257, 5).bits(hdist - 1, 5).bits(19 - 4, 4);
        // Deflate sends the code-length lengths in this fixed order, not by symbol.
        const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        for (int sym : order) s.bits(sym <= 12 ? 4 : 5, 3);
    };
    auto clen = [](stream_t& s, int sym) -> stream_t& {
        // Canonical codes: the 4-bit ones run from 0 to 12, so the 5-bit ones start at 13 * 2 =
        // 26, and symbol 18 gets 31.
        return sym <= 12 ? s.code(sym, 4) : s.code(26 + (sym - 13), 5);
    };
    stream_t too_many, first16, past_end;
    // The 5-bit field can say 287 literal and length codes, but deflate allows 286 at most.
    too_many.bits(1 | 4, 3).bits(287 - 257, 5).bits(0, 5).bits(0, 4);
    EXPECT_EQ(inflate_status(too_many.bytes), status::invalid_data);
    header(first16, 257, 1);
    // Symbol 16 repeats the previous length, and as the first symbol it has none to repeat.
    clen(first16, 16).bits(0, 2);
    EXPECT_EQ(inflate_status(first16.bytes), status::invalid_data);
    header(past_end, 257, 1);
    // The header promises 257 + 1 = 258 lengths; 250 are sent here.
    for (int i = 0; i < 250; i++) clen(past_end, 1);
    clen(past_end, 18).bits(0, 7);  // 11 zeros where 8 lengths are left
    EXPECT_EQ(inflate_status(past_end.bytes), status::invalid_data);

    // An over-subscribed literal code: three codes of length 1.
    stream_t over;
    header(over, 257, 1);
    clen(over, 1);
    clen(over, 1);
    for (int i = 2; i < 256; i++) clen(over, 0);
    clen(over, 1);
    // The 258th length belongs to the single distance code; the one before it is end-of-block.
    clen(over, 1);
    EXPECT_EQ(inflate_status(over.bytes), status::invalid_data);

    // An incomplete distance code (one code of one bit) decodes until the data uses the bit
    // pattern that has no code. Literal code: symbol 0 '0', 256 '10', 257 '11'.
    auto incomplete = [&](uint32_t distance_bit) {
        stream_t s;
        // 258 literal and length codes plus one distance code: symbol 0 gets 1 bit, 256 and 257
        // get 2 bits, and the distance code gets 1 bit.
        header(s, 258, 1);
        clen(s, 1);
        for (int i = 1; i < 256; i++) clen(s, 0);
        clen(s, 2);
        clen(s, 2);
        clen(s, 1);
        // Two zero literals, a match of length 3 whose distance is the passed bit, then
        // end-of-block. Bit 0 means distance 1, so the output is 2 + 3 = 5 zeros; bit 1 has no
        // code.
        s.code(0, 1).code(0, 1).code(3, 2).bits(distance_bit, 1).code(2, 2);
        return s.bytes;
    };
    bytes_t out;
    EXPECT_EQ(inflate_status(incomplete(0), &out), status::ok);
    EXPECT_EQ(out, bytes_t(5, 0));
    EXPECT_EQ(inflate_status(incomplete(1)), status::invalid_data);
}

TEST(Inflate, MeasuringAndShortBuffers) {
    bytes_t in = text_bytes(100000, 4);
    bytes_t z = encode(compress::deflate, in).data;
    int32_t size = 0;
    // A null buffer with capacity 0 only measures: the status is too_small and size receives the
    // full length.
    EXPECT_EQ(compress::inflate(nullptr, &size, z.data(), z.size()), status::too_small);
    EXPECT_EQ(size, 100000);
    // Half the buffer: status 1, the full size, the first half of the bytes, nothing past it.
    for (int32_t cap : {50000, 1, 99999, 99990}) {
        bytes_t half(static_cast<size_t>(cap) + 64, 0xEE);
        size = cap;
        EXPECT_EQ(compress::inflate(half.data(), &size, z.data(), z.size()), status::too_small);
        EXPECT_EQ(size, 100000);
        EXPECT_TRUE(std::equal(half.begin(), half.begin() + cap, in.begin())) << cap;
        for (size_t i = static_cast<size_t>(cap); i < half.size(); i++) ASSERT_EQ(half[i], 0xEE) << i;
    }
}

TEST(Zlib, Decoding) {
    bytes_t hello = hex("7801CB48CDC9C90700062C0215");
    int32_t size = 1;
    bytes_t out(1);
    EXPECT_EQ(compress::zlib_decompress(out.data(), &size, hello.data(), hello.size()), status::too_small);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(decode(compress::zlib_decompress, hello).data, of("hello"));
    bytes_t wrong = hello;
    // The last byte belongs to the Adler-32, so the data decodes but the check fails.
    wrong.back() ^= 1;
    EXPECT_EQ(decode(compress::zlib_decompress, wrong).status, status::invalid_data);
    // Empty input, half a header and a cut trailer come first. The other three change only the
    // header of a valid empty stream: 79 names method 9 instead of 8, 21 sets the
    // preset-dictionary bit, and 88 asks for a window over 32 KB. None of those three headers is a
    // multiple of 31 either.
    for (const char* h : {"", "78", "7801030000", "7901030000000001", "7821030000000001", "8801030000000001"})
        EXPECT_EQ(decode(compress::zlib_decompress, hex(h)).status, status::invalid_data) << h;
    // Errors from the deflate data keep their own status instead of becoming invalid_data.
    EXPECT_EQ(decode(compress::zlib_decompress, hex("7801070000000001")).status, status::bad_block_type);
}

TEST(Gzip, MembersDecodeInTurn) {
    bytes_t a = encode(compress::gzip_compress, of("a")).data, b = encode(compress::gzip_compress, of("b")).data;
    bytes_t ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    EXPECT_EQ(decode(compress::gzip_decompress, ab).data, of("ab"));
    bytes_t hello = encode(compress::gzip_compress, of("hello")).data;
    bytes_t empty = encode(compress::gzip_compress, {}).data;
    // The last member's length field is 0 here, so the total size cannot be taken from the final
    // trailer alone.
    bytes_t joined = hello;
    joined.insert(joined.end(), empty.begin(), empty.end());
    EXPECT_EQ(decode(compress::gzip_decompress, joined).data, of("hello"));
    // A short buffer reports the size of all members.
    int32_t size = 1;
    bytes_t one(1);
    EXPECT_EQ(compress::gzip_decompress(one.data(), &size, ab.data(), ab.size()), status::too_small);
    EXPECT_EQ(size, 2);
    // Bytes after the last member that are not a member.
    for (const char* tail : {"00", "1F8B08", "0000000000000000000000000000000000000000"}) {
        bytes_t t = ab, extra = hex(tail);
        t.insert(t.end(), extra.begin(), extra.end());
        EXPECT_EQ(decode(compress::gzip_decompress, t).status, status::invalid_data) << tail;
    }
}

TEST(Gzip, HeaderFieldsAndTrailerChecks) {
    bytes_t body = hex("CB48CDC9C9070086A6103605000000");  // deflate data and trailer of "hello"
    auto member = [&](const char* header) {
        bytes_t m = hex(header);
        m.insert(m.end(), body.begin(), body.end());
        return m;
    };
    // The smallest header: no optional fields, and FF as the system byte, which differs from the
    // encoder's own 04 and is accepted.
    EXPECT_EQ(decode(compress::gzip_decompress, member("1F8B08000000000000FF")).data, of("hello"));
    // FEXTRA, FNAME and FCOMMENT, and FHCRC (the low half of the header's CRC-32: 0xC990)
    EXPECT_EQ(decode(compress::gzip_decompress, member("1F8B081C0000000000FF0200AB6E61006300")).data, of("hello"));
    EXPECT_EQ(decode(compress::gzip_decompress, member("1F8B08020000000000FF90C9")).data, of("hello"));
    // One off in the stored header check fails. The next two set a reserved flag bit and name
    // method 7 instead of 8.
    EXPECT_EQ(decode(compress::gzip_decompress, member("1F8B08020000000000FF91C9")).status, status::invalid_data);
    EXPECT_EQ(decode(compress::gzip_decompress, member("1F8B08200000000000FF")).status, status::invalid_data);
    EXPECT_EQ(decode(compress::gzip_decompress, member("1F8B07000000000000FF")).status, status::invalid_data);
    // Optional fields that reach into the trailer.
    EXPECT_EQ(decode(compress::gzip_decompress, member("1F8B08040000000000FF1000")).status, status::invalid_data);
    EXPECT_EQ(decode(compress::gzip_decompress, hex("1F8B08080000000000FF61616161616161616161")).status,
              status::invalid_data);

    // ISIZE: larger than the data, 2^31 or more, or smaller with the CRC-32 of the shorter data.
    EXPECT_EQ(decode(compress::gzip_decompress, hex("1F8B0800000000000004CB48CDC9C9070086A6103606000000")).status,
              status::invalid_data);
    EXPECT_EQ(decode(compress::gzip_decompress, hex("1F8B0800000000000004CB48CDC9C9070086A6103605000080")).status,
              status::invalid_data);
    // The length field bounds the output: with 2 and the CRC-32 of "he", two bytes come back
    // although the deflate data holds five.
    EXPECT_EQ(decode(compress::gzip_decompress, hex("1F8B0800000000000004CB48CDC9C90700876625D102000000")).data,
              of("he"));
    bytes_t changed = member("1F8B08000000000000FF");
    // The trailer is the last 8 bytes, so this flips a bit in the first byte of the CRC-32.
    changed[changed.size() - 8] ^= 1;
    EXPECT_EQ(decode(compress::gzip_decompress, changed).status, status::invalid_data);
}

TEST(Gzip, OnlyOneWholeValidMemberPassesThroughCompress) {
    bytes_t hello = encode(compress::gzip_compress, of("hello")).data;
    // Input that is already one complete gzip member comes back unchanged instead of being wrapped
    // again.
    EXPECT_EQ(encode(compress::gzip_compress, hello).data, hello);
    // Both start like gzip but hold no whole member, so they are compressed as plain data.
    for (const char* h : {"1F8B0800", "1F8B08000000000000FF"}) {
        bytes_t in = hex(h);
        bytes_t z = encode(compress::gzip_compress, in).data;
        EXPECT_NE(z, in);
        EXPECT_EQ(decode(compress::gzip_decompress, z).data, in);
    }
    bytes_t twice = hello;
    twice.insert(twice.end(), hello.begin(), hello.end());
    bytes_t z = encode(compress::gzip_compress, twice).data;
    // One decode must return the two joined members byte for byte, not "hellohello", which shows
    // that they were wrapped.
    EXPECT_EQ(decode(compress::gzip_decompress, z).data, twice);
    bytes_t damaged = hello;
    // Flips a bit in the top byte of the CRC-32. The member no longer checks out, so it is
    // compressed like other data and decoding returns the damaged bytes.
    damaged[damaged.size() - 5] ^= 0x40;
    EXPECT_EQ(decode(compress::gzip_decompress, encode(compress::gzip_compress, damaged).data).data, damaged);
}
