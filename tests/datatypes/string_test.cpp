// Strings: widening, joining, comparison, and the mold rules.
#include <string>

#include "runtime/collector.h"
#include "series_fixture.h"

using series_test::SeriesTest;
using StringTest = SeriesTest;

namespace {
uint32_t unit(const cell_t* s) { return series::unit_of(s); }
}  // namespace

TEST_F(StringTest, UnitsWidenOnAppendAndOnStoreAtTheirOwnThresholds) {
    cell_t* s = str("");
    string::append_char(s, 0xE9);  // appending 128-255 widens a one-byte buffer
    EXPECT_EQ(unit(s), 2u);
    cell_t* t = str("abc");
    string::poke_char(t, 1, 0xE9);  // storing it keeps one byte
    EXPECT_EQ(unit(t), 1u);
    // text() gives UTF-8, so the one stored byte 0xE9 reads back as C3 A9. The literal is split
    // before "c" because a hex escape swallows the hex digits that follow it, and c is one.
    EXPECT_EQ(text(t), "a\xC3\xA9" "c");
    cell_t* u = str("x");
    string::append_char(u, 0x10000);  // one step to four bytes
    EXPECT_EQ(unit(u), 4u);
    EXPECT_EQ(string::char_at(u, 0), static_cast<uint32_t>('x'));
    EXPECT_EQ(string::char_at(u, 1), 0x10000u);
    // Never narrows.
    string::remove_part(u, 1, 1);
    // The x that is left would fit in one byte, so the unit tells what the buffer was widened for,
    // not what the text needs now.
    EXPECT_EQ(unit(u), 4u);
    EXPECT_EQ(text(u), "x");
}

TEST_F(StringTest, WideningGrowsAFullBufferAndKeepsItsText) {
    cell_t* s = str("");
    std::string expect;
    for (int i = 0; i < 100; i++) {
        string::append_char(s, 'a' + i % 26);
        expect += static_cast<char>('a' + i % 26);
    }
    // U+03B1 is above 0xFF, so the 100 letters already stored must be rewritten as two-byte units:
    // 202 bytes with the new character.
    string::append_char(s, 0x3B1);  // alpha
    expect += "\xCE\xB1";
    EXPECT_EQ(text(s), expect);
    EXPECT_EQ(unit(s), 2u);
}

TEST_F(StringTest, JoiningMixesUnitsAndCopiesItselfSafely) {
    cell_t* wide = str("\xCE\xB1\xCE\xB2");
    cell_t* narrow = str("ab");
    string::concatenate(narrow, wide);
    EXPECT_EQ(unit(narrow), 2u);
    EXPECT_EQ(text(narrow), "ab\xCE\xB1\xCE\xB2");
    cell_t* one = str("xy");
    cell_t* two = str("\xCE\xB1");
    string::concatenate(two, one);  // the source widens without keep
    EXPECT_EQ(unit(one), 2u);
    EXPECT_EQ(text(one), "xy");
    cell_t* self = str("abc");
    // Source and target are the same buffer, so the copy must not chase its own growing tail. Each
    // pass doubles the text: 3 characters become 3 * 2^6 = 192 after six.
    for (int i = 0; i < 6; i++) string::concatenate(self, self);
    EXPECT_EQ(string::total_length(self), 3 * 64);
    EXPECT_EQ(text(self).substr(0, 9), "abcabcabc");
    cell_t* ins = str("ad");
    cell_t* mid = str("bc");
    series::set_index(ins, 1);
    string::concatenate(ins, mid, {.mode = string::join_t::insert});
    // text() reads from the cell's index, so it goes back to the head first; at index 1 the
    // leading a would be missing.
    series::set_index(ins, 0);
    EXPECT_EQ(text(ins), "abcd");
}

TEST_F(StringTest, ComparisonFollowsTheCodes) {
    cell_t* abc = str("abc");
    cell_t* ABC = str("ABC");
    cell_t* ab = str("ab");
    EXPECT_EQ(string::equal_q(abc, ABC, cmp::equal, false), 0);
    EXPECT_EQ(string::equal_q(abc, ABC, cmp::strict_equal, false), 1);
    // For the same pair an ordering code gives a sign, -1 for the shorter ab, while an equality
    // code reports a plain difference as 1.
    EXPECT_EQ(string::equal_q(ab, abc, cmp::lesser, false), -1);
    EXPECT_EQ(string::equal_q(ab, abc, cmp::equal, false), 1);
    EXPECT_EQ(string::equal_q(abc, abc, cmp::same, false), 0);
    cell_t* abc2 = str("abc");
    EXPECT_EQ(string::equal_q(abc, abc2, cmp::same, false), -1);
    cell_t* abcdef = str("abcdef");
    // With the last argument true a match at the start is enough: ABC matches abcdef, an empty
    // pattern matches too, and a pattern longer than the text fails.
    EXPECT_EQ(string::equal_q(abcdef, ABC, cmp::equal, true), 0);
    EXPECT_EQ(string::equal_q(abcdef, str(""), cmp::equal, true), 0);
    EXPECT_EQ(string::equal_q(abcdef, str("abcdefg"), cmp::equal, true), 1);
    cell_t file = *abc;
    file.header = type::file;
    EXPECT_EQ(string::compare(&file, ABC, cmp::equal), 0);
    EXPECT_EQ(string::compare(&file, ABC, cmp::lesser), cmp::incomparable);
}

TEST_F(StringTest, MoldChoosesDelimitersAndEscapes) {
    // A double quote in the text selects braces, and so do three newlines where two do not. Inside
    // braces only unpaired ones get a caret: in "{a}{ the first pair stays and the last brace
    // becomes ^{. In the quoted form a pair of braces is left as it is. The flag is the mold's all
    // option, which also escapes é.
    struct {
        const char* in;
        const char* out;
        bool all;
    } cases[] = {
        {"ab", "\"ab\"", false},
        {"a\"b", "{a\"b}", false},
        {"a\nb\nc", "\"a^/b^/c\"", false},
        {"a\nb\nc\nd", "{a^/b^/c^/d}", false},
        {"^", "\"^^\"", false},
        {"\t", "\"^-\"", false},
        {"\x1E", "\"^(1E)\"", false},
        {"\xC3\xA9", "\"\xC3\xA9\"", false},
        {"\xC3\xA9", "\"^(E9)\"", true},
        {"\x7F", "\"^~\"", false},
        {"\xC2\x85", "\"^(85)\"", false},
        {"{x}", "\"{x}\"", false},
        {"\"{x}", "{\"{x}}", false},
        {"\"{x", "{\"^{x}", false},
        {"\"}", "{\"^}}", false},
        {"\"{a}{", "{\"{a}^{}", false},
    };
    for (auto& c : cases) EXPECT_EQ(molded(str(c.in), c.all), c.out) << c.in;
    // Length selects the delimiter as well: 49 characters still take quotes, 50 take braces.
    std::string s49(49, 'x'), s50(50, 'x');
    EXPECT_EQ(molded(str(s49.c_str())), "\"" + s49 + "\"");
    EXPECT_EQ(molded(str(s50.c_str())), "{" + s50 + "}");
}

TEST_F(StringTest, LoadingAndStrictUtf8) {
    cell_t* s = string::load("h\xC3\xA9llo", 6, 0);
    EXPECT_EQ(text(s), "h\xC3\xA9llo");
    // The length counts 16-bit units, low byte first. D83D and DE00 are a surrogate pair: 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600, so three units load as two characters.
    const uint8_t utf16[] = {'a', 0, 0x3D, 0xD8, 0x00, 0xDE};  // a, U+1F600
    cell_t* w = string::load(utf16, 3, -1);
    EXPECT_EQ(string::total_length(w), 2);
    EXPECT_EQ(string::char_at(w, 1), 0x1F600u);
    // A binary's bytes cut off inside a character (to string! of a binary).
    collector::held_node bytes(alloc::alloc_bytes(4));
    // E2 82 opens a three-byte sequence whose last byte is absent, so the strict loader has to
    // raise an error.
    std::memcpy(alloc::buffer_of(bytes.node)->data(), "ab\xE2\x82", 4);
    alloc::buffer_of(bytes.node)->tail = 4;
    EXPECT_EQ(error_code([&] { string::load_utf8_strict_in(bytes.node, 0, 4); }), err::code_of(err::access_invalid_utf8));
}

TEST_F(StringTest, HexTextAndRepeatFill) {
    EXPECT_STREQ(conv::integer_to_hex(255, false), "000000FF");
    EXPECT_STREQ(conv::integer_to_hex(-1, false), "FFFFFFFF");
    // With true, leading zeros are dropped but two digits are kept as a minimum; 0x10000 gives
    // five, so the count need not be even.
    EXPECT_STREQ(conv::integer_to_hex(0, true), "00");
    EXPECT_STREQ(conv::integer_to_hex(30, true), "1E");
    EXPECT_STREQ(conv::integer_to_hex(0x10000, true), "10000");
    EXPECT_STREQ(conv::byte_to_hex(0xAB), "AB");
    uint8_t buf[16] = {'a', 'b', 'c'};
    // The first 3 bytes are the pattern and 5 is the total number of copies, so the returned end
    // is 3 * 5 = 15 bytes in.
    EXPECT_EQ(util::repeat_fill(buf, 3, 5), buf + 15);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 15), "abcabcabcabcabc");
    // Regions of 3 and 5 bytes trade places with a gap of 2 between them, so the first one lands
    // at 5 + 2 = 7.
    uint8_t r[12] = {'1', '2', '3', 'a', 'b', 'c', 'd', 'e', 0, 0};
    conv::swap_regions(r, 3, r + 3, 5, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r), 5), "abcde");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 7), 3), "123");
    cell_t* s = str("");
    EXPECT_EQ(util::mold_indent(s, 0, 10), 10);
    // Two levels write eight spaces, and the budget left is 10 - 8 = 2.
    EXPECT_EQ(util::mold_indent(s, 2, 10), 2);
    EXPECT_EQ(text(s), "        ");
}

TEST_F(StringTest, FindWithABitsetReadsOnlyTheStoredBytes) {
    // The charset "," (6 bytes stored) in a 16-byte buffer whose bytes past the tail are set, as
    // a dead buffer's bytes left there are: "b" (byte 12) is no member.
    collector::held_node bits(alloc::alloc_bytes(16));
    alloc::series_buffer_t* b = alloc::buffer_of(bits.node);
    ASSERT_GE(b->size, 16);
    std::memset(b->data(), 0xFF, static_cast<size_t>(b->size));
    std::memset(b->data(), 0, 6);
    // Bits count from the high end of the byte: 44 = 5 * 8 + 4, and 0x80 >> 4 = 0x08.
    b->data()[5] = 0x08;  // ',' is 44: byte 5, bit 4
    b->tail = 6;
    cell_t set = cell::series(type::bitset, bits.node);
    auto at = [&](const char* text) {
        cell_t* r = string::find(str(text), &set, {});
        return cell::is(r, type::none) ? -1 : static_cast<int>(r->w1);
    };
    EXPECT_EQ(at("pqrb"), -1);
    EXPECT_EQ(at("pq,b"), 2);
    // Complemented, every character past the stored bytes is a member.
    b->flags |= alloc::flag_complemented;
    EXPECT_EQ(at("b"), 0);
}

TEST_F(StringTest, AnUnsupportedEncodingEndsWithAFailureStatus) {
    // The message goes to standard output; the status must not claim success.
    EXPECT_EXIT(string::load("ab", 2, 1), ::testing::ExitedWithCode(1), "");
}
