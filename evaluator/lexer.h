// The lexer: turns UTF-8 source text into values of the language.
//
// A table-driven automaton reads one token at a time; scanners handle structure (blocks,
// parens, maps, paths, braced strings, point literals) through level markers on a shared
// output stack, loaders build the values. Runs nest: a trace callback may scan text itself.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace lexer {

// Start-up: the scanner tables (init_tables), then the output stack, the UTF-8 buffer and the
// collector hook (init).
void init_tables();
void init();

// Trace events delivered to a callback; the bits form the event mask.
enum event : uint32_t {
    ev_prescan = 1, ev_scan = 2, ev_load = 4, ev_open = 8, ev_close = 16, ev_error = 32,
};
constexpr uint32_t all_events = 63;

// How a run scans; the defaults load every value into a new block.
struct scan_opts_t {
    bool one = false;          // stop after the first complete value at the outer level
    bool not_prescan = true;   // false: prescan mode (only structure is checked, no loaders run)
    bool not_scan = true;      // false: scan mode (tokens are checked, nothing is built)
    bool wrap = false;         // with one, still store a block holding the value
    uint32_t* consumed = nullptr;      // input used: characters for a string! source, else bytes
    const cell_t* callback = nullptr;  // a function! or routine! called with trace events
    const cell_t* source = nullptr;    // the string! or binary! the text comes from (callback
                                       // arguments, character positions)
    cell_t* into = nullptr;            // a block the values are appended to instead of dst
};

// Scans byte_length bytes of UTF-8 at text. The text must not move during the run, unless
// opts.source is the binary! it lies in (then the run reads a copy).
// Returns the token type of the run: the last token's type, or in scan and prescan modes the
// first value's type (error! when it is invalid). Syntax errors are raised with fire().
may_allocate int32_t scan(cell_t* dst, const uint8_t* text, uint32_t byte_length,
                          const scan_opts_t& opts = {});

// The same over a string! value from its index (length -1: to the tail), converted to UTF-8;
// the string is the source (opts.source is not read).
may_allocate int32_t scan_string(cell_t* dst, const cell_t* string, int32_t length,
                                 const scan_opts_t& opts = {});

// The to/make conversions from text: none when not everything was consumed, unset when the
// text was empty, else the first value.
may_allocate void scan_single(const cell_t* text, cell_t* target);
may_allocate cell_t* scan_single_arg(const cell_t* text);

// Calls a trace callback (function! or routine!) with the five arguments event, input, type,
// line and token (args[0..4]), and returns whether its result is truthy. The invoker pushes the
// arguments on the value stack before anything allocates, and writes the input argument back
// into args[1] after the call (a callback may move the input index). By default the
// interpreter calls the callback.
using callback_invoker_t = bool (*)(const cell_t* callback, uint32_t locals, cell_t* args);
extern callback_invoker_t invoke_callback;

// The event mask a callback asks for: the event words of the block that begins its body, or
// all events.
uint32_t trace_event_mask(const cell_t* callback);

// Collector hook: marks every active run's output cells, source and callback.
void mark_values();

}  // namespace lexer
