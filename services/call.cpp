// The process runner: Tul values in and out of a child process (runtime/platform/child.h).
#include "services/call.h"

#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "runtime/raise.h"
#include "runtime/platform/child.h"
#include "runtime/stack.h"
#include "services/command-words.h"

namespace call {

namespace {

bool given(const cell_t* c) { return c && !cell::is(c, type::none); }

bool file_q(const cell_t* c) { return cell::type_of(c) == type::file; }


// Captured bytes go to the target's tail: a binary's bytes as they are, a string's decoded
// from UTF-8. Both append, so successive calls keep their order.
void store(cell_t* target, const child::output_t& out) {
    if (out.overflow) fire(err::internal_no_memory);
    if (out.size == 0) return;
    if (!cell::is(target, type::binary)) {
        string::append_utf8(target, out.text());
        return;
    }
    binary::reserve_bytes(target, static_cast<uint32_t>(out.size));
    for (const child::output_t::piece_t& p : out.pieces) {
        binary::append_bytes(target, p.data.get(), static_cast<uint32_t>(p.size));
    }
}

// Where an output stream goes: a file appended to, a pipe captured for a value, the
// console's own output with /console, else nowhere.
child::stream_t output_stream(const cell_t* target, bool console) {
    child::stream_t s;
    if (given(target)) {
        if (file_q(target)) {
            s.kind = child::stream_t::file;
            s.path = file::to_local_path(target, false);
        } else {
            s.kind = child::stream_t::pipe;
        }
    } else {
        s.kind = console ? child::stream_t::inherit : child::stream_t::null;
    }
    return s;
}

}  // namespace

int32_t call(const char* command, size_t size, const hooks::call_opts_t& opts) {
    const std::string text(command, size);
    child::spec_t spec;
    if (opts.shell) {
        spec.argv = {"/bin/sh", "-c", text};
    } else if (opts.program) {
        spec.argv = {text};
    } else if (!command_words::split(text, spec.argv)) {
        cell_t* c = file::push_local_name(text, false);
        fire(err::script_invalid_arg, c);
    }
    if (spec.argv.empty()) return 0;  // only blanks: nothing to start

    std::string input;
    if (given(opts.input)) {
        if (file_q(opts.input)) {
            spec.in.kind = child::stream_t::file;
            spec.in.path = file::to_local_path(opts.input, false);
        } else {
            // A string goes as its local bytes (lines end in LF), a binary's bytes as they are.
            spec.in.kind = child::stream_t::pipe;
            if (cell::is(opts.input, type::binary)) {
                spec.input = {reinterpret_cast<const char*>(binary::rs_head(opts.input)),
                              static_cast<size_t>(binary::rs_length_q(opts.input))};
            } else {
                input = file::to_local_bytes(opts.input);
                spec.input = input;
            }
        }
    }
    spec.out = output_stream(opts.output, opts.console);
    spec.err = output_stream(opts.error, opts.console);
    // Any redirection, and /console, waits for the child.
    spec.wait = opts.wait || opts.console || given(opts.input) || given(opts.output) || given(opts.error);

    child::result_t r = child::run(spec);
    if (spec.out.kind == child::stream_t::pipe) store(opts.output, r.out);
    if (spec.err.kind == child::stream_t::pipe) store(opts.error, r.err);
    return r.status;
}

void init() { hooks::process_call = call; }

}  // namespace call
