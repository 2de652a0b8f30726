// The test build of the program: tul with the fault-trigger hook, which the release program
// does not have. TUL_TEST_FAULT picks the exit path to take at start-up, so the tests can prove
// every one: divide, segv, recursion, throw, quit or fatal:N.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program/start.h"
#include "runtime/throw.h"

namespace {

volatile int zero = 0;

int recurse(int n) {
    if (n < 0) return 0;  // never: keeps the compiler from calling it endless
    volatile char pad[256];
    pad[0] = static_cast<char>(n);
    return recurse(n + 1) + pad[0];
}

void test_fault() {
    const char* f = std::getenv("TUL_TEST_FAULT");
    if (!f) return;
    if (!std::strcmp(f, "divide")) std::printf("%d", 7 / zero);
    if (!std::strcmp(f, "segv")) *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(zero) + 8) = 1;
    if (!std::strcmp(f, "recursion")) recurse(0);
    if (!std::strcmp(f, "throw")) rt::throw_code(rt::code_break);
    if (!std::strcmp(f, "quit")) {
        rt::set_quit_status(3);
        rt::throw_code(rt::code_quit);
    }
    if (!std::strncmp(f, "fatal:", 6)) rt::fatal(std::atoi(f + 6), 0x1234);
}

}  // namespace

int main(int argc, char** argv) { return start::entry(argc, argv, test_fault); }
