// Stand-ins until the codecs land.
#include "runtime/unicode.h"

#include "runtime/throw.h"

namespace unicode {
#define NB(name) rt::not_built("unicode::" name)
const uint8_t utf8_dfa[364] = {};
const uint8_t* fast_decode_utf8_char(const uint8_t*, const uint8_t*, int32_t*) { NB("fast_decode_utf8_char"); }
uint32_t count_utf8_chars(const uint8_t*, const uint8_t*) { NB("count_utf8_chars"); }
const uint8_t* skip_utf8_chars(const uint8_t*, const uint8_t*, uint32_t) { NB("skip_utf8_chars"); }
int utf8_length_of_lead(uint8_t) { NB("utf8_length_of_lead"); }
int32_t decode_utf8_checked(const uint8_t*, uint32_t*) { NB("decode_utf8_checked"); }
int utf8_size(int32_t) { NB("utf8_size"); }
uint32_t utf8_size_range(const uint8_t*, const uint8_t*, uint32_t) { NB("utf8_size_range"); }
uint32_t utf16_unit_needed(const uint8_t*, uint32_t) { NB("utf16_unit_needed"); }
uint32_t utf16_extra_size(const uint8_t*, const uint8_t*, uint32_t) { NB("utf16_extra_size"); }
int encode_utf8(int32_t, uint8_t*) { NB("encode_utf8"); }
int encode_utf8_bounded(int32_t, uint8_t*, int32_t) { NB("encode_utf8_bounded"); }
int encode_utf16le(int32_t, uint8_t*) { NB("encode_utf16le"); }
series_buffer_t* widen_1_to_2(series_buffer_t*) { NB("widen_1_to_2"); }
series_buffer_t* widen_1_to_4(series_buffer_t*) { NB("widen_1_to_4"); }
series_buffer_t* widen_2_to_4(series_buffer_t*) { NB("widen_2_to_4"); }
node_t load_utf8(const uint8_t*, uint32_t, node_t, uint32_t*, bool) { NB("load_utf8"); }
node_t load_utf8_into(const uint8_t*, uint32_t, cell_t*, uint32_t*) { NB("load_utf8_into"); }
node_t load_utf8_new(const uint8_t*, uint32_t) { NB("load_utf8_new"); }
node_t load_utf16le(const uint8_t*, uint32_t, cell_t*, bool) { NB("load_utf16le"); }
node_t load_codepage(const uint8_t*, uint32_t, cell_t*, bool) { NB("load_codepage"); }
node_t to_utf8_part(cell_t*, int32_t*, bool) { NB("to_utf8_part"); }
const char* to_utf8(cell_t*, int32_t*) { NB("to_utf8"); }
const char* to_utf8_crlf(cell_t*, int32_t*, bool) { NB("to_utf8_crlf"); }
uint32_t to_utf8_buffer(const cell_t*, uint8_t*, int32_t, bool) { NB("to_utf8_buffer"); }
uint32_t to_utf8_buffer_bounded(const cell_t*, uint8_t*, int32_t, int32_t, bool) { NB("to_utf8_buffer_bounded"); }
const uint16_t* to_utf16_part(cell_t*, int32_t*, bool) { NB("to_utf16_part"); }
const uint16_t* to_utf16(cell_t*) { NB("to_utf16"); }
uint8_t* conversion_buffer(cell_t*, uint32_t) { NB("conversion_buffer"); }
uint8_t* string_head(const cell_t*, uint32_t*, uint32_t*) { NB("string_head"); }
int32_t read_unit(const uint8_t*, uint32_t) { NB("read_unit"); }
}  // namespace unicode
