// Text shown on a terminal that the program did not make itself (a file name, a value's mold,
// an error's arguments, a line being edited, a window title) goes out in a display form: C0
// controls, DEL and C1 controls are written visibly, as mold writes them in a string ("^[",
// "^~", "^(9B)"), so no such text can move the cursor, retitle the window or start a sequence.
// A tab stays as it is, and so does a line feed where the caller means a line break. A lone
// surrogate (U+DC80-U+DCFF stand for the undecodable bytes of a file name) has no UTF-8 form:
// it shows as "^(DCE9)". The bidirectional formatting characters show as "^(202E)": a terminal
// that applies them would show the text in another order than it is ("report", U+202E,
// "fdp.sh" read as "reporths.pdf"). `print` does not use this: what a script prints on purpose
// goes out as it is.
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

// The visible form of a code point that must not reach a terminal raw, written to out (at
// most 7 bytes, no NUL); returns its length, 0 for a code point shown as it is.
int escape_of(uint32_t cp, bool line_breaks, char out[8]);
inline bool shown_raw_q(uint32_t cp, bool line_breaks) {
    if (cp < 0x20) return cp == '\t' || (line_breaks && cp == '\n');
    return cp < 0x7F || (cp > 0x9F && (cp < 0xD800 || cp > 0xDFFF) && !bidi_control_q(cp));
}

// Appends the display form of one code point (UTF-8 when shown as it is).
void append(std::string& out, uint32_t cp, bool line_breaks);

// UTF-8 text in its display form. Bytes that decode to nothing are copied as they are: alone
// they are no control to a UTF-8 terminal.
std::string escape_utf8(std::string_view utf8, bool line_breaks);

}  // namespace display
