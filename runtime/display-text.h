// Text shown on a terminal that the program did not make itself (a file name, a value's mold,
// an error's arguments, a line being edited, a window title) goes out in a display form: C0
// controls, DEL and C1 controls are written visibly, as mold writes them in a string ("^[",
// "^~", "^(9B)"), so no such text can move the cursor, retitle the window or start a sequence.
// A tab stays as it is, and so does a line feed where the caller means a line break. A lone
// surrogate (U+DC80-U+DCFF stand for the undecodable bytes of a file name) has no UTF-8 form:
// it shows as "^(DCE9)". The bidirectional formatting characters show as "^(202E)": a terminal
// that applies them would show the text in another order than it is ("report", U+202E,
// "fdp.sh" read as "reporths.pdf"). So do the characters a terminal shows as nothing (U+200B,
// U+FEFF, the tag characters ... as "^(E0001)"): "deploy", U+200B, ".sh" would read as
// "deploy.sh". `print` does not use this: what a script prints on purpose goes out as it is.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace display {

// U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069: the characters that reorder text.
inline bool bidi_control_q(uint32_t cp) {
    return cp == 0x61C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// The characters that show as nothing, or as a blank that reads as no character: the zero-width
// space and joiners (U+200B-U+200D), U+2060-U+2064, U+FEFF, the soft hyphen, the combining
// grapheme joiner U+034F, U+180E, the Hangul fillers U+115F, U+1160 and U+3164, the tag
// characters U+E0000-U+E007F, and the line and paragraph separators U+2028 and U+2029.
inline bool invisible_q(uint32_t cp) {
    if (cp < 0x2000) return cp == 0xAD || cp == 0x34F || cp == 0x115F || cp == 0x1160 || cp == 0x180E;
    return (cp >= 0x200B && cp <= 0x200D) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x2060 && cp <= 0x2064) || cp == 0x3164 || cp == 0xFEFF ||
           (cp >= 0xE0000 && cp <= 0xE007F);
}

// Characters that a cell or a listing never shows as they are: bidi controls and invisibles.
inline bool hidden_format_q(uint32_t cp) { return bidi_control_q(cp) || invisible_q(cp); }

// The visible form of a code point that must not reach a terminal raw, written to out (at
// most escape_max bytes, no NUL: "^(E0001)"); returns its length, 0 for one shown as it is.
constexpr int escape_max = 9;
int escape_of(uint32_t cp, bool line_breaks, char out[escape_max]);
inline bool shown_raw_q(uint32_t cp, bool line_breaks) {
    if (cp < 0x20) return cp == '\t' || (line_breaks && cp == '\n');
    return cp < 0x7F || (cp > 0x9F && (cp < 0xD800 || cp > 0xDFFF) && !hidden_format_q(cp));
}

// Appends the display form of one code point (UTF-8 when shown as it is).
void append(std::string& out, uint32_t cp, bool line_breaks);

// UTF-8 text in its display form. Bytes that decode to nothing are copied as they are: alone
// they are no control to a UTF-8 terminal.
std::string escape_utf8(std::string_view utf8, bool line_breaks);

}  // namespace display
