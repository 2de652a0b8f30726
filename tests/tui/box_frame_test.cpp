/*
 * Draws box frames into small cell buffers and compares whole rows as text, covering square and
 * rounded corners, clipping, colour and a zero-width box.
 */
#include "tui/box-frame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gui::box_frame_t;
using gui::clip_t;
using gui::screen_t;

// A cell whose character is 0, as clearing leaves it, reads as '.', so cells the frame skipped
// show up in the expected strings.
std::u32string row(screen_t& s, int y) {
    std::u32string r;
    for (int x = 0; x < s.width; x++) r.push_back(s.row(y)[x].ch ? char32_t(s.row(y)[x].ch) : U'.');
    return r;
}

TEST(BoxFrame, DrawsCornersAndEdgesOnTheOuterCells) {
    screen_t s;
    s.resize_and_clear(6, 4);
    gui::draw_box_frame(s, box_frame_t{.x = 1, .y = 0, .width = 4, .height = 4}, clip_t{0, 0, 6, 4});
    EXPECT_EQ(row(s, 0), U".┌──┐.");
    EXPECT_EQ(row(s, 1), U".│..│.");
    EXPECT_EQ(row(s, 3), U".└──┘.");
    gui::draw_box_frame(s, box_frame_t{.x = 1, .y = 0, .width = 4, .height = 4, .round = true},
                        clip_t{0, 0, 6, 4});
    EXPECT_EQ(row(s, 0), U".╭──╮.");
    EXPECT_EQ(row(s, 3), U".╰──╯.");
}

TEST(BoxFrame, ColoursOnlyTheBorderAndKeepsInsideTheClip) {
    screen_t s;
    s.resize_and_clear(5, 3);
    s.row(1)[2].fg = 7;
    // The clip cuts the right column and the bottom row; the box runs past the buffer.
    gui::draw_box_frame(s, box_frame_t{.x = 0, .y = 0, .width = 5, .height = 9, .colored = true, .color = 0x20000C4},
                        clip_t{0, 0, 4, 2});
    // The clip's right edge is exclusive: column 4, where the corner would go, stays blank.
    EXPECT_EQ(row(s, 0), U"┌───.");
    EXPECT_EQ(row(s, 1), U"│....");
    EXPECT_EQ(row(s, 2), U".....");
    EXPECT_EQ(s.row(0)[1].fg, 0x20000C4u);
    EXPECT_EQ(s.row(1)[2].fg, 7u);  // inner cells untouched
    // Zero width draws nothing, so row 1 still shows the earlier box's left edge.
    gui::draw_box_frame(s, box_frame_t{.x = 2, .y = 1, .width = 0, .height = 3}, clip_t{0, 0, 5, 3});
    EXPECT_EQ(row(s, 1), U"│....");
}

}  // namespace
