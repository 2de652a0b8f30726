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
        {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xaa", false, "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xaa"},  // their neighbours stay
    };
    for (const auto& r : rows) EXPECT_EQ(display::escape_utf8(r.text, r.line_breaks), r.shown) << r.text;
    EXPECT_EQ(display::escape_utf8(std::string_view("a\0b", 3), false), "a^@b");
}

TEST(DisplayText, EscapeOfOneCodePoint) {
    char out[8];
    EXPECT_EQ(display::escape_of('a', false, out), 0);
    EXPECT_EQ(display::escape_of(0x9B, false, out), 5);
    EXPECT_EQ(std::string(out, 5), "^(9B)");
    EXPECT_EQ(display::escape_of(0xDC80, false, out), 7);
    EXPECT_EQ(std::string(out, 7), "^(DC80)");
    EXPECT_EQ(display::escape_of('\n', true, out), 0);
    EXPECT_EQ(display::escape_of('\n', false, out), 2);
    std::string s;
    display::append(s, 0x1F600, false);
    EXPECT_EQ(s, "\xf0\x9f\x98\x80");
}

}  // namespace
