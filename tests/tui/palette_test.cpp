#include "tui/palette.h"

#include <gtest/gtest.h>

namespace {

uint32_t rgba(int r, int g, int b, int a = 0) { return uint32_t(r | g << 8 | b << 16 | a << 24); }

TEST(Palette, MapsColoursToTheNearestEntry) {
    const struct {
        uint32_t color;
        uint32_t word;
    } rows[] = {
        {rgba(255, 255, 255), 0x2000000 | 231},  // cube, distance 0
        {rgba(128, 128, 128), 0x2000000 | 244},  // the grey is nearer than the cube's 102
        {rgba(255, 0, 0), 0x2000000 | 196},
        {rgba(0, 0, 255), 0x2000000 | 21},
        {rgba(0, 0, 0), 0x2000000 | 16},         // a tie: the cube wins only when strictly nearer
        {rgba(250, 250, 250), 0x2000000 | 231},  // avg > 238: grey 255 is 238, the cube nearer
        {rgba(2, 2, 2), 0x2000000 | 16},         // (avg − 3) / 10 truncates toward zero
        {rgba(255, 0, 0, 255), 0},               // fully transparent: the terminal default
        {rgba(255, 0, 0, 254), 0x2000000 | 196},
    };
    for (const auto& r : rows) EXPECT_EQ(gui::rgb_to_palette(r.color), r.word) << std::hex << r.color;
}

TEST(Palette, TableAndLevels) {
    EXPECT_EQ(gui::palette[9].r, 255);
    EXPECT_EQ(gui::palette[7].g, 192);
    EXPECT_EQ(gui::palette[16 + 36 * 1 + 6 * 2 + 3].b, 175);
    EXPECT_EQ(gui::palette[16 + 36 * 1 + 6 * 2 + 3].r, 95);
    EXPECT_EQ(gui::palette[232].r, 8);
    EXPECT_EQ(gui::palette[255].g, 238);
    const std::pair<int, int> levels[] = {{0, 0}, {47, 0}, {48, 1}, {114, 1}, {115, 2}, {154, 2}, {155, 3}, {255, 5}};
    for (auto [c, l] : levels) EXPECT_EQ(gui::color_level(c), l) << c;
    EXPECT_EQ(gui::rgb_to_true(rgba(1, 2, 3)), 0x4010203u);
}

}  // namespace
