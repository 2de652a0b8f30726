// The text UI's terminal when standard input is one and standard output is not (a session logged
// through a pipe, `tul | tee session.log`): the UI takes the terminal behind standard input, reads
// its size there, writes its modes there and never into the pipe, and lets the pipe's reader take
// the console's text before it writes.
#include "services/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// For the test's time: standard input a pseudo-terminal of the given size, standard output a
// pipe. gtest's own reports go to standard output, so a test reads what it checks first and
// asserts after the fixture has put both back.
struct piped_terminal_t {
    int master = -1, slave = -1, pipe_r = -1, pipe_w = -1, saved_in = -1, saved_out = -1;

    piped_terminal_t(int columns, int rows) {
        struct winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        int p[2];
        EXPECT_EQ(::pipe(p), 0);
        pipe_r = p[0];
        pipe_w = p[1];
        std::fflush(stdout);
        saved_in = ::dup(STDIN_FILENO);
        saved_out = ::dup(STDOUT_FILENO);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(pipe_w, STDOUT_FILENO);
    }

    ~piped_terminal_t() {
        term::leave_raw_mode();
        ::dup2(saved_in, STDIN_FILENO);
        ::dup2(saved_out, STDOUT_FILENO);
        for (int fd : {master, slave, pipe_r, pipe_w, saved_in, saved_out}) ::close(fd);
    }

    // What has arrived at fd so far.
    static std::string got(int fd) {
        std::string out;
        char buf[4096];
        struct pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        return out;
    }
    std::string terminal_got() const { return got(master); }
    std::string pipe_got() const { return got(pipe_r); }
};

TEST(PipedOutput, TheSizeIsTheInputTerminalsAndElse80x24) {
    int columns = 0, rows = 0, none_columns = 0, none_rows = 0;
    {
        piped_terminal_t t(100, 30);
        term::screen_size(columns, rows);
        struct winsize zero{};
        ::ioctl(t.slave, TIOCSWINSZ, &zero);
        term::screen_size(none_columns, none_rows);
    }
    EXPECT_EQ(columns, 100);
    EXPECT_EQ(rows, 30);
    EXPECT_EQ(none_columns, 80);
    EXPECT_EQ(none_rows, 24);
}

TEST(PipedOutput, TheUiTakesTheInputTerminalAndWritesNothingIntoThePipe) {
    bool active = false, after = true, raw = false, restored = false;
    std::string on_terminal, in_pipe;
    {
        piped_terminal_t t(100, 30);
        term::enter_raw_mode();
        active = term::active_q();
        struct termios mode{};
        ::tcgetattr(t.slave, &mode);
        raw = !(mode.c_lflag & (ICANON | ECHO)) && (mode.c_lflag & ISIG);
        term::hide_cursor();
        term::set_mouse(true);
        term::set_mouse(false);
        term::show_cursor();
        term::leave_raw_mode();
        after = term::active_q();
        ::tcgetattr(t.slave, &mode);
        restored = (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
        on_terminal = t.terminal_got();
        in_pipe = t.pipe_got();
    }
    EXPECT_TRUE(active);
    EXPECT_TRUE(raw);
    EXPECT_FALSE(after);
    EXPECT_TRUE(restored);
    EXPECT_EQ(on_terminal, "\x1b[?25l\x1b[?1000h\x1b[?1003h\x1b[?1015h\x1b[?1006h"
                           "\x1b[?1000l\x1b[?1003l\x1b[?1015l\x1b[?1006l\x1b[?25h");
    EXPECT_EQ(in_pipe, "");
}

TEST(PipedOutput, TheConsolesTextIsTakenBeforeTheUiWrites) {
    int left_after_reader = -1, left_stalled = -1;
    std::string read_by_reader;
    {
        piped_terminal_t t(100, 30);
        term::enter_raw_mode();
        // A reader that takes the text a moment after it was written.
        ASSERT_EQ(::write(STDOUT_FILENO, "text\n", 5), 5);
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            char buf[16];
            ssize_t n = ::read(t.pipe_r, buf, sizeof buf);
            if (n > 0) read_by_reader.assign(buf, size_t(n));
        });
        term::hide_cursor();
        ::ioctl(t.pipe_w, FIONREAD, &left_after_reader);
        reader.join();
        // A reader that takes nothing holds the UI up a moment, then no more.
        ASSERT_EQ(::write(STDOUT_FILENO, "more\n", 5), 5);
        term::show_cursor();
        term::hide_cursor();
        term::show_cursor();
        ::ioctl(t.pipe_w, FIONREAD, &left_stalled);
    }
    EXPECT_EQ(read_by_reader, "text\n");
    EXPECT_EQ(left_after_reader, 0);
    EXPECT_EQ(left_stalled, 5);
}

}  // namespace
