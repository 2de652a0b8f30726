// Print hooks and console output. Output is UTF-8 whether or not it goes to a terminal; escape
// sequences pass through to the terminal, which interprets them itself; lines end in LF.
#include "runtime/print.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/platform/platform.h"
#include "runtime/unicode.h"

namespace print {

namespace {
std::vector<value_hook_t> value_hooks;
std::vector<raw_hook_t> raw_hooks;
}  // namespace

void init() {
    value_hooks.clear();
    raw_hooks.clear();
    value_hooks.reserve(5);
    raw_hooks.reserve(5);
    value_hooks.push_back(console_print);
}

void call_value_hooks(const cell_t* str, bool newline) {
    // A hook may add or remove hooks: walk a copy.
    std::vector<value_hook_t> hooks = value_hooks;
    for (value_hook_t h : hooks) h(str, newline);
}

void call_raw_hooks(const char* text, uint32_t length, int flag) {
    std::vector<raw_hook_t> hooks = raw_hooks;
    for (raw_hook_t h : hooks) h(text, length, flag);
}

void console_print(const cell_t* str, bool newline) {
    if (hooks::before_print) hooks::before_print();
    alloc::series_buffer_t* b = alloc::buffer_of(str->w2);
    uint32_t unit = b->unit();
    if (unit != 1 && unit != 2 && unit != 4) {
        char line[64];
        std::snprintf(line, sizeof line, "Error: unknown string encoding: %u", unit);
        console_out::write_c_string(line);
        console_out::write_bytes("\n", 1);
    } else {
        uint32_t chars;
        const uint8_t* p = unicode::string_head(str, &unit, &chars);
        console_out::write_utf8(p, chars * unit, unit, newline);
    }
    std::fflush(nullptr);
    if (hooks::after_print) hooks::after_print();
}

}  // namespace print

namespace console_out {

namespace {

int out_fd = 1;
bool broken = false;  // the reader went away: later output is dropped

// What standard output got since its last line break or carriage return, for the line editor's
// start column. Longer than this, the column is not followed (taken as the line's start).
constexpr size_t line_tail_max = 4096;
std::string line_tail;
bool line_tail_lost = false;

void follow_line(const char* p, size_t n) {
    size_t from = 0;
    for (size_t i = n; i > 0; i--) {
        if (p[i - 1] == '\n' || p[i - 1] == '\r') {
            from = i;
            line_tail.clear();
            line_tail_lost = false;
            break;
        }
    }
    if (line_tail_lost) return;
    if (line_tail.size() + (n - from) > line_tail_max) {
        line_tail.clear();
        line_tail_lost = true;
        return;
    }
    line_tail.append(p + from, n - from);
}

// Writes everything, retrying interrupted and partial writes. A failure (a closed pipe, a full
// disk) loses the output and printing goes on.
void write_all(const char* p, size_t n) {
    if (out_fd == 1) std::fflush(stdout);  // what the C library holds goes first, in order
    if (!broken) follow_line(p, n);
    while (n > 0 && !broken) {
        ssize_t w = ::write(out_fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) {
                // Standard output's reader went away: end as Unix filters do, quietly, with
                // the SIGPIPE status. Other outputs (tests) just lose what follows.
                if (out_fd == 1) platform::end_on_broken_pipe();
                broken = true;
            }
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

void init() {}

int set_output_fd(int fd) {
    int old = out_fd;
    out_fd = fd;
    broken = false;
    return old;
}

void write_bytes(const char* p, size_t n) { write_all(p, n); }

std::string_view line_so_far() { return line_tail_lost ? std::string_view() : std::string_view(line_tail); }

void forget_line() {
    line_tail.clear();
    line_tail_lost = false;
}

void write_utf8(const uint8_t* p, uint32_t bytes, uint32_t unit, bool newline) {
    char buffer[1024];
    uint32_t used = 0;
    for (const uint8_t* end = p + bytes; p + unit <= end; p += unit) {
        int32_t cp = unicode::read_unit(p, unit);
        if (static_cast<uint32_t>(cp) > 0x10FFFF) cp = 0xFFFD;  // not encodable: shown as the replacement
        used += static_cast<uint32_t>(unicode::encode_utf8(cp, reinterpret_cast<uint8_t*>(buffer) + used));
        if (used > 1020) {
            write_all(buffer, used);
            used = 0;
        }
    }
    if (newline) buffer[used++] = '\n';
    write_all(buffer, used);
}

const char* write_c_string(const char* s) {
    size_t n = std::strlen(s);
    write_all(s, n);
    print::call_raw_hooks(s, static_cast<uint32_t>(n), 0);
    return s;
}

void flush() { std::fflush(nullptr); }

void print_line(const char* text) {
    if (hooks::before_print) hooks::before_print();
    write_c_string(text);
    write_all("\n", 1);
    if (hooks::after_print) hooks::after_print();
}

}  // namespace console_out
