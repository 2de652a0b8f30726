#include "runtime/unicode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/raise.h"
#include "text-fixture.h"

namespace {

struct Unicode : texttest::Fixture {};

using bytes = std::vector<uint8_t>;

struct loaded {
    std::u32string text;
    uint32_t unit;
    uint32_t unconsumed;
};

loaded load(const bytes& b, bool crlf = false) {
    uint32_t rest = 99;
    alloc::node_t n = unicode::load_utf8(b.data(), static_cast<uint32_t>(b.size()), 0, &rest, crlf);
    return {texttest::code_points(n), alloc::buffer_of(n)->unit(), rest};
}

uint32_t load_error(const bytes& b) {
    return texttest::raised_code([&] { unicode::load_utf8_new(b.data(), static_cast<uint32_t>(b.size())); });
}

TEST_F(Unicode, LoadsUtf8) {
    EXPECT_EQ(load({0xEF, 0xBB, 0xBF}).text, U"");
    EXPECT_EQ(load({0x68, 0xEF, 0xBB, 0xBF}).text, U"h\uFEFF");
    loaded cut = load({0x41, 0xE2, 0x82});
    EXPECT_EQ(cut.text, U"A");
    EXPECT_EQ(cut.unconsumed, 2u);
    loaded latin = load({0x61, 0xC3, 0xA9});
    EXPECT_EQ(latin.text, U"a\u00E9");
    EXPECT_EQ(latin.unit, 1u);
    loaded emoji = load({0x61, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80});
    EXPECT_EQ(emoji.text, U"a\u00E9\U0001F600");
    EXPECT_EQ(emoji.unit, 4u);
    loaded bmp = load({0xC3, 0xA9, 0xE2, 0x82, 0xAC});
    EXPECT_EQ(bmp.text, U"\u00E9\u20AC");
    EXPECT_EQ(bmp.unit, 2u);
    EXPECT_EQ(load({0x61, 0x0D, 0x0A, 0x62, 0x0D, 0x63}, true).text, U"a\nb\nc");
    EXPECT_EQ(load({0x61, 0x0D, 0x0A}).text, U"a\r\n");
    EXPECT_EQ(load({0xEF, 0xBF, 0xBE}).text, U"\uFFFE");  // a valid noncharacter
    EXPECT_EQ(load({0xF4, 0x8F, 0xBF, 0xBF}).text, U"\U0010FFFF");
    // Long input crossing every widening, in one load.
    std::string big(3000, 'x');
    big += "\xE2\x82\xAC";
    big += std::string(3000, 'y');
    big += "\xF0\x9F\x98\x80";
    loaded l = load(bytes(big.begin(), big.end()));
    EXPECT_EQ(l.text.size(), 6002u);
    EXPECT_EQ(l.text[3000], U'\u20AC');
    EXPECT_EQ(l.text.back(), U'\U0001F600');
}

TEST_F(Unicode, RejectsInvalidUtf8) {
    const uint32_t invalid = err::code_of(err::access_invalid_utf8);
    const bytes bad[] = {
        {0xED, 0xB0, 0x80},        // an encoded low surrogate
        {0xED, 0xA0, 0x80},        // an encoded high surrogate
        {0xC0, 0x80},              // overlong NUL
        {0xC0, 0xAF},              // overlong "/"
        {0xE0, 0x80, 0xAF},        // overlong "/" in three bytes
        {0xF0, 0x80, 0x80, 0xAF},  // and in four
        {0xF4, 0x90, 0x80, 0x80},  // above U+10FFFF
        {0x80},                    // a lone continuation byte
        {0xC3, 0x41},              // a broken sequence
        {0xE2, 0x41},              // a broken sequence cut off by the end
        {0xFF},
    };
    for (const bytes& b : bad) EXPECT_EQ(load_error(b), invalid) << std::hex << int(b[0]) << " " << b.size();
    EXPECT_EQ(load_error({0x61, 0x62}), 0u);
}

TEST_F(Unicode, LoadsUtf16le) {
    auto load16 = [](const bytes& b, bool crlf = false) {
        alloc::node_t n = unicode::load_utf16le(b.data(), static_cast<uint32_t>(b.size() / 2), nullptr, crlf);
        return std::make_pair(texttest::code_points(n), alloc::buffer_of(n)->unit());
    };
    auto emoji = load16({0x3D, 0xD8, 0x00, 0xDE});
    EXPECT_EQ(emoji.first, U"\U0001F600");
    EXPECT_EQ(emoji.second, 4u);
    auto latin = load16({0x61, 0x00, 0xE9, 0x00});
    EXPECT_EQ(latin.first, U"a\u00E9");
    EXPECT_EQ(latin.second, 1u);
    EXPECT_EQ(load16({0x61, 0x00, 0x0D, 0x00, 0x0A, 0x00, 0xAC, 0x20}, true).first, U"a\n\u20AC");
    // A high surrogate without its low one raises instead of ending the process.
    const uint32_t invalid = err::code_of(err::access_invalid_utf8);
    for (const bytes& b : {bytes{0x3D, 0xD8, 0x41, 0x00}, bytes{0x41, 0x00, 0x3D, 0xD8}}) {
        EXPECT_EQ(texttest::raised_code([&] { unicode::load_utf16le(b.data(), 2, nullptr, false); }), invalid);
    }
}

TEST_F(Unicode, LoadsCodePage1251) {
    const uint8_t text[] = {0xC0, 0xFF, 0x41, 0x0D, 0x0A, 0x98, 0x0D};
    alloc::node_t n = unicode::load_codepage(text, sizeof text, nullptr, true);
    EXPECT_EQ(texttest::code_points(n), U"\u0410\u044FA\n\u0098\n");
    EXPECT_EQ(alloc::buffer_of(n)->unit(), 2u);
}

TEST_F(Unicode, ConvertsStrings) {
    cell_t s = texttest::latin1("a\nb");
    int32_t n = -1;
    const uint16_t* u = unicode::to_utf16_part(&s, &n, true);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(u), 5), std::u16string(u"a\r\nb\0", 5));
    alloc::node_t wide = unicode::load_utf8_new(reinterpret_cast<const uint8_t*>("\xF0\x90\x80\x80\xC3\xA9"), 6);
    cell_t w{type::string, 0, wide, 0};
    n = -1;
    u = unicode::to_utf16_part(&w, &n, false);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(u[0], 0xD800);
    EXPECT_EQ(u[1], 0xDC00);
    EXPECT_EQ(u[2], 0xE9);
    EXPECT_EQ(u[3], 0);
    n = -1;
    EXPECT_STREQ(unicode::to_utf8(&w, &n), "\xF0\x90\x80\x80\xC3\xA9");
    EXPECT_EQ(n, 6);
    n = 1;
    EXPECT_STREQ(unicode::to_utf8(&w, &n), "\xF0\x90\x80\x80");
    n = -1;
    EXPECT_STREQ(unicode::to_utf8_crlf(&s, &n, true), "a\r\nb");
    w.w1 = 1;  // from the head
    uint8_t buf[8];
    EXPECT_EQ(unicode::to_utf8_buffer(&w, buf, -1, true), 2u);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "\xC3\xA9");
    w.w1 = 0;
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(unicode::to_utf8_buffer_bounded(&w, buf, 5, -1, false), 5u);  // cut inside a character
    EXPECT_EQ(buf[4], 0xC3);
}

TEST_F(Unicode, EncodesAndDecodes) {
    uint8_t b[4];
    EXPECT_EQ(texttest::raised_code([&] { unicode::encode_utf8(0x110000, b); }), err::code_of(err::script_invalid_char));
    EXPECT_EQ(unicode::encode_utf16le(0x110000, b), 0);
    EXPECT_EQ(unicode::encode_utf8(0x20AC, b), 3);
    EXPECT_EQ(unicode::utf8_size(0x7FF), 2);
    const uint8_t broken[] = {0xC3, 0x41};
    int32_t cp;
    EXPECT_EQ(unicode::fast_decode_utf8_char(broken, broken + 2, &cp), broken + 2);
    EXPECT_EQ(cp, -1);
    // A sequence cut off by the end: no read past it (checked under the sanitizer build).
    std::vector<uint8_t> cut = {0xE2, 0x82};
    EXPECT_EQ(unicode::fast_decode_utf8_char(cut.data(), cut.data() + 2, &cp), cut.data() + 2);
    EXPECT_EQ(cp, -1);
    const uint8_t text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(unicode::count_utf8_chars(text, text + 10), 4u);
    EXPECT_EQ(unicode::skip_utf8_chars(text, text + 10, 2), text + 3);
    EXPECT_EQ(unicode::utf8_length_of_lead(0xF0), 4);
    EXPECT_EQ(unicode::utf8_length_of_lead(0x41), 0);
    const uint8_t u16[] = {0x41, 0x00, 0xAC, 0x20};
    EXPECT_EQ(unicode::utf16_unit_needed(u16, 1), 1u);
    EXPECT_EQ(unicode::utf16_unit_needed(u16, 2), 2u);
    // The automaton agrees with the validating decoder on every two-byte sequence.
    for (int x = 0xC0; x < 0x100; x++)
        for (int y = 0; y < 0x100; y++) {
            uint8_t s[2] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
            unicode::fast_decode_utf8_char(s, s + 2, &cp);
            bool valid = x >= 0xC2 && x <= 0xDF && (y & 0xC0) == 0x80;
            EXPECT_EQ(cp >= 0, valid) << x << " " << y;
        }
}

TEST_F(Unicode, WidensInPlace) {
    cell_t s = texttest::latin1("abc");
    alloc::series_buffer_t* b = unicode::widen_1_to_2(alloc::buffer_of(s.w2));
    EXPECT_EQ(b->unit(), 2u);
    EXPECT_EQ(texttest::code_points(s.w2), U"abc");
    b = unicode::widen_2_to_4(b);
    EXPECT_EQ(b->unit(), 4u);
    EXPECT_EQ(texttest::code_points(s.w2), U"abc");
    cell_t t = texttest::latin1(std::string(100, 'z'));
    b = unicode::widen_1_to_4(alloc::buffer_of(t.w2));
    EXPECT_EQ(texttest::code_points(t.w2), std::u32string(100, U'z'));
}

}  // namespace
