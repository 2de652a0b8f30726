// A halt asked for (Ctrl-C), as the platform's blocking waits see it. The evaluator marks it when
// it records a halt and clears it when the halt is taken or dropped; a wait polls its descriptor
// beside what it waits for, so the halt ends the wait at once instead of when the wait is over.
#pragma once
#include <signal.h>

namespace platform {

void open_interrupt();  // at start-up, before any signal handler can mark it
// Async-signal-safe: the descriptor reads as ready until clear_interrupt.
void mark_interrupt();
void clear_interrupt();
// The descriptor to poll for reading (-1 when none could be made: waits then cannot be cut short).
int interrupt_fd();
// Waits until fd has something to read (or has ended, or failed) or a halt is asked for: 1 when
// fd is ready, 0 for the halt, -1 when the wait failed.
int wait_readable(int fd);

// Ctrl-C is taken on the interpreter's thread alone. Its handler run on another thread may come
// after the native it was meant for has returned (the child of call/wait dies of the same
// Ctrl-C at once), when the line has ended and the next edit is on: the halt is then too late.
// block_interrupt leaves it to the other threads for good (the thread that only waits for the
// interpreter's); while an interrupt_blocked_t lives, this thread does, and the threads it
// starts, which inherit its mask, never take it.
void block_interrupt();
class interrupt_blocked_t {
public:
    interrupt_blocked_t();
    ~interrupt_blocked_t();
    interrupt_blocked_t(const interrupt_blocked_t&) = delete;
    interrupt_blocked_t& operator=(const interrupt_blocked_t&) = delete;

private:
    sigset_t before_;
};

}  // namespace platform
