#include "runtime/display-text.h"

#include <gtest/gtest.h>

namespace {

struct display_row {
    const char* text;
    bool line_breaks;
    const char* shown;
};

TEST(DisplayText, ControlsShowAsMoldWritesThem) {
    const display_row rows[] = {
        {"plain text, caf\xc3\xa9 \xe4\xb8\xad", false, "plain text, caf\xc3\xa9 \xe4\xb8\xad"},
        {"a\tb", false, "a\tb"},                       // a tab stays
        {"a\nb", true, "a\nb"},                        // a line break where one is meant
        {"a\nb\rc", false, "a^/b^Mc"},
        {"\x1b]0;T\x07", false, "^[]0;T^G"},
        {"\x1c\x1d\x1e\x1f\x7f", false, "^\\^]^(1E)^_^~"},
        {"\xc2\x9b" "31m \xc2\x80\xc2\x9f\xc2\xa0", false, "^(9B)31m ^(80)^(9F)\xc2\xa0"},
        {"caf\xed\xb3\xa9", false, "caf^(DCE9)"},      // a character standing for a raw byte
        {"x\xe9y\xff", false, "x\xe9y\xff"},           // bytes that decode to nothing: as they are
        {"\xe2\x1b", false, "\xe2^["},                 // a cut sequence does not hide what follows
        // the bidirectional formatting characters: a name must read in the order it is
        {"report\xe2\x80\xae" "fdp.sh", false, "report^(202E)fdp.sh"},
        {"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", false,
         "^(061C)^(200E)^(200F)^(202A)^(2066)^(2069)"},
        // the invisible characters: two names that differ by one must not read the same
        {"deploy\xe2\x80\x8b.sh", false, "deploy^(200B).sh"},
        {"\xe2\x80\x8c\xe2\x80\x8d\xe2\x81\xa0\xe2\x81\xa4\xef\xbb\xbf\xc2\xad\xcd\x8f\xe1\xa0\x8e", false,
         "^(200C)^(200D)^(2060)^(2064)^(FEFF)^(AD)^(034F)^(180E)"},
        {"\xe1\x85\x9f\xe1\x85\xa0\xe3\x85\xa4\xe2\x80\xa8\xe2\x80\xa9", true,
         "^(115F)^(1160)^(3164)^(2028)^(2029)"},
        // the tag characters, past U+FFFF: five digits
        {"a\xf3\xa0\x80\x80\xf3\xa0\x80\x81\xf3\xa0\x81\xbf" "b", false, "a^(E0000)^(E0001)^(E007F)b"},
        // their neighbours stay
        {"\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\x9f\xe2\x81\xa5\xe2\x81\xaa\xc2\xac\xc2\xae\xef\xbb\xbe"
         "\xf3\xa0\x82\x80\xf0\x9f\x98\x80",
         false,
         "\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\x9f\xe2\x81\xa5\xe2\x81\xaa\xc2\xac\xc2\xae\xef\xbb\xbe"
         "\xf3\xa0\x82\x80\xf0\x9f\x98\x80"},
    };
    for (const auto& r : rows) EXPECT_EQ(display::escape_utf8(r.text, r.line_breaks), r.shown) << r.text;
    EXPECT_EQ(display::escape_utf8(std::string_view("a\0b", 3), false), "a^@b");
}

TEST(DisplayText, EscapeOfOneCodePoint) {
    char out[display::escape_max];
    EXPECT_EQ(display::escape_of('a', false, out), 0);
    EXPECT_EQ(display::escape_of(0x9B, false, out), 5);
    EXPECT_EQ(std::string(out, 5), "^(9B)");
    EXPECT_EQ(display::escape_of(0xDC80, false, out), 7);
    EXPECT_EQ(std::string(out, 7), "^(DC80)");
    EXPECT_EQ(display::escape_of(0xE0001, false, out), 8);  // the longest the set has
    EXPECT_EQ(std::string(out, 8), "^(E0001)");
    EXPECT_EQ(display::escape_of('\n', true, out), 0);
    EXPECT_EQ(display::escape_of('\n', false, out), 2);
    std::string s;
    display::append(s, 0x1F600, false);
    EXPECT_EQ(s, "\xf0\x9f\x98\x80");
}

}  // namespace
