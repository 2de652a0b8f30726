// Print hooks and console output. `print` and `prin` hand a formed string to every value hook;
// the first one, the console printer, writes it to standard output as UTF-8 (escape sequences
// pass through to the terminal, LF line ends). Every print is wrapped in hooks::before_print and
// hooks::after_print, which erase and redraw an inline text UI. A failed write (a closed pipe,
// a full disk) loses that output and printing goes on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/cell.h"

namespace print {

using value_hook_t = void (*)(const cell_t* str, bool newline);
using raw_hook_t = void (*)(const char* text, uint32_t length, int flag);

void init();  // the hook lists, with the console printer as the first value hook
void call_value_hooks(const cell_t* str, bool newline);  // `print` (newline) and `prin`
void call_raw_hooks(const char* text, uint32_t length, int flag);
void console_print(const cell_t* str, bool newline);

}  // namespace print

namespace console_out {

void init();  // module initialiser

// Writers to standard output (fd 1 unless redirected for tests). unit: 1, 2 or 4.
void write_utf8(const uint8_t* p, uint32_t bytes, uint32_t unit, bool newline);
const char* write_c_string(const char* s);
void write_bytes(const char* p, size_t n);
void flush();

// What standard output got since its last line break or carriage return (empty when that is
// too long to follow): the line editor begins its edit after it, where the cursor stands.
std::string_view line_so_far();
// Output written some other way (the line editor's, the text UI's frames) left the cursor where
// this cannot follow: the line is taken as begun afresh.
void forget_line();

// The low-level typed print of the run time (fatal reports, debugging): one line of items,
// wrapped in the gui hooks like every print.
void print_line(const char* text);

// Tests: send output to another file descriptor; returns the previous one.
int set_output_fd(int fd);

}  // namespace console_out
