// The library's top level: the .tul sources the program embeds are scanned and evaluated in
// order at start-up (stage 9); the console's launch (console/launch.h) follows (stage 10).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/cell.h"

namespace boot {

struct source_t {
    const char* name;
    const char* text;
    std::size_t size;
};

extern bool library_q;  // while the sources run: functions made are library code

void load();  // stage 5's boot step (nothing to decode: there is no boot image)
// Evaluates the sources in order; the list ends with a {nullptr} entry.
may_allocate void run_top_level(const source_t* sources);
// When set, gives the code of the index-th source in `dst` in place of scanning its text
// (start-up from the boot image, which holds each source as the lexer makes it).
extern void (*code_of_source)(cell_t* dst, uint32_t index);
// Set by a program that holds a boot image: the build's routine-spec document decoded into
// `dst` (a block of each spec block followed by its routine's word), or the error catalogue's
// object; false without an image.
extern bool (*routine_specs_of_image)(cell_t* dst);
extern bool (*catalogue_of_image)(cell_t* dst);
// Start-up (the library's boot and the console's launch) runs in the general evaluator: it
// evaluates most blocks once or twice, and preparing them cost more than it saved. Preparation
// resumes, as TUL_PREPARE asks, when the user's code starts (the console's first user code).
void suspend_preparation();
void resume_preparation();
// A boot image that does not fit this program: the error line, then exit status 1.
[[noreturn]] void image_mismatch();
// The index after the word Tul and its header block in the code block, or no_header.
constexpr uint32_t no_header = 0xFFFFFFFF;
uint32_t body_index(const cell_t* code);

}  // namespace boot
