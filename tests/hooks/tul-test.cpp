// The test build of the program: tul with the fault-trigger hook, which the release program
// does not have. TUL_TEST_FAULT picks the exit path to take at start-up, so the tests can prove
// every one: divide, segv, recursion, throw, quit or fatal:N. Two more switches make memory
// run out: TUL_TEST_MEMORY_LIMIT=N refuses the series memory beyond N bytes, and
// TUL_TEST_NEW_LIMIT=N fails every C++ allocation (new) of more than N bytes once the program
// has started.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "program/start.h"
#include "runtime/platform/platform.h"
#include "runtime/throw.h"

namespace {

volatile int zero = 0;
std::size_t new_limit = 0;  // 0: no limit

int recurse(int n) {
    if (n < 0) return 0;  // never: keeps the compiler from calling it endless
    volatile char pad[256];
    pad[0] = static_cast<char>(n);
    return recurse(n + 1) + pad[0];
}

void* allocate(std::size_t n) {
    if (new_limit && n > new_limit) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

// The sanitizer build stops at undefined behaviour; this division must reach the processor.
__attribute__((no_sanitize("undefined"))) int divide(int a, int b) { return a / b; }

void test_fault() {
    if (const char* m = std::getenv("TUL_TEST_MEMORY_LIMIT")) platform::virtual_limit = std::strtoull(m, nullptr, 10);
    if (const char* m = std::getenv("TUL_TEST_NEW_LIMIT")) new_limit = std::strtoull(m, nullptr, 10);
    const char* f = std::getenv("TUL_TEST_FAULT");
    if (!f) return;
    if (!std::strcmp(f, "divide")) std::printf("%d", divide(7, zero));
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

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) { return start::entry(argc, argv, test_fault); }
