// The hooks' defaults, and fire(), which reaches error! through its hook.
#include "runtime/hooks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/catalogue.h"
#include "runtime/throw.h"

namespace hooks {

namespace {
// An error before error! can make one (a failure early in start-up): its bare catalogue line.
void fire_bare(err::id e, const cell_t*, const cell_t*, const cell_t*) {
    // The three arguments are ignored, so the template is printed as it stands in the catalogue,
    // with nothing filled in.
    const catalogue::id_t* id = catalogue::find(err::code_of(e));
    std::string line = std::string("*** ") + catalogue::category_of(id->code)->type_text + ": " +
                       id->template_ + "\n";
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // _Exit need not write out stdio buffers, so without this flush the line could be lost.
    std::fflush(stdout);
    std::_Exit(254);
}
}  // namespace

// The pointers in this namespace get their defaults by constant initialisation, before any dynamic
// initialiser runs, so even start-up code in another source file finds them set.
void (*fire)(err::id, const cell_t*, const cell_t*, const cell_t*) = fire_bare;
// Until aliases can be resolved each symbol stands for itself, so a word hashes by its own number.
uint32_t (*canonical_symbol)(uint32_t) = [](uint32_t symbol) { return symbol; };
uint32_t (*global_context)() = [] { return 0u; };
const cell_t* (*value_of_symbol)(uint32_t, uint32_t) = nullptr;
cell_t* (*load_type_word)(const char*) = nullptr;
void (*object_deep_change)(const cell_t*, const cell_t*, const cell_t*, const cell_t*, const cell_t*,
                           int32_t, int32_t) = nullptr;

// The evaluator's: every start-up installs them before any value is converted or evaluated.
int32_t (*token_type)(const uint8_t*, uint32_t) = [](const uint8_t*, uint32_t) -> int32_t {
    // The lambda has no return statement, so it relies on not_built not coming back.
    rt::not_built("the lexer");
};
void (*load_string)(cell_t*, const cell_t*) = [](cell_t*, const cell_t*) { rt::not_built("the lexer"); };
cell_t* (*scan_single)(const cell_t*) = [](const cell_t*) -> cell_t* { rt::not_built("the lexer"); };
// Before the natives are installed no number counts as a filled slot.
bool (*native_q)(int32_t) = [](int32_t) { return false; };

// The file service's: not-done until simple-io installs them.
cell_t* (*file_read)(cell_t*, const read_opts_t&) = [](cell_t*, const read_opts_t&) -> cell_t* {
    ::fire(err::internal_not_done);
};
// The leading :: matters: inside this namespace plain `fire` is the hook pointer, which takes all
// four arguments, while the global function can be called with the error id alone.
cell_t* (*file_write)(cell_t*, cell_t*, const write_opts_t&) =
    [](cell_t*, cell_t*, const write_opts_t&) -> cell_t* { ::fire(err::internal_not_done); };
cell_t* (*file_delete)(cell_t*) = [](cell_t*) -> cell_t* { ::fire(err::internal_not_done); };
cell_t* (*file_query)(cell_t*) = [](cell_t*) -> cell_t* { ::fire(err::internal_not_done); };
cell_t* (*file_rename)(cell_t*, cell_t*) = [](cell_t*, cell_t*) -> cell_t* {
    ::fire(err::internal_not_done);
};
coders_t (*compress_coders)(uint32_t) = [](uint32_t) -> coders_t {
    rt::not_built("the compression service");
};
uint32_t (*checksum_of)(int32_t, const uint8_t*, size_t) = [](int32_t, const uint8_t*, size_t) -> uint32_t {
    rt::not_built("the checksum service");
};
// Stopping here, instead of answering -1, keeps a digest service that was not installed apart from
// a platform that refused the digest.
int32_t (*digest_of)(int32_t, const uint8_t*, size_t, const uint8_t*, size_t, uint8_t*) =
    [](int32_t, const uint8_t*, size_t, const uint8_t*, size_t, uint8_t*) -> int32_t {
    rt::not_built("the digest service");
};
int32_t (*process_call)(const char*, size_t, const call_opts_t&) = [](const char*, size_t,
                                                                     const call_opts_t&) -> int32_t {
    rt::not_built("the process runner");
};
cell_t* (*url_read)(cell_t*, const read_opts_t&) = [](cell_t*, const read_opts_t&) -> cell_t* {
    ::fire(err::internal_not_done);
};
cell_t* (*url_write)(cell_t*, cell_t*, const write_opts_t&) =
    [](cell_t*, cell_t*, const write_opts_t&) -> cell_t* { ::fire(err::internal_not_done); };
void (*eval_block)(const cell_t*) = [](const cell_t*) { rt::not_built("the interpreter"); };
cell_t* (*call_with)(const cell_t*, const cell_t*, int, const cell_t*, int) =
    [](const cell_t*, const cell_t*, int, const cell_t*, int) -> cell_t* {
    rt::not_built("the interpreter");
};
// Does nothing instead of being null, because hooks::changing calls it without a test whenever a
// buffer carries flag_code.
void (*code_changed)(uint32_t) = [](uint32_t) {};
void (*trace_error)(cell_t*) = nullptr;

// For the pointers from here on, null is itself the answer that no text UI is there, so callers
// check before each call.
void (*before_print)() = nullptr;
void (*after_print)() = nullptr;
void (*before_edit)() = nullptr;
void (*after_edit)(int rows) = nullptr;
void (*pump_events)() = nullptr;
bool (*quit_in_loop)() = nullptr;
cell_t* (*face_to_image)(cell_t*) = nullptr;

}  // namespace hooks

void fire(err::id e, const cell_t* arg1, const cell_t* arg2, const cell_t* arg3) {
    // Reads the pointer at each call, so the same call site ends the process early in start-up and
    // raises a proper error! once that hook is installed.
    hooks::fire(e, arg1, arg2, arg3);
    rt::unreachable();  // the hook never returns
}
