// Child processes over POSIX: posix_spawnp with standard streams taken from this process, the
// null device, a file or a pipe. The pipes of one child are served together by one poll loop,
// so a child that fills its output while its input is still being written never deadlocks.
// Every descriptor is close-on-exec; a child that is not waited for is reaped in the background.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace child {

// Where one standard stream of the child goes.
struct stream_t {
    enum kind_t { inherit, null, pipe, file } kind = inherit;
    std::string path;  // kind file: read for input, appended to (created when missing) for output
};

struct spec_t {
    std::vector<std::string> argv;  // argv[0] is searched on PATH
    stream_t in, out, err;
    // The bytes of a piped input. They are read while the child runs, and nothing else runs
    // meanwhile: a view into a buffer the collector moves is safe for the call.
    std::string_view input;
    bool wait = false;
};

// What a piped stream gave, in the pieces it was read in (no copy while the child runs).
struct output_t {
    struct piece_t {
        std::unique_ptr<char[]> data;
        size_t size;
    };
    std::vector<piece_t> pieces;
    size_t size = 0;
    // More came than a series holds: the pipe was closed there (the child sees a broken pipe).
    bool overflow = false;
    std::string text() const;  // the pieces joined
};

struct result_t {
    // Waited: the exit status (128 + n after signal n; 127 program not found, 126 not runnable).
    // Not waited: the process id. -1: a pipe or the input file could not be opened, or the
    // program could not be started and no status is asked for.
    int32_t status = -1;
    output_t out, err;
};

// May block while the child runs. Writes into the pipes never raise SIGPIPE (it is ignored
// in this process and set back to its default in the child).
result_t run(const spec_t& spec);

// Starts argv with every stream on the null device and does not wait; failures are silent.
void start_quiet(const std::vector<std::string>& argv);

}  // namespace child
