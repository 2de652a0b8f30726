// The unit tests drive the text UI's engine directly (windows, event loops, storms of scripts).
// Run from a terminal, ctest hands them that terminal as standard input, and the engine takes the
// terminal behind standard input whatever standard output is: raw mode, frames and cursor queries
// on the developer's screen, keys read away from it. So the whole program reads the null device;
// a test that needs a terminal makes one of its own (tests/services/terminal_test.cpp).
#include <fcntl.h>
#include <unistd.h>

namespace {

const bool input_detached = [] {
    if (!::isatty(STDIN_FILENO)) return false;
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    return true;
}();

}  // namespace
