// The fatal report: one table of messages and one writer, shared by the fault handlers and
// the run time's fatal routine.
#include <unistd.h>

#include "runtime/platform/platform.h"

namespace platform {

// The number is the index into the table for 0 to 34, so the order of the strings matters: 13
// gives "integer divide by zero", 32 "segmentation fault". Other numbers go through the switch,
// and the result is never null.
const char* fatal_message(int number) {
    static const char* const low[] = {
        "",                                   // 0: silent
        "access violation", "invalid alignment", "breakpoint", "single step", "bounds exceeded",
        "float denormal operan", "float divide by zero", "float inexact result",
        "float invalid operation", "float overflow", "float stack check", "float underflow",
        "integer divide by zero", "integer overflow", "privileged instruction",
        "invalid virtual address", "illegal instruction", "non-continuable exception",
        "stack error or overflow", "invalid disposition", "guard page", "invalid handle",
        "illegal operand", "illegal addressing mode", "illegal trap", "coprocessor error",
        "non-existent physical address", "object specific hardware error",
        "hardware memory error consumed AR", "hardware memory error consumed AO",
        "privileged register", "segmentation fault", "FPU error", "Bus error"};
    if (number >= 0 && number <= 34) return low[number];
    switch (number) {
        case 94: return "out of memory";
        case 95: return "no CATCH for THROW";
        case 98: return "assertion failed";
        case 99: return "unknown error";
        case 100: return "no value matched in CASE";
        case 101: return "no value matched in SWITCH";
        default: return "unknown error code!";
    }
}

// Writes the report without the C library's buffered streams: the fault handlers call it.
void write_fatal_report(int number, uintptr_t address) {
    // A stack buffer, so nothing is allocated. Each append checks n against its size, so text that
    // is too long would be cut, not overrun it.
    char buf[160];
    std::size_t n = 0;
    auto put = [&](const char* s) {
        while (*s && n < sizeof buf) buf[n++] = *s++;
    };
    // The digits come out lowest first and are copied back in reverse: 94 is stored as '4', '9'
    // and printed as "94". The do loop runs at least once, so 0 still prints a digit.
    auto put_dec = [&](int v) {
        char d[12];
        int i = 0;
        do { d[i++] = static_cast<char>('0' + v % 10); v /= 10; } while (v && i < 11);
        while (i && n < sizeof buf) buf[n++] = d[--i];
    };
    put("\n*** Runtime Error ");
    put_dec(number);
    put(": ");
    put(fatal_message(number));
    put("\n*** at: ");
    // Eight hex digits, highest first, with leading zeros kept: 0x1234 prints as 00001234.
    for (int shift = 28; shift >= 0 && n < sizeof buf; shift -= 4)
        buf[n++] = "0123456789ABCDEF"[(address >> shift) & 0xF];
    put("h\n");
    // The whole report goes out in one call with its length, so buf needs no terminating zero.
    ssize_t r = write(1, buf, n);
    (void)r;
}

}  // namespace platform
