// Tulbin: the serialized form of values. A document is a header ("TULBIN", version, flags)
// then records in one of two formats: the full format of 32-bit little-endian words and the
// compact format of bytes and variable-length integers (the boot image uses it). Series and
// contexts met twice are written once and then as a path to their first place, so sharing,
// cycles and bindings survive a round trip.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cell.h"

namespace tulbin {

// 1 while decoding a document (the codec), 0 while loading the boot image.
extern bool codec_q;

// Pushes a new binary! holding the document of one value (compact or full format). Raises
// access no-codec for a value of a refused type, internal too-deep past the nesting limit.
may_allocate cell_t* encode(const cell_t* value, bool compact);

// Decodes the document of `length` bytes and appends its top-level values to the block in
// `out` (a cell on the value stack). The bytes are copied first, so they may live in a
// series buffer. Document mode raises script invalid-data / tb-invalid-record, access no-codec.
may_allocate void decode(const uint8_t* data, size_t length, cell_t* out);

// The codec's decode: payload a binary! (file! and url! are read by the caller); pushes the
// single value, or the block of all of them. `input` is the error argument.
may_allocate cell_t* decode_payload(const cell_t* payload);

// Start-up: opens the boot image, whose top-level values then go, one by one, to the block in
// `out` (a value-stack cell), decoded in boot mode: words global or bound to contexts the
// image defines, global definitions set. A bad header prints its line and ends the process
// with status 1. next_boot_value answers false after the last value.
may_allocate void open_boot_image(const uint8_t* image, size_t length, cell_t* out);
may_allocate bool next_boot_value();

// The build's boot image: the values (one block per library source, words global) as the
// top-level records of a compact document, version 1. The values must not move meanwhile.
std::vector<uint8_t> encode_boot_image(const cell_t* values, uint32_t n);

void init();  // registers the routines

}  // namespace tulbin
