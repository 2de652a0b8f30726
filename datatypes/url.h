// url!: the percent codec that url! literals and molds, file! molds and the `dehex` and
// `enhex` natives share.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace url {

// Encoding modes: which ASCII characters stay as they are (bytes above 127 are always escaped).
//   encode_text: A-Z a-z 0-9 - . _ ~ (`enhex` of a string!)
//   encode_url:  those and ! # $ & ' ( ) * + , / : = ? @ (other any-strings, url! molds)
constexpr int encode_text = 0xFE;
constexpr int encode_url = 0xFF;

// The bytes one byte becomes in the mode: itself, or "%" and two upper-case digits.
// Answers the count (1 or 3) written to out.
int encode_byte(int mode, uint8_t byte, uint8_t out[3]);

// Appends the percent-decoded characters of the text (from its head) to out. An escape that
// leads a UTF-8 sequence takes the escapes of its continuation bytes with it and gives one
// character; a sequence that does not decode raises access invalid-utf8. An escape that stands
// alone gives the character of its byte; text that is no escape is copied.
may_allocate void decode(const cell_t* text, cell_t* out);
// Appends the percent-encoded UTF-8 bytes of the text (from its head) to out.
may_allocate void encode(const cell_t* text, cell_t* out, int mode);

}  // namespace url
