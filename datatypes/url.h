// url!: the percent codec that url! literals and molds, file! molds and the `dehex` and
// `enhex` natives share.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/actions.h"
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
// character; a sequence that does not decode raises access invalid-utf8, but for an encoded
// U+DC80-U+DCFF, which gives that character (a raw byte of a name). An escape that stands
// alone gives the character of its byte; text that is no escape is copied.
may_allocate void decode(const cell_t* text, cell_t* out);
// Appends the percent-encoded UTF-8 bytes of the text (from its head) to out.
may_allocate void encode(const cell_t* text, cell_t* out, int mode);

}  // namespace url

namespace url {

// Actions of url! (slot signatures of runtime/actions.h). make/to of a block builds the URL
// from its parts; a path on a url! (or file!) joins the element with one "/".
may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);
may_allocate cell_t* to(cell_t* proto, cell_t* spec, int type);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
may_allocate cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step);
// open makes a port for the URL and opens it; read and write of http(s) URLs go to the HTTP
// service, of any other scheme to a port made for the URL (url-port.cpp).
may_allocate cell_t* open(cell_t* url, const open_opts_t& opts);
may_allocate cell_t* read(cell_t* url, const read_opts_t& opts);
may_allocate cell_t* write(cell_t* url, cell_t* data, const write_opts_t& opts);
// A port of the URL's scheme made from the URL's parts (`url-parser/parse-url`; a URL it
// refuses raises invalid-arg); with open, opened with the options. The port is pushed.
may_allocate cell_t* open_port(cell_t* url, const open_opts_t& opts, bool open);
void init();

}  // namespace url

namespace file {

// The bytes a text of the string family gives the system (a name, a command line, an
// argument, the environment, a file's or a child's input): its characters from the head (count
// of them; -1 for all) as UTF-8, except that U+DC80-U+DCFF become the bytes 0x80-0xFF they stand
// for (how push_local_name keeps bytes that are not UTF-8). Appended to out.
void to_local_bytes(const cell_t* text, int32_t count, std::string& out);
std::string to_local_bytes(const cell_t* text);
// The POSIX path of a file! (its local bytes, above); with full, a relative path gets the
// current directory in front. A NUL in the name raises invalid-arg.
std::string to_local_path(const cell_t* file, bool full);
// A name the system gave, pushed as a string (a file! with as_file): valid UTF-8 is decoded, each
// other byte becomes one character of U+DC80-U+DCFF.
may_allocate cell_t* push_local_name(const std::string& name, bool as_file);
// Whether the path names a directory by its form: ends with "/", or is "." or "..", or ends
// with "/." or "/..".
bool dir_path_q(const std::string& path);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
void init();

}  // namespace file
