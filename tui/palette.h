// Colours of the text UI: colour words (kind in the top byte, value below) and the 256-colour
// palette that face, font, rich-text and Draw colours are mapped to.
#pragma once
#include <array>
#include <cstdint>

namespace gui {

// Colour word kinds (the top byte of a colour word).
enum color_kind : uint32_t {
    color_default = 0,  // terminal default
    color_basic = 1,    // basic colour index 0-17 (SGR codes of face text)
    color_palette = 2,  // palette index 0-255
    color_true = 4,     // R in bits 16-23, G 8-15, B 0-7
};

constexpr uint32_t color_word(uint32_t kind, uint32_t value) { return kind << 24 | (value & 0xFFFFFF); }
constexpr uint32_t color_kind_of(uint32_t word) { return word >> 24; }

struct rgb_t {
    uint8_t r, g, b;
};
extern const std::array<rgb_t, 256> palette;

// 0..5: the cube level of one colour component.
int color_level(int component);
// A colour integer (R bits 0-7, G 8-15, B 16-23, alpha in the top byte) to a palette colour
// word; a fully transparent colour gives the terminal default.
uint32_t rgb_to_palette(uint32_t color);
// The same colour integer as a true-colour word.
uint32_t rgb_to_true(uint32_t color);

}  // namespace gui
