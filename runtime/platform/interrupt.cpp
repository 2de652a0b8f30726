/*
 * Carries a halt request to blocking waits through one eventfd: marking adds to its counter, which
 * keeps the descriptor readable until clearing reads the counter back to zero. open_interrupt has
 * to run first; without a descriptor, marking and clearing do nothing.
 */
#include "runtime/platform/interrupt.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {
int event_fd = -1;
}

void open_interrupt() {
    if (event_fd < 0) event_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void mark_interrupt() {
    if (event_fd < 0) return;
    // A signal handler can land between a system call and the check of its errno, so the write
    // must leave errno as it was.
    int saved = errno;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(event_fd, &one, sizeof one);
    errno = saved;
}

void clear_interrupt() {
    if (event_fd < 0) return;
    uint64_t n;
    [[maybe_unused]] ssize_t r = ::read(event_fd, &n, sizeof n);  // the counter back to 0
}

int interrupt_fd() { return event_fd; }

int wait_readable(int fd) {
    for (;;) {
        // poll skips a negative descriptor, so without an event_fd this is a plain wait on fd.
        pollfd p[2] = {{fd, POLLIN, 0}, {event_fd, POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        // Tested first, so the halt wins when both are ready.
        if (p[1].revents) return 0;
        if (p[0].revents) return 1;
    }
}

namespace {
void block(sigset_t* before) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, before);
}
}  // namespace

void block_interrupt() { block(nullptr); }

interrupt_blocked_t::interrupt_blocked_t() { block(&before_); }

// A Ctrl-C that came meanwhile is taken here, on this thread, as the mask is put back.
interrupt_blocked_t::~interrupt_blocked_t() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace platform
