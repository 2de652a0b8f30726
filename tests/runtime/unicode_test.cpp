/*
 * Checks UTF-8 loading, string conversion and the low-level encoder and decoder against literal
 * byte sequences. The helpers load and load_error both wrap unicode::load_utf8: one returns the
 * code points, the unit width and the bytes left over, the other the code of the raised error. The
 * conversion test goes the opposite way, from string cells back to UTF-8. The last test works on
 * plain byte arrays, where a bad sequence is reported through the decoded value instead of an
 * error.
 */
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

// Holds a copy of the text, so the checks do not depend on the loaded buffer staying alive or in
// place.
struct loaded {
    std::u32string text;
    uint32_t unit;
    uint32_t unconsumed;
};

loaded load(const bytes& b, bool crlf = false) {
    // Starts at 99 so that a load that never writes the count is not mistaken for one that left 0
    // bytes.
    uint32_t rest = 99;
    alloc::node_t n = unicode::load_utf8(b.data(), static_cast<uint32_t>(b.size()), 0, &rest, crlf);
    return {texttest::code_points(n), alloc::buffer_of(n)->unit(), rest};
}

uint32_t load_error(const bytes& b) {
    return texttest::raised_code([&] { unicode::load_utf8(b.data(), static_cast<uint32_t>(b.size()), 0, nullptr, false); });
}

TEST_F(Unicode, LoadsUtf8) {
    // EF BB BF is dropped as a byte order mark only at the very start; after the h the same bytes
    // are kept as U+FEFF.
    EXPECT_EQ(load({0xEF, 0xBB, 0xBF}).text, U"");
    EXPECT_EQ(load({0x68, 0xEF, 0xBB, 0xBF}).text, U"h\uFEFF");
    // E2 82 opens a three-byte sequence that the input cuts short. With a place given for the
    // count this is no error: the two bytes are reported as unconsumed.
    loaded cut = load({0x41, 0xE2, 0x82});
    EXPECT_EQ(cut.text, U"A");
    EXPECT_EQ(cut.unconsumed, 2u);
    // The unit is the narrowest that holds the largest code point: one byte for U+00E9, two for
    // U+20AC, four for U+1F600.
    loaded latin = load({0x61, 0xC3, 0xA9});
    EXPECT_EQ(latin.text, U"a\u00E9");
    EXPECT_EQ(latin.unit, 1u);
    loaded emoji = load({0x61, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80});
    EXPECT_EQ(emoji.text, U"a\u00E9\U0001F600");
    EXPECT_EQ(emoji.unit, 4u);
    loaded bmp = load({0xC3, 0xA9, 0xE2, 0x82, 0xAC});
    EXPECT_EQ(bmp.text, U"\u00E9\u20AC");
    EXPECT_EQ(bmp.unit, 2u);
    // With the flag set, CR LF and a lone CR each become one LF; without it, both characters stay.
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
    // 3000 + 1 + 3000 + 1 code points. The euro sign at index 3000 shows that the text before it
    // kept its length through the widening.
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
    // Plain ASCII gives 0, which shows that load_error does not report an error for just any
    // input.
    EXPECT_EQ(load_error({0x61, 0x62}), 0u);
}

TEST_F(Unicode, ConvertsStrings) {
    cell_t s = texttest::latin1("a\nb");
    // Two code points in six bytes: U+10000 takes four and U+00E9 two.
    alloc::node_t wide = unicode::load_utf8(reinterpret_cast<const uint8_t*>("\xF0\x90\x80\x80\xC3\xA9"), 6, 0, nullptr, false);
    cell_t w{type::string, 0, wide, 0};
    int32_t n = -1;
    EXPECT_STREQ(unicode::to_utf8(&w, &n), "\xF0\x90\x80\x80\xC3\xA9");
    EXPECT_EQ(n, 6);
    // On the way in, n limits the code points, not the bytes: 1 still yields the four bytes of
    // U+10000. On the way out it holds the byte length, and -1 converts everything.
    n = 1;
    EXPECT_STREQ(unicode::to_utf8(&w, &n), "\xF0\x90\x80\x80");
    n = -1;
    EXPECT_STREQ(unicode::to_utf8_crlf(&s, &n, true), "a\r\nb");
    // w1 counts code points, so 1 skips U+10000 and leaves only the two bytes of U+00E9.
    w.w1 = 1;  // from the head
    uint8_t buf[8];
    // The returned size leaves out the terminator, yet one must be written, since buf starts
    // uninitialised and is then compared as a C string.
    EXPECT_EQ(unicode::to_utf8_buffer(&w, buf, -1, true), 2u);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "\xC3\xA9");
}

TEST_F(Unicode, EncodesAndDecodes) {
    uint8_t b[4];
    EXPECT_EQ(texttest::raised_code([&] { unicode::encode_utf8(0x110000, b); }), err::code_of(err::script_invalid_char));
    EXPECT_EQ(unicode::encode_utf8(0x20AC, b), 3);
    EXPECT_EQ(unicode::utf8_size(0x7FF), 2);
    const uint8_t broken[] = {0xC3, 0x41};
    int32_t cp;
    // C3 needs a continuation byte and 41 is none, so cp becomes -1 and the returned pointer is
    // past both bytes.
    EXPECT_EQ(unicode::fast_decode_utf8_char(broken, broken + 2, &cp), broken + 2);
    EXPECT_EQ(cp, -1);
    // A sequence cut off by the end: no read past it (checked under the sanitizer build).
    std::vector<uint8_t> cut = {0xE2, 0x82};
    EXPECT_EQ(unicode::fast_decode_utf8_char(cut.data(), cut.data() + 2, &cp), cut.data() + 2);
    EXPECT_EQ(cp, -1);
    const uint8_t text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // The ten bytes are sequences of 1, 2, 3 and 4; text + 10 stops before the literal's
    // terminator.
    EXPECT_EQ(unicode::count_utf8_chars(text, text + 10), 4u);
    EXPECT_EQ(unicode::utf8_length_of_lead(0xF0), 4);
    // An ASCII byte leads no sequence, so its length is 0 and not 1.
    EXPECT_EQ(unicode::utf8_length_of_lead(0x41), 0);
    // The automaton agrees with the validating decoder on every two-byte sequence.
    for (int x = 0xC0; x < 0x100; x++)
        for (int y = 0; y < 0x100; y++) {
            uint8_t s[2] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
            unicode::fast_decode_utf8_char(s, s + 2, &cp);
            // C0 and C1 could only begin overlong forms, and no lead from E0 up is complete after
            // two bytes. The mask accepts 80 to BF as the second byte.
            bool valid = x >= 0xC2 && x <= 0xDF && (y & 0xC0) == 0x80;
            EXPECT_EQ(cp >= 0, valid) << x << " " << y;
        }
}

}  // namespace
