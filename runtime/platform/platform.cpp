// Platform layer over POSIX (being built).
#include "runtime/platform/platform.h"

namespace platform {
int argc = 0;
char** argv = nullptr;
void start(int c, char** v) { argc = c; argv = v; }
int run_on_big_stack(int (*fn)()) { return fn(); }
}  // namespace platform
