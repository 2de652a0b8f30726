// Process start: the arguments, fault handlers on an alternate signal stack, and the
// interpreter's thread with its large stack and guard zone.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/platform/interrupt.h"
#include "runtime/platform/platform.h"

extern "C" char __executable_start;  // the program's load base

namespace platform {

int argc = 0;
char** argv = nullptr;
void (*before_fault_report)() = nullptr;

namespace {

constexpr std::size_t big_stack_size = 256u << 20;
constexpr std::size_t guard_size = 1u << 20;  // inaccessible zone below the stack

uintptr_t guard_lo = 0, guard_hi = 0;  // the big stack's guard zone

uintptr_t code_offset(const ucontext_t* uc) {
    uintptr_t pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    uintptr_t base = reinterpret_cast<uintptr_t>(&__executable_start);
    return (pc >= base ? pc - base : pc) & 0xFFFFFFFFu;
}

int fpe_number(int code) {
    switch (code) {
        case FPE_INTDIV: return 13;
        case FPE_INTOVF: return 14;
        case FPE_FLTDIV: return 7;
        case FPE_FLTOVF: return 10;
        case FPE_FLTUND: return 12;
        case FPE_FLTRES: return 8;
        case FPE_FLTINV: return 9;
        case FPE_FLTSUB: return 5;
        default: return 33;
    }
}

void on_fault(int sig, siginfo_t* info, void* ctx) {
    const auto* uc = static_cast<const ucontext_t*>(ctx);
    uintptr_t at = code_offset(uc);
    uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
    int number = 99;
    switch (sig) {
        case SIGSEGV: number = (addr >= guard_lo && addr < guard_hi) ? 19 : 1; break;
        case SIGFPE: number = fpe_number(info->si_code); break;
        case SIGILL: number = 17; break;
        case SIGBUS: number = 34; break;
        case SIGTRAP: number = 3; break;
    }
    if (before_fault_report) before_fault_report();
    write_fatal_report(number, at);
    _exit(number);
}

// Each thread needs its own alternate stack for the fault handlers. It comes from mmap, as a
// sanitizer run time that releases it at thread exit expects.
void set_alt_stack() {
    constexpr std::size_t size = 64 * 1024;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = p;
    ss.ss_size = size;
    sigaltstack(&ss, nullptr);
}

void install_fault_handlers() {
    set_alt_stack();
    struct sigaction sa{};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGSEGV, SIGFPE, SIGILL, SIGBUS}) sigaction(s, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, not a death
}

struct thread_job {
    int (*fn)();
    int status;
};

void* thread_main(void* p) {
    set_alt_stack();
    auto* job = static_cast<thread_job*>(p);
    job->status = job->fn();
    return nullptr;
}

}  // namespace

void start(int c, char** v) {
    static char* no_args[] = {const_cast<char*>("tul"), nullptr};
    if (c < 1 || !v) {
        c = 1;
        v = no_args;
    }
    argc = c;
    argv = v;
    // One malloc arena: the interpreter's thread would otherwise get an arena of its own, which
    // grows page range by page range (a system call each, about twenty in a start-up) where the
    // main arena grows by 128 KB steps. The threads beside it (prefaulting, a child's pipes)
    // allocate little.
    mallopt(M_ARENA_MAX, 1);
    install_fault_handlers();
}

int run_on_big_stack(int (*fn)()) {
    // The stack with an inaccessible guard zone below it, so that an overflow faults there and
    // is told apart from any other access violation.
    std::size_t total = big_stack_size + guard_size;
    void* mem = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    thread_job job{fn, 0};
    if (mem == MAP_FAILED) return fn();  // no room for the big stack: run where we are
    mprotect(mem, guard_size, PROT_NONE);
    guard_lo = reinterpret_cast<uintptr_t>(mem);
    guard_hi = guard_lo + guard_size;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, static_cast<char*>(mem) + guard_size, big_stack_size);
    pthread_t t;
    if (pthread_create(&t, &attr, thread_main, &job) != 0) {
        pthread_attr_destroy(&attr);
        return fn();
    }
    pthread_attr_destroy(&attr);
    block_interrupt();  // this thread only waits: Ctrl-C goes to the interpreter's
    pthread_join(t, nullptr);
    return job.status;
}

void end_on_broken_pipe() {
    std::fflush(nullptr);
    signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGPIPE);
    std::_Exit(141);  // only if the signal could not end the process
}

}  // namespace platform
