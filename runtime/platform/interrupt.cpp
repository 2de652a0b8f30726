#include "runtime/platform/interrupt.h"

#include <poll.h>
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

bool interrupt_marked() {
    if (event_fd < 0) return false;
    pollfd p{event_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

int interrupt_fd() { return event_fd; }

}  // namespace platform
