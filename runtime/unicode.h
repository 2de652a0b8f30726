// Unicode text codecs: UTF-8 decoding (a table-driven decoder for the lexer, a validating one
// for loading outside text), UTF-8 and UTF-16LE encoding, widening string buffers in place, and
// conversions between string buffers and UTF-8 / UTF-16 text.
//
// A string buffer's unit (the low 5 flag bits) is 1 (code points 0-255), 2 (0-0xFFFF) or 4 (any);
// it only ever widens. A string cell: w1 head index in characters (from the buffer's head), w2
// buffer node, w3 the node of its conversion buffer or 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace unicode {

using alloc::node_t;
using alloc::series_buffer_t;

void init();  // module initialiser

// The UTF-8 automaton: 256 byte classes, then the transitions (state + class); 0 accepts, 12 rejects.
extern const uint8_t utf8_dfa[364];

// Decodes one sequence from p, never reading at or past end; *cp is -1 for an invalid or cut-off
// sequence. Returns the address after the bytes consumed.
const uint8_t* fast_decode_utf8_char(const uint8_t* p, const uint8_t* end, int32_t* cp);
uint32_t count_utf8_chars(const uint8_t* start, const uint8_t* end);
int utf8_length_of_lead(uint8_t b);
// Validating decoder: *n in: bytes available, out: sequence length. Returns -1 when the sequence
// is cut off by the end; raises access/invalid-utf8 for an invalid one (overlong forms and
// encoded surrogates included).
int32_t decode_utf8_checked(const uint8_t* p, uint32_t* n);
int utf8_size(int32_t cp);  // raises script/invalid-char above 0x10FFFF
uint32_t utf8_size_range(const uint8_t* start, const uint8_t* end, uint32_t unit);

// Text saved by many editors starts with the UTF-8 byte-order mark EF BB BF, which is no part of
// the text: the bytes it takes at the start (3), or 0.
inline uint32_t mark_length(const uint8_t* p, size_t n) {
    return n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
}

int encode_utf8(int32_t cp, uint8_t* dst);  // raises script/invalid-char above 0x10FFFF

// Loading into string buffers (the previous content is replaced). The source must not lie in a
// series buffer (loading allocates and may move it): copy such bytes out first. `unconsumed` receives the
// byte count of a sequence cut off by the end. crlf folds CR LF and lone CR to LF.
may_allocate node_t load_utf8(const uint8_t* src, uint32_t n, node_t target, uint32_t* unconsumed, bool crlf);
// Loading in two passes, for text that lies in a series buffer: measure_utf8 validates the
// bytes and counts their characters (a leading byte-order mark skipped) without allocating
// unless it raises access/invalid-utf8; the caller makes a buffer of chars units of unit, finds
// the bytes again (they may have moved) and decode_utf8_measured fills it. unconsumed: the bytes
// of a sequence cut off by the end, left out of both passes.
struct utf8_measure_t {
    uint32_t chars, unit, skip, unconsumed;
};
utf8_measure_t measure_utf8(const uint8_t* src, uint32_t n);
void decode_utf8_measured(const uint8_t* src, uint32_t n, const utf8_measure_t& m, uint8_t* dst);

// Converting strings from their head; *length in: characters (-1 all), out: bytes or units
// without the terminating NUL. The text lives in the cell's conversion buffer until the next
// conversion through the same cell.
may_allocate node_t to_utf8_part(cell_t* str, int32_t* length, bool crlf);
may_allocate const char* to_utf8(cell_t* str, int32_t* length);
may_allocate const char* to_utf8_crlf(cell_t* str, int32_t* length, bool crlf);
uint32_t to_utf8_buffer(const cell_t* str, uint8_t* dst, int32_t limit, bool nul);
may_allocate uint8_t* conversion_buffer(cell_t* str, uint32_t size);

// The first unit of a string value and its unit width (helpers for the text routines).
uint8_t* string_head(const cell_t* str, uint32_t* unit, uint32_t* chars);
int32_t read_unit(const uint8_t* p, uint32_t unit);

}  // namespace unicode
