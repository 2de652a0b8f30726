// Fatal run-time errors and the exits' state: the one exit (its report is the platform's), the
// pending code, the quit status.
#include <cstdio>
#include <cstdlib>

#include "runtime/debug.h"
#if TUL_HAVE_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

#include "runtime/heap.h"
#include "runtime/platform/platform.h"
#include "runtime/throw.h"

namespace rt {

uint32_t pending = 0;
static int quit_status = 0;

void fatal(int number, uintptr_t address) {
    std::fflush(stdout);
    if (number != 0) platform::write_fatal_report(number, address);
    heap::free_all();
    std::exit(number);
}

void unreachable(const char* file, int line) {
    if constexpr (asserts_on) {
        std::fflush(stdout);
        std::fprintf(stderr, "*** unreachable code reached at %s:%d\n", file, line);
    }
    fatal(101);
}

void assertion_failed(const char* condition, const char* file, int line) {
    std::fflush(stdout);
    std::fprintf(stderr, "*** assertion failed: %s at %s:%d\n", condition, file, line);
#if TUL_HAVE_SANITIZER
    __sanitizer_print_stack_trace();
#endif
    fatal(98);
}

[[noreturn]] void throw_code(uint32_t code) {
    pending = code;
    throw thrown{code};
}

void set_quit_status(int status) { quit_status = status; }
int exit_status_of_quit() { return quit_status; }

void not_built(const char* what) {
#if TUL_FUZZ_HOOKS
    throw_code(code_quit);  // the fuzzer's script stops here, as at the end of its budget
#endif
    std::fflush(stdout);
    std::fprintf(stderr, "*** not built yet: %s\n", what);
    std::_Exit(98);
}

}  // namespace rt
