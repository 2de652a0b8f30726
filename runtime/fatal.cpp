// Fatal run-time errors (being built).
#include <cstdlib>

#include "runtime/throw.h"

namespace rt {
uint32_t pending = 0;
void fatal(int number, uintptr_t) { std::_Exit(number); }
int exit_status_of_quit() { return 0; }
[[noreturn]] void throw_code(uint32_t code) { pending = code; throw thrown{code}; }
}  // namespace rt
#include <cstdio>
namespace rt {
void not_built(const char* what) {
    std::fprintf(stderr, "*** not built yet: %s\n", what);
    std::_Exit(98);
}
}  // namespace rt
