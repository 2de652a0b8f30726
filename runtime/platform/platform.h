// The platform layer: the effects the run time needs from the operating system, over POSIX.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Process start: fault handlers on an alternate signal stack, SIGPIPE ignored, the command line.
void start(int argc, char** argv);
// Runs fn on a thread with a large stack (256 MB) and returns its status.
int run_on_big_stack(int (*fn)());
void init();  // runtime/init's platform step

extern int argc;
extern char** argv;

// Virtual memory: reserve and commit read-write pages; release them. Failures return null/false.
void* alloc_virtual(std::size_t size);
bool free_virtual(void* p, std::size_t size);
bool protect_none(void* p, std::size_t size);  // makes pages inaccessible (collector torture)

// Current directory (ends in "/"), environment.
std::string get_current_dir();
bool set_current_dir(const std::string& dir);
bool get_env(const char* name, std::string& value);
bool set_env(const char* name, const char* value);  // value null unsets

// Clocks: wall time in microseconds since the epoch, a monotonic counter in nanoseconds,
// the local zone's offset from UTC in seconds for a given time.
int64_t now_us();
int64_t monotonic_ns();
int32_t zone_offset_s(int64_t epoch_s);
void sleep_ms(int64_t ms);

}  // namespace platform

namespace math {
double degrees_to_radians(double degrees);
}
