// The platform layer: the effects the run time needs from the operating system, over POSIX.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Process start: fault handlers on an alternate signal stack, SIGPIPE ignored, the arguments.
void start(int argc, char** argv);
// Runs fn on a thread with a large stack (256 MB) and returns its status. A runaway C recursion
// on that thread ends as fatal run-time error 19, not as a bare signal death.
int run_on_big_stack(int (*fn)());
void init();  // the run-time initialisation's platform step

extern int argc;     // with the program path: never below 1
extern char** argv;  // null-terminated

// Virtual memory: reserve and commit read-write pages. A refusal answers null (false), which
// the memory manager turns into a language error.
void* alloc_virtual(std::size_t size);
// A ceiling on the bytes alloc_virtual hands out at once (0: none), beyond which it refuses:
// the tests' and the fuzzer's way to make allocations fail.
extern std::size_t virtual_limit;
bool free_virtual(void* p, std::size_t size);
// Faults in the pages of [p, p + size) for writing in one call, ahead of their first writes
// (each of which would otherwise fault alone); nothing where the kernel cannot.
void populate(void* p, std::size_t size);
bool protect_none(void* p, std::size_t size);  // pages inaccessible (collector torture mode)
// The pages of [from, from + size) moved, not copied, to [to, to + size) (a piece of another
// mapping of alloc_virtual's, whose pages there it replaces): [from, from + size) stays mapped,
// its pages gone (they read as zero). False where the kernel cannot (before 5.7), nothing
// changed. Page-aligned, whole pages.
bool move_pages(void* from, std::size_t size, void* to);
// A mapping of alloc_virtual resized to size bytes, moved if it must be: the pages kept keep
// their contents (and stay faulted in), pages added read as zero. Null when refused (growth past
// virtual_limit, or the system's refusal): the mapping is then as it was.
void* resize_virtual(void* p, std::size_t old_size, std::size_t size);
// Address space only: inaccessible pages that take no memory until committed (null if refused).
void* reserve_virtual(std::size_t size);
// A piece of a reservation made read-write (the pages it touches), counted as alloc_virtual
// counts (and refused as it refuses); uncommit_virtual gives back the pages wholly inside the
// piece (they read as zero) and its count.
bool commit_virtual(void* p, std::size_t size);
void uncommit_virtual(void* p, std::size_t size);
// A large block about to be filled at once: the kernel may back it with huge pages (fewer
// faults). Only its 2 MB-aligned interior is advised; failure changes nothing.
void advise_filled_soon(void* p, std::size_t size);
// The whole pages inside [p, p + size) go back to the system and read as zero when touched again
// (their contents were moved away); failure changes nothing.
void release_pages(void* p, std::size_t size);

// Current directory, always ending in "/"; environment.
std::string get_current_dir();
bool set_current_dir(const std::string& dir);
bool get_env(const char* name, std::string& value);
bool set_env(const char* name, const char* value);  // value null removes the variable

// Sleeps seconds (truncated to milliseconds, at least 1 ms), or until a halt is asked for
// (runtime/platform/interrupt.h): false when the halt cut it short.
bool sleep(double seconds);
// Writes all n bytes to fd, going on after a short write or EINTR; false on any other failure
// (async-signal-safe).
bool write_all(int fd, const char* p, std::size_t n);
// Seconds since midnight UTC; with precise, the fraction of the second too.
double get_time(bool precise);
// Today's packed date: year << 17 | month << 12 | day << 7 | zone (bit 6 west, bits 2-5 hours,
// bits 0-1 quarter hours); the zone is 0 with utc.
uint32_t get_date(bool utc);
uint32_t pack_zone(int offset_minutes);  // minutes east of UTC
int64_t monotonic_ns();

// The fatal report: "*** Runtime Error N: message" and "*** at: XXXXXXXXh" on standard output,
// written without the C library's buffered streams (async-signal-safe: the fault handlers call
// it). fatal_message(number) is the message of the report.
const char* fatal_message(int number);
void write_fatal_report(int number, uintptr_t address);
// Called by the fault handlers before their report, when set: the console's hook that gives the
// terminal back (its modes, the paste marks, the title), as the other ways out do. It must be
// async-signal-safe.
extern void (*before_fault_report)();

// Standard output's reader has gone: the process ends quietly, killed by SIGPIPE as a Unix
// filter is (status 141 in a shell). Exit handlers run first (the terminal is restored).
[[noreturn]] void end_on_broken_pipe();

}  // namespace platform

namespace math {
// mode: 0 tangent, 1 cosine, 2 sine; folds the angle into the range where the function is exact.
double degrees_to_radians(double degrees, int mode);
}  // namespace math
