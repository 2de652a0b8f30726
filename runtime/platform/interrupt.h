// A halt asked for (Ctrl-C), as the platform's blocking waits see it. The evaluator marks it when
// it records a halt and clears it when the halt is taken or dropped; a wait polls its descriptor
// beside what it waits for, so the halt ends the wait at once instead of when the wait is over.
#pragma once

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

}  // namespace platform
