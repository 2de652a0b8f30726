#include "tui/text-grid.h"

#include <gtest/gtest.h>

#include "tui/palette.h"

namespace {

gui::text_view_t view(const std::u32string& s) { return {s.data(), 4, uint32_t(s.size())}; }

TEST(TextGrid, Extent) {
    const struct {
        std::u32string text;
        int limit, width, count, lines;
    } rows[] = {
        {U"ab\ncde", 100, 3, 5, 2},
        {U"abcdef", 4, 4, 4, 1},   // stops at the limit
        {U"ab中", 3, 2, 2, 1},     // the wide character would pass it: taken off
        {U"e\u0301x", 100, 2, 3, 1},
        {U"", 10, 0, 0, 1},
    };
    for (const auto& r : rows) {
        gui::extent_t e = gui::text_extent(view(r.text), r.limit);
        EXPECT_EQ(e.width, r.width) << r.limit;
        EXPECT_EQ(e.count, r.count) << r.limit;
        EXPECT_EQ(e.lines, r.lines) << r.limit;
    }
}

// A caret index kept across a change of the text reads nothing past its end, even where the
// buffer goes on (a string shortened in place keeps its old characters beyond its tail).
TEST(TextGrid, ReadsStopAtTheLength) {
    const std::u32string buffer = U"abc";
    gui::text_view_t t{buffer.data(), 4, 2};
    EXPECT_EQ(t.at(1), 'b');
    EXPECT_EQ(t.at(2), 0);
    EXPECT_EQ(t.at(100000), 0);
}

TEST(TextGrid, SizeWrapped) {
    const struct {
        std::u32string text;
        int wrap, width, lines;
    } rows[] = {
        {U"ab\ncde", 0, 3, 2},  {U"中文x", 0, 5, 1},   {U"e\u0301", 0, 1, 1}, {U"", 0, 0, 1},
        {U"abcdef", 4, 4, 2},   {U"abcd\nef", 4, 4, 2}, {U"abc中", 4, 3, 2},  {U"中a", 1, 0, 1},
    };
    for (const auto& r : rows) {
        gui::text_size_t s = gui::text_size_wrapped(view(r.text), r.wrap);
        EXPECT_EQ(s.width, r.width) << r.wrap;
        EXPECT_EQ(s.lines, r.lines) << r.wrap;
    }
    // The three kinds of string buffer read alike.
    const uint8_t latin[] = {'a', 0xE9, '\n', 'b'};
    const uint16_t bmp[] = {0x4E2D, 'a'};
    EXPECT_EQ(gui::text_size_wrapped({latin, 1, 4}, 0).width, 2);
    EXPECT_EQ(gui::text_size_wrapped({bmp, 2, 2}, 0).width, 3);
}

TEST(TextGrid, BoxMetrics) {
    std::u32string t = U"ab\ncde";
    auto at = [&](int n, bool lower, int w = 10) {
        gui::point_t p = gui::caret_to_offset(view(t), n, lower, w);
        return std::make_pair(p.x, p.y);
    };
    EXPECT_EQ(at(2, false), std::make_pair(1, 0));
    EXPECT_EQ(at(2, true), std::make_pair(2, 1));
    EXPECT_EQ(at(5, false), std::make_pair(1, 1));  // 'd'
    EXPECT_EQ(at(0, false), std::make_pair(0, 0));
    t = U"abcdef";
    EXPECT_EQ(at(5, false, 4), std::make_pair(0, 1));  // 'e' wrapped to the second line
    EXPECT_EQ(at(4, true, 4), std::make_pair(4, 1));

    t = U"ab\ncde";
    auto caret = [&](int x, int y, bool to_char = false, int w = 10) {
        return gui::offset_to_caret(view(t), {x, y}, to_char, w);
    };
    EXPECT_EQ(caret(0, 0), 1);
    EXPECT_EQ(caret(1, 0), 2);
    EXPECT_EQ(caret(9, 0), 3);   // past the line's end: before its line feed
    EXPECT_EQ(caret(1, 1), 5);   // 'd'
    EXPECT_EQ(caret(9, 1), 7);   // the end of the text
    EXPECT_EQ(caret(9, 1, true), 6);  // the last character
    EXPECT_EQ(caret(0, 5), 7);
    t = U"abcdef";
    EXPECT_EQ(caret(1, 1, false, 4), 6);  // 'f' on the wrapped line
    EXPECT_EQ(caret(9, 0, false, 4), 5);  // the first line ends at the box
}

// A 10 x 3 screen, cleared, to draw into.
struct grid : ::testing::Test {
    gui::screen_t s;
    void SetUp() override { s.resize_and_clear(10, 3); }
    std::u32string row(int y) {
        std::u32string r;
        for (int x = 0; x < s.width; ++x) {
            const gui::ui_cell_t& c = s.row(y)[x];
            r += c.style & gui::style_wide_tail ? U'|' : c.ch == 0 ? U'.' : (c.ch & gui::mark_flag) ? U'+' : char32_t(c.ch);
        }
        return r;
    }
    void draw(const std::u32string& t, int x, int y, gui::clip_t clip, gui::text_attrs_t a = {}) {
        gui::draw_text(s, view(t), x, y, clip, a);
    }
};

TEST_F(grid, LaysTextIntoTheClip) {
    draw(U"ab\ncd中x\tz", 1, 0, {0, 0, 10, 3});
    EXPECT_EQ(row(0), U".ab.......");
    EXPECT_EQ(row(1), U".cd中|x z..");
    // A wide character that would cross the right edge is not drawn; without wrap the rest of
    // the line goes.
    SetUp();
    draw(U"abcd中e\nf", 0, 0, {0, 0, 5, 3});
    EXPECT_EQ(row(0), U"abcd......");
    EXPECT_EQ(row(1), U"f.........");
    // With wrap the character goes to the next row; a full row then a line feed is one row.
    SetUp();
    draw(U"abcd中e\nf", 0, 0, {0, 0, 5, 3}, {.para = gui::para_wrap});
    EXPECT_EQ(row(0), U"abcd......");
    EXPECT_EQ(row(1), U"中|e.......");
    EXPECT_EQ(row(2), U"f.........");
    SetUp();
    draw(U"abcde\nf", 0, 0, {0, 0, 5, 3}, {.para = gui::para_wrap});
    EXPECT_EQ(row(1), U"f.........");
}

TEST_F(grid, ClipsOnEverySide) {
    // Rows above the clip are skipped (wrapping as they would be drawn); a wide character
    // straddling the left edge leaves the cell inside untouched.
    draw(U"abcdef\n中xy", 0, 0, {1, 1, 4, 3}, {.para = gui::para_wrap});
    // Row 0 ("abcd") is above the clip; "ef" wraps to row 1, its 'e' left of the clip.
    EXPECT_EQ(row(0), U"..........");
    EXPECT_EQ(row(1), U".f........");
    EXPECT_EQ(row(2), U"..xy......");
}

TEST_F(grid, ZeroWidthMarksJoinTheCellBefore) {
    draw(U"e\u0301x\u0302", 0, 0, {0, 0, 2, 3});
    EXPECT_EQ(row(0), U"++........");
    EXPECT_EQ(s.marks[0], U"e\u0301");
    EXPECT_EQ(s.marks[1], U"x\u0302");
    // A mark at the start of a line has no cell to join: it takes none.
    SetUp();
    draw(U"\u0301ab", 0, 0, {0, 0, 10, 3});
    EXPECT_EQ(row(0), U"ab........");
}

TEST_F(grid, InvisibleCharactersTakeTheColumnsTheWriterGivesThem) {
    // The cell writer shows each as a space in these columns (screen_test): U+200B one,
    // U+3164 two, U+034F none (a mark on the cell before).
    draw(U"a\u200Bb\u3164c\u034Fd", 0, 0, {0, 0, 10, 3});
    EXPECT_EQ(row(0), U"a\u200Bb\u3164|+d...");
}

TEST_F(grid, SgrColoursTheText) {
    gui::text_attrs_t a{.flags = gui::render_sgr};
    draw(U"\x1b[1;31mab\x1b[0mc\x1b[38;5;196mx\x1b[44my", 0, 0, {0, 0, 10, 3}, a);
    EXPECT_EQ(row(0), U"abcxy.....");
    const gui::ui_cell_t* r = s.row(0);
    EXPECT_EQ(r[0].fg, gui::color_word(gui::color_basic, 1));
    EXPECT_EQ(r[0].style, uint32_t(gui::style_bold));
    EXPECT_EQ(r[2].fg, 0u);
    EXPECT_EQ(r[2].style, 0u);
    EXPECT_EQ(r[3].fg, gui::color_word(gui::color_palette, 196));
    EXPECT_EQ(r[4].bg, 0u);  // a background from the text is not applied
    // Without the flag an ESC is a control character: a space.
    SetUp();
    draw(U"\x1b[1mz", 0, 0, {0, 0, 10, 3});
    EXPECT_EQ(row(0), U" [1mz.....");
}

TEST(Sgr, Parse) {
    const struct {
        std::u32string text;
        int length;
        uint32_t fg, bg, style;
    } rows[] = {
        {U"\x1b[1;31m", 7, 0x1000001, 0, gui::style_bold},
        {U"\x1b[38;5;196m", 11, 0x2000000 | 196, 0, 0},
        {U"\x1b[48;5;21m", 10, 0, 0x2000000 | 21, 0},
        {U"\x1b[1;4;7;31m", 11, 0x1000001, 0, 0},  // a fourth parameter restarts: only 31
        {U"\x1b[38m", 5, 0, 0, 0},
        {U"\x1b[92;103m", 9, 0x1000000 | 12, 0x1000000 | 13, 0},
        {U"\x1b[39;49m", 8, 0x1000009, 0x1000009, 0},
        {U"\x1b[2;3;9m", 8, 0, 0, gui::style_dim | gui::style_italic | gui::style_strike},
        {U"\x1b[2J", 4, 0, 0, 0},            // cursor and erase commands are consumed
        {U"\x1b[12x", 4, 0, 0, 0},           // another byte ends it, unconsumed
        {U"\x1b[1", 3, 0, 0, 0},             // cut off by the text's end
        {U"\x1b[99999999999999999m", 20, 0, 0, 0},  // parameters wrap, never overflow
        {U"\x1b(", 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        gui::text_attrs_t a;
        EXPECT_EQ(gui::parse_sgr(view(r.text), 0, a), r.length) << r.length;
        EXPECT_EQ(a.fg, r.fg) << r.length;
        EXPECT_EQ(a.bg, r.bg) << r.length;
        EXPECT_EQ(a.flags, r.style) << r.length;
    }
    gui::text_attrs_t a{.flags = gui::style_bold | gui::style_underline, .fg = 5, .bg = 6};
    std::u32string off = U"\x1b[21;24m\x1b[m";
    EXPECT_EQ(gui::parse_sgr(view(off), 0, a), 8);
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(gui::parse_sgr(view(off), 8, a), 3);
    EXPECT_EQ(a.fg, 0u);
}

}  // namespace
