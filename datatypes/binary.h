// binary!: the byte series. A binary! cell is a string cell whose buffer has one-byte units:
//   w1 head (byte index from the data start), w2 node of the buffer, w3 unused (0).
// Bytes are unsigned everywhere. The position-based series actions (at, next, pick, find, copy,
// remove, take, sort ...) come from string! and series!; this module holds the byte primitives
// the run time builds raw bytes with, the bytes every value contributes to a binary, the
// actions of binary! and the base-2, -16, -58 and -64 codecs.
//
// Raw addresses into a buffer are good until the next call marked may_allocate.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace binary {

// Primitives (no type checks). The readers of outside bytes (files, HTTP, processes, Tulbin,
// compression) build their binaries with these.
int32_t rs_length_q(const cell_t* b);  // bytes from the head (0 when the head is past the tail)
uint8_t* rs_head(const cell_t* b);     // the byte at the head (not clipped)
// Reserves count bytes at the tail (the buffer grows by doubling) and copies them there. The
// source must not lie in a collected buffer.
may_allocate void append_bytes(cell_t* b, const void* src, uint32_t count);
// Room for count more bytes at the tail, so that appending them does not grow the buffer again.
may_allocate void reserve_bytes(cell_t* b, uint32_t count);
// The byte of an integer! (0-255, else script out-of-range) or of a char! (below 256, else
// out-of-range) stored at dst; any other value raises script invalid-arg. poke and path setting
// store through it.
void get_byte_value(uint8_t* dst, const cell_t* value);
// -1, 0, 1, or -2 when the second value is neither string-like nor a binary. match: whether
// the first's bytes start with the second's (0 when they do).
int compare_data(cell_t* a, const cell_t* b, int mode, bool match);

// Constructors.
may_allocate cell_t* make_at(cell_t* c, uint32_t capacity);  // head 0, empty; keeps flag bits
may_allocate cell_t* load_in(const void* src, uint32_t count, cell_t* parent);  // null: pushed
may_allocate cell_t* load(const void* src, uint32_t count);

// The bytes a value contributes to a binary, appended to out; returns how many. Values:
// char! (UTF-8), integer! (one byte, -128..255 else script invalid-arg), binary!, tuple!,
// the string family (UTF-8; a character that no longer fits the limit is dropped whole),
// bitset! bytes are not taken; blocks give the bytes of each element. A limit of 1 or more caps
// the bytes (counts block elements when the value is a block and `only` is off); 0 or less
// means none. With `any`, other values are formed and give their text; without, they raise
// script bad-to-arg.
may_allocate uint32_t bytes_of(const cell_t* value, int32_t limit, bool only, bool any,
                               std::string& out);

// Codecs. The encoders write digits at out (the caller reserves 8 a byte for base 2, 2 a byte
// for bases 16 and 58, 4 per 3 bytes rounded up for base 64) and return the end. The decoders
// read count characters of the given unit and give the bytes, or false when the text is not
// valid in that base.
uint8_t* encode_base2(uint8_t* out, const uint8_t* in, uint32_t count);
uint8_t* encode_base16(uint8_t* out, const uint8_t* in, uint32_t count);
uint8_t* encode_base58(uint8_t* out, const uint8_t* in, uint32_t count);
uint8_t* encode_base64(uint8_t* out, const uint8_t* in, uint32_t count);
bool decode_base2(const uint8_t* text, uint32_t count, uint32_t unit, std::string& out);
bool decode_base16(const uint8_t* text, uint32_t count, uint32_t unit, std::string& out);
bool decode_base58(const uint8_t* text, uint32_t count, uint32_t unit, std::string& out);
bool decode_base64(const uint8_t* text, uint32_t count, uint32_t unit, std::string& out);

// Actions (slot signatures of runtime/actions.h).
cell_t* to(cell_t* proto, cell_t* spec, int type);
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* value, cell_t* other, int mode);
void and_();
void or_();
void xor_();
cell_t* complement(cell_t* value);
cell_t* append(cell_t* series, cell_t* value, const insert_opts_t& opts);  // also insert
cell_t* change(cell_t* series, cell_t* value, const insert_opts_t& opts);
cell_t* trim(cell_t* series, const trim_opts_t& opts);

void init();

}  // namespace binary
