// Upward calls: the one way code calls a layer above its own (docs/layers.md). Each hook is a
// function pointer declared here, at the bottom of the layers above the platform, with a
// default the caller can live with; the module above installs its own in its initialiser,
// which the start-up sequence runs before anything needs the hook. Grouped by the module
// that installs them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/raise.h"
#include "runtime/memory.h"

namespace hooks {

// ---- datatypes -----------------------------------------------------------------------------

// error! (error::init): makes the error of catalogue code e, decorates it and raises it, as
// fire() promises. Until then an error ends the process with its bare catalogue line.
extern void (*fire)(err::id e, const cell_t* arg1, const cell_t* arg2, const cell_t* arg3);

// symbol! (symbol::init_table): the canonical id of a symbol, which word keys hash by.
extern uint32_t (*canonical_symbol)(uint32_t symbol);

// context! (context::init_global): the global context's node (0 before), and the value of a
// symbol in a context (null when it has none; the hook itself is null before).
extern uint32_t (*global_context)();
extern const cell_t* (*value_of_symbol)(uint32_t context, uint32_t symbol);

// datatype! (datatype::build_words): the global word of a type name, for a datatype registered
// after the type words were made.
extern cell_t* (*load_type_word)(const char* name);

// object!: tells an owner's change handler that a series it owns changed (null: object! is
// not built, nothing is owned).
extern void (*object_deep_change)(const cell_t* owner, const cell_t* field, const cell_t* value,
                                  const cell_t* action, const cell_t* new_value, int32_t index,
                                  int32_t part);

// ---- evaluator -----------------------------------------------------------------------------

// lexer (lexer::init), for the text conversions of the datatypes:
// the type of the first token of the UTF-8 text, scanned without building anything;
extern int32_t (*token_type)(const uint8_t* text, uint32_t length);
// the string! from its index loaded into a block in *dst;
extern void (*load_string)(cell_t* dst, const cell_t* string);
// to/make from text: none when not everything was consumed, unset when empty, else the value.
extern cell_t* (*scan_single)(const cell_t* text);

// natives (natives::init): whether n is a filled slot of the native table.
extern bool (*native_q)(int32_t n);

// interpreter (interpreter::init): evaluates a block (its result in the last pushed cell), and
// calls a function value with count arguments in a frame named by the word `name` (null:
// <anon>); a function of another shape takes what it asks for, its further refinements false
// and their arguments none (its result cell). `kind` says which runtime callback the call is:
// under a trace it is traced only when its bit is set in system/state/callbacks/bits.
namespace callback {
enum kind : int {
    untraced = -1,  // the system's own calls: never traced
    lexer = 1, parse = 2, sort = 4, change = 8, deep_change = 16, port = 32,
};
}
extern void (*eval_block)(const cell_t* block);
extern cell_t* (*call_with)(const cell_t* fn, const cell_t* args, int count, const cell_t* name, int kind);

// prepared code (prepared::init): a block that prepared code was made from (its buffer has
// alloc::flag_code) is about to change, in its cells or its length; the code is dropped.
extern void (*code_changed)(uint32_t node);
// Every change of a block's cells or length in place goes through this (series::notify, the
// block primitives and binding call it).
inline void changing(const alloc::series_buffer_t* b) {
    if (b->flags & alloc::flag_code) [[unlikely]] code_changed(b->node);
}

// tracing: sees every error fire() raises, before it unwinds (null while tracing is off).
extern void (*trace_error)(cell_t* error);

// ---- services ------------------------------------------------------------------------------

// simple-io (simple_io::init): the file! actions that reach the file system. Until it is
// installed each raises internal not-done.
extern cell_t* (*file_read)(cell_t* file, const read_opts_t& opts);
extern cell_t* (*file_write)(cell_t* file, cell_t* data, const write_opts_t& opts);
extern cell_t* (*file_delete)(cell_t* file);
extern cell_t* (*file_query)(cell_t* file);
extern cell_t* (*file_rename)(cell_t* from, cell_t* to);

// compression (compress::init): the coders of a method word of `compress` and `decompress`,
// found by its symbol (method `none` for a word that names none). They answer as
// services/compress.h says: 0 done, 1 the output is too small (the size word holds the size
// needed), -1 a coder not in this build, anything else bad data. Until it is installed a call
// stops loudly.
// A coder that can decode without knowing the size (decode_growing, null for the others) writes
// into an output its caller grows: grow keeps the bytes produced, makes room for need bytes in
// all (or answers false) and sets out, capacity and in again, as both may have moved.
struct growing_output_t {
    uint8_t* out;
    uint32_t capacity;
    const uint8_t* in;
    bool (*grow)(growing_output_t& o, uint32_t produced, uint64_t need);
    void* context;
};
struct coders_t {
    enum method_t : int32_t { none, zlib, deflate, gzip, zstd } method;
    int32_t (*encode)(uint8_t* out, int32_t* size, const uint8_t* in, size_t n, int32_t level);
    int32_t (*decode)(uint8_t* out, int32_t* size, const uint8_t* in, size_t n);
    int32_t (*decode_growing)(growing_output_t& o, size_t n, uint32_t* produced) = nullptr;
};
extern coders_t (*compress_coders)(uint32_t symbol);

// checksums and digests (crypto::init). Method codes: 0 tcp, 1 crc32, 2 md5, 3 sha1, 4 sha256,
// 5 sha384, 6 sha512, 7 adler32. checksum_of gives the 32-bit checksum of codes 0, 1 and 7;
// digest_of writes the digest of codes 2-6 into out (64 bytes), as an HMAC under the key when
// key is not null (key_n may be 0), and gives its size, or -1 when the platform refused it.
// Until they are installed a call stops loudly.
enum checksum_method : int32_t { tcp, crc32, md5, sha1, sha256, sha384, sha512, adler32 };
extern uint32_t (*checksum_of)(int32_t method, const uint8_t* data, size_t n);
extern int32_t (*digest_of)(int32_t method, const uint8_t* data, size_t n, const uint8_t* key, size_t key_n,
                            uint8_t* out);
// the process runner (call::init): runs the `call` native's command (UTF-8 text, not empty)
// and answers its exit status, the process id, or -1. The redirection cells hold a string!,
// binary! or file!, or are null; string and binary targets receive the output appended.
struct call_opts_t {
    bool wait = false, show = false, console = false, shell = false;
    bool program = false;  // the command is a file!: one program name, never split
    cell_t* input = nullptr;
    cell_t* output = nullptr;
    cell_t* error = nullptr;
};
extern int32_t (*process_call)(const char* command, size_t size, const call_opts_t& opts);

// http (http::init): read and write of a url! whose text starts with "http". Until it is
// installed both raise internal not-done (other schemes go to ports: datatypes/url-port.cpp).
extern cell_t* (*url_read)(cell_t* url, const read_opts_t& opts);
extern cell_t* (*url_write)(cell_t* url, cell_t* data, const write_opts_t& opts);

// ---- tui -----------------------------------------------------------------------------------

// Around every print while a text UI is shown inline: erase it before, redraw it after (null
// while none is shown).
extern void (*before_print)();
extern void (*after_print)();
// Around an edit of the line editor while the text UI holds the terminal (`ask` from an actor):
// before, the cursor goes below the window, on a line of its own, and is shown; after, the edit
// having taken `rows` rows from there (-1: a stop had it drawn again elsewhere), the window is
// drawn again below it (null while no UI is active).
extern void (*before_edit)();
extern void (*after_edit)(int rows);
// The `wait` native, after sleeping: one pass of the text UI's event loop while it is shown
// (null: no UI).
extern void (*pump_events)();
// `quit` while a blocking loop of the text UI runs (an actor's): the UI takes its windows down
// as Escape does and answers true, and the quit then leaves by unwinding through the loops, which
// give the terminal back as they return (false: no loop runs; null: no UI).
extern bool (*quit_in_loop)();
// `to image!` of a face: the engine's picture of it, as a pushed cell (null: no UI, and so no
// face can be converted).
extern cell_t* (*face_to_image)(cell_t* face);

}  // namespace hooks
