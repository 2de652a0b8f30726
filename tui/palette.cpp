/*
 * Turns colour integers into colour words, either the nearer of two palette candidates or the
 * exact true colour. The palette is built at compile time from 16 fixed colours, a 6x6x6 cube from
 * index 16 and 24 greys from 232. rgb_to_palette weighs one cube entry against one grey through
 * that table instead of searching it.
 */
#include "tui/palette.h"

namespace gui {

namespace {

constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};

constexpr rgb_t palette_entry(int i) {
    constexpr rgb_t system[16] = {
        {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
        {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
    };
    if (i < 16) return system[i];
    if (i < 232) {
        int c = i - 16;
        return {uint8_t(cube_levels[c / 36]), uint8_t(cube_levels[c / 6 % 6]), uint8_t(cube_levels[c % 6])};
    }
    uint8_t g = uint8_t(8 + 10 * (i - 232));
    return {g, g, g};
}

constexpr std::array<rgb_t, 256> make_palette() {
    std::array<rgb_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = palette_entry(i);
    return t;
}

int distance(const rgb_t& p, int r, int g, int b) {
    return (p.r - r) * (p.r - r) + (p.g - g) * (p.g - g) + (p.b - b) * (p.b - b);
}

}  // namespace

constinit const std::array<rgb_t, 256> palette = make_palette();

int color_level(int c) {
    if (c < 48) return 0;
    if (c < 115) return 1;
    // From 115 up the levels lie 40 apart, so this rounds to the nearest: 154 gives 2 (135), 155
    // gives 3 (175).
    return (c - 35) / 40;
}

uint32_t rgb_to_palette(uint32_t color) {
    if ((color >> 24) == 0xFF) return color_word(color_default, 0);
    int r = color & 0xFF, g = color >> 8 & 0xFF, b = color >> 16 & 0xFF;
    int cube = 16 + 36 * color_level(r) + 6 * color_level(g) + color_level(b);
    int avg = (r + g + b) / 3;
    // Without the cap the division would run past the last grey: 243 would give 24, index 256,
    // outside the table.
    int grey = 232 + (avg > 238 ? 23 : (avg - 3) / 10);
    int pick = distance(palette[cube], r, g, b) < distance(palette[grey], r, g, b) ? cube : grey;
    return color_word(color_palette, uint32_t(pick));
}

uint32_t rgb_to_true(uint32_t color) {
    return color_word(color_true, (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF));
}

}  // namespace gui
