// Non-local exits and fatal run-time errors.
//
// Rare exits (errors raised through fire, quit, stack overflow, out of memory, the lexer's
// abort) are a C++ exception carrying the code. Frequent exits (break, continue, return, exit,
// throw) set rt::pending and return: the evaluator and every native that evaluates code test it
// after each step and return at once; rt::check_pending() turns a pending code into the
// exception where user code is called from deep inside C++ (sort comparators, callbacks).
#pragma once
#include <cstdint>

namespace rt {

enum code : uint32_t {
    code_none = 0,
    code_lexer_abort = 10,
    code_quit = 0x0BADCAFE,
    code_throw = 0x7FFFFFFA,
    code_exit = 0x7FFFFFFB,
    code_return = 0x7FFFFFFC,
    code_continue = 0x7FFFFFFD,
    code_break = 0x7FFFFFFE,
    code_error = 0x7FFFFFFF,
};

extern uint32_t pending;  // the code in flight, 0 when none (the system record's thrown code)

// break, continue, return, exit and throw: the exits that land on a frame of Tul code.
inline bool exit_code_q(uint32_t code) { return code >= code_throw && code <= code_break; }

struct thrown {  // the exception of the rare exits
    uint32_t code;
};

[[noreturn]] void throw_code(uint32_t code);  // sets pending and throws
inline void check_pending() {
    if (pending) throw_code(pending);
}

// Ends the process with "*** Runtime Error N: message" and "*** at: XXXXXXXXh" (number 0: a
// silent exit with status 0); the report is platform::write_fatal_report's.
[[noreturn]] void fatal(int number, uintptr_t address = 0);
// A branch that cannot be taken: fatal error 101. The debug build first names the place (the
// caller's, through the builtins g++ and clang++ both have; clang++ 14 has no source_location).
[[noreturn]] void unreachable(const char* file = __builtin_FILE(), int line = __builtin_LINE());

void set_quit_status(int status);  // `quit/return`: kept until the quit code reaches the root
int exit_status_of_quit();

}  // namespace rt

namespace rt {
// A part not built yet: says so and ends the process (status 98), never silently succeeds.
[[noreturn]] void not_built(const char* what);
}  // namespace rt
