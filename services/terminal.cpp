// Terminal control: termios raw mode of either kind, the size, console input and its queue, and
// the text UI's session (DEC private modes, its signal handlers, waiting).
//
// Raw mode turns ICANON, ECHO, IEXTEN, IXON, ICRNL, BRKINT, INPCK and ISTRIP off and keeps OPOST,
// so console output printed while a window is shown needs no mode swap. The line editor's kind
// turns ISIG off too (Ctrl-C is a key); the UI's keeps it on with Ctrl-C as the interrupt (VQUIT
// and VSUSP off): a runaway actor can always be stopped. Input is polled and read on fd 0
// without O_NONBLOCK, which fd 1 shares on a terminal. The UI's waits poll fd 0 and a self-pipe
// that the SIGWINCH, SIGINT and SIGCONT handlers write to.
//
// Raw mode of either kind turns the suspend key off, but a SIGTSTP sent by hand or by a job-control
// shell still stops the process: its handler puts the terminal back first, and the terminal is
// taken again when the process goes on (SIGCONT, also after SIGSTOP), the UI's next frame drawing
// the window whole and the line editor's next key being key_resumed (it draws its edit again).
#include "services/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "evaluator/interpreter.h"
#include "runtime/platform/platform.h"

namespace term {

namespace {

volatile sig_atomic_t active = 0;
volatile sig_atomic_t mouse_on = 0, cursor_hidden = 0, alt_on = 0;
volatile sig_atomic_t resized = 0, interrupted = 0, resumed = 0;
// Stopped by SIGTSTP with the terminal given back: SIGCONT takes it again.
volatile sig_atomic_t suspended = 0;
// The process went on after a stop with the line editor's raw mode on: read_key's next key is
// key_resumed.
volatile sig_atomic_t raw_resumed = 0;
void (*stop_hook)(bool stopping) = nullptr;
// Cursor position queries sent and not answered yet.
volatile sig_atomic_t queries = 0;
int wake_pipe[2] = {-1, -1};
// Bytes the terminal held at the last count (FIONREAD) and not read since: a read takes one
// without waiting, and key_waiting needs no system call. Counted afresh at every mode switch
// and whenever the UI reads, which take what the count promised.
int known_ready = 0;

// The terminal's own mode, saved by the first switch to raw, and the raw mode set now.
struct termios own_mode, raw_mode;
volatile sig_atomic_t raw_kind = int(raw_t::off);
raw_t before_ui = raw_t::off;  // the kind the UI's raw mode replaced

// The handlers this module replaces while the UI is active, put back when it ends.
// Every signal whose default ends the process and that can be caught.
constexpr int restored_signals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGSEGV, SIGFPE,  SIGILL,  SIGBUS,
                                    SIGABRT, SIGUSR1,   SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                    SIGPROF, SIGSYS,    SIGTRAP, SIGPOLL, SIGPWR,  SIGSTKFLT};
constexpr int restored_count = sizeof restored_signals / sizeof restored_signals[0];
struct sigaction saved_actions[restored_count];
bool replaced[restored_count];
struct sigaction saved_int, saved_winch, saved_tstp, saved_cont;

// The terminal the UI draws on: standard output when it is one, else the terminal behind standard
// input (`tul | tee session.log`: the log keeps the session's text, not the window's frames).
// -1 when there is none; found when the UI first starts.
volatile sig_atomic_t ui_fd = -1;
// Standard output is a pipe to another program while the UI draws on the terminal itself.
bool output_piped = false;

// Writes everything or gives up (async-signal-safe).
void write_literal(const char* s) {
    if (ui_fd >= 0) platform::write_all(ui_fd, s, std::strlen(s));
}

void wake() {
    if (wake_pipe[1] >= 0) {
        char b = 1;
        int saved = errno;
        [[maybe_unused]] ssize_t r = ::write(wake_pipe[1], &b, 1);
        errno = saved;
    }
}

// The escape sequences that give the terminal back and take it again (async-signal-safe).
void give_back_modes() {
    if (mouse_on) write_literal("\x1b[?1000l\x1b[?1003l\x1b[?1015l\x1b[?1006l");
    if (alt_on) write_literal("\x1b[?1049l");
    if (cursor_hidden) write_literal("\x1b[?25h");
}

// The way out of the inline UI, in two slots: the UI fills the one not in use and then switches,
// so a signal that comes meanwhile writes the complete sequence before it.
constexpr size_t leave_capacity = 32;
char leave_bytes[2][leave_capacity];
volatile sig_atomic_t leave_length[2] = {0, 0};
volatile sig_atomic_t leave_slot = 0;

void write_leave() {
    int slot = leave_slot;
    if (ui_fd >= 0) platform::write_all(ui_fd, leave_bytes[slot], size_t(leave_length[slot]));
}

void take_back_modes() {
    if (alt_on) write_literal("\x1b[?1049h\x1b[2J");
    if (mouse_on) write_literal("\x1b[?1000h\x1b[?1003h\x1b[?1015h\x1b[?1006h");
    if (cursor_hidden) write_literal("\x1b[?25l");
}

void on_winch(int) {
    resized = 1;
    wake();
}

void on_interrupt(int) {
    interrupted = 1;
    interpreter::request_halt();  // an actor that runs stops at its next call
    wake();
}

int index_of_signal(int sig) {
    for (int i = 0; i < restored_count; i++)
        if (restored_signals[i] == sig) return i;
    return -1;
}

// A signal that ends the process: the terminal first, then whatever handled it before.
void on_ending_signal(int sig, siginfo_t* info, void* ctx) {
    restore_all();
    int i = index_of_signal(sig);
    if (i < 0) _exit(128 + sig);
    struct sigaction& prev = saved_actions[i];
    ::sigaction(sig, &prev, nullptr);
    if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
        prev.sa_sigaction(sig, info, ctx);
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(sig);
    } else {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
}

// The terminal is the program's now: the UI is active or an edit's raw mode is on.
bool holding() { return active || raw_kind != int(raw_t::off); }

// After a stop: raw mode and the modes again; the UI's loop draws the window whole and asks where
// the inline UI now starts, the line editor draws its edit again.
void resume() {
    if (!holding() || !suspended) return;
    suspended = 0;
    if (raw_kind != int(raw_t::off)) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode);
    if (raw_kind == int(raw_t::keys)) raw_resumed = 1;
    if (active) {
        take_back_modes();
        resumed = 1;
    }
    if (stop_hook) stop_hook(false);
    wake();
}

void on_cont(int) {
    int saved = errno;
    // A stop that no SIGTSTP announced (SIGSTOP) may have let the shell change the modes.
    if (holding()) suspended = 1;
    resume();
    errno = saved;
}

// SIGTSTP: the terminal as it was, then the stop itself; the process goes on here after SIGCONT.
void on_tstp(int) {
    int saved = errno;
    if (holding() && !suspended) {
        if (stop_hook) stop_hook(true);
        if (active) give_back_modes();
        if (raw_kind != int(raw_t::off)) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &own_mode);
        suspended = 1;
    }
    struct sigaction dfl, mine;
    std::memset(&dfl, 0, sizeof dfl);
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGTSTP, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the stop happens here
    ::sigaction(SIGTSTP, &mine, nullptr);
    resume();
    errno = saved;
}

// SIGTSTP's handler (unless tstp is false) and SIGCONT's, the ones they replace kept in the old
// ones. A stop must not fail the script's own reads and writes with EINTR (the loop's poll, and
// the line editor's, wake through the pipe).
void install_stop_handlers(bool tstp, struct sigaction* old_tstp, struct sigaction* old_cont) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_tstp;
    sigaddset(&sa.sa_mask, SIGCONT);
    if (tstp) ::sigaction(SIGTSTP, &sa, old_tstp);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_cont;
    ::sigaction(SIGCONT, &sa, old_cont);
}

void install_handlers() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = on_ending_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int i = 0; i < restored_count; i++) {
        ::sigaction(restored_signals[i], nullptr, &saved_actions[i]);
        // An ignored signal stays ignored: it is no way out.
        replaced[i] = saved_actions[i].sa_handler != SIG_IGN;
        if (replaced[i]) ::sigaction(restored_signals[i], &sa, nullptr);
    }
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_interrupt;
    ::sigaction(SIGINT, &sa, &saved_int);
    sa.sa_handler = on_winch;
    ::sigaction(SIGWINCH, &sa, &saved_winch);
    install_stop_handlers(true, &saved_tstp, &saved_cont);
}

void remove_handlers() {
    for (int i = 0; i < restored_count; i++)
        if (replaced[i]) ::sigaction(restored_signals[i], &saved_actions[i], nullptr);
    ::sigaction(SIGINT, &saved_int, nullptr);
    ::sigaction(SIGWINCH, &saved_winch, nullptr);
    ::sigaction(SIGTSTP, &saved_tstp, nullptr);
    ::sigaction(SIGCONT, &saved_cont, nullptr);
}

void open_wake_pipe() {
    if (wake_pipe[0] >= 0) return;
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
}

void drain_wake_pipe() {
    if (wake_pipe[0] < 0) return;
    char buf[64];
    while (::read(wake_pipe[0], buf, sizeof buf) > 0) {}
}

// The terminal went away (hang-up, I/O error): the process ends at once, never spinning on a
// dead descriptor.
[[noreturn]] void terminal_gone() {
    restore_all();
    _exit(129);
}

// Cursor position replies (ESC [ row ; column R) in bytes read; state carries a reply cut
// between two reads: 1 after ESC, 2 after ESC [, 3 in the row, 4 after ';', 5 in the column.
int count_replies(const uint8_t* p, size_t n, int& state) {
    int found = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = p[i];
        bool digit = c >= '0' && c <= '9';
        if (c == 0x1b) state = 1;
        else if (state == 1) state = c == '[' ? 2 : 0;
        else if (state == 2 || state == 3) state = digit ? 3 : (c == ';' && state == 3) ? 4 : 0;
        else if (state == 4 || state == 5) {
            if (c == 'R' && state == 5) found++;
            state = digit ? 5 : 0;
        }
    }
    return found;
}

int dropped_state = 0;

// Waits a little for the replies to the cursor position queries still unanswered, so that none
// reaches the shell as typed input after the UI ends.
void settle_queries();

bool exit_handler_set = false;
void on_exit() {
    settle_queries();
    restore_all();
}

// The terminal behind standard input, open for writing: standard input itself when it was opened
// for reading and writing (as shells and terminal programs open it), else the same terminal opened
// again by name, kept open for the rest of the process. -1 when neither works.
int input_terminal_for_writing() {
    static int opened = -1;
    if (opened >= 0) return opened;
    int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR) return STDIN_FILENO;
    char name[256];
    if (::ttyname_r(STDIN_FILENO, name, sizeof name) != 0) return -1;
    int fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat a, b;
    if (fd >= 0 && (::fstat(fd, &a) != 0 || ::fstat(STDIN_FILENO, &b) != 0 || a.st_rdev != b.st_rdev)) {
        ::close(fd);
        fd = -1;
    }
    opened = fd;
    return fd;
}

bool size_of(int fd, int& columns, int& rows) {
    struct winsize ws;
    if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
    columns = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

// Waits a moment for the program that reads the piped output to take what was written to it (a
// pipe's count of unread bytes falls to 0), so that the console's text reaches the terminal before
// the frame or the cursor query that follows it: the window is placed below the text, and text
// printed while it shows is not drawn over. A reader that takes nothing for 100 ms is waited for
// no more until it does.
void settle_output() {
    if (!output_piped) return;
    static int stalled_at = -1;
    int left = 0;
    if (::ioctl(STDOUT_FILENO, FIONREAD, &left) != 0 || left <= 0) {
        stalled_at = -1;
        return;
    }
    if (left == stalled_at) return;
    int64_t progress = platform::monotonic_ns();
    while (left > 0) {
        struct timespec ts{0, 1000000};
        ::nanosleep(&ts, nullptr);
        int now_left = 0;
        if (::ioctl(STDOUT_FILENO, FIONREAD, &now_left) != 0) return;
        int64_t now = platform::monotonic_ns();
        if (now_left < left) progress = now;
        left = now_left;
        if (left > 0 && now - progress > 100000000) {
            stalled_at = left;
            return;
        }
    }
    stalled_at = -1;
    // Taken is not written yet: a reader passes its bytes on as soon as it has read them.
    struct timespec ts{0, 2000000};
    ::nanosleep(&ts, nullptr);
}

// A sequence the UI sends out of a signal handler's reach: after the console's piped text.
void write_ui(const char* s) {
    settle_output();
    write_literal(s);
}

}  // namespace

bool active_q() { return active != 0; }

int output_fd() { return ui_fd; }

void settle_ui_output() { settle_output(); }

bool terminal_q() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

bool input_terminal_q() { return ::isatty(STDIN_FILENO); }

raw_t raw() { return raw_t(int(raw_kind)); }

raw_t set_raw(raw_t kind) {
    known_ready = 0;
    raw_t before = raw();
    if (kind == before) return before;
    if (kind == raw_t::off) {
        restore_mode();
        return before;
    }
    if (before == raw_t::off && ::tcgetattr(STDIN_FILENO, &own_mode) != 0) return before;
    struct termios t = own_mode;
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    t.c_cflag |= CS8;
    if (kind == raw_t::keys) {
        t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    } else {
        t.c_lflag |= ISIG;
        t.c_cc[VINTR] = 3;
        t.c_cc[VQUIT] = _POSIX_VDISABLE;
        t.c_cc[VSUSP] = _POSIX_VDISABLE;
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // Marked raw before it is: a signal in between restores a mode that was never changed.
    struct termios previous = raw_mode;
    raw_mode = t;
    raw_kind = int(kind);
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &t) != 0) {
        raw_mode = previous;
        raw_kind = int(before);
    }
    return before;
}

void restore_mode() {
    if (raw_kind != int(raw_t::off)) {
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &own_mode);
        raw_kind = int(raw_t::off);
    }
}

bool window_size(int& columns, int& rows) { return size_of(STDOUT_FILENO, columns, rows); }

void screen_size(int& columns, int& rows) {
    // Standard output's size; when it is no terminal, that of the terminal the UI draws on.
    int fd = ::isatty(STDOUT_FILENO) ? STDOUT_FILENO : ::isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
    if (!size_of(fd, columns, rows) || rows == 0) {
        columns = 80;
        rows = 24;
    }
}

namespace {
bool watching = false, watching_tstp = false;
struct sigaction watch_saved_tstp, watch_saved_cont;
}  // namespace

void watch_stops(void (*hook)(bool stopping)) {
    stop_hook = hook;
    if (watching) return;
    watching = true;
    open_wake_pipe();
    // A SIGTSTP that is ignored (no job control) stays ignored.
    struct sigaction old;
    watching_tstp = ::sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN;
    install_stop_handlers(watching_tstp, &watch_saved_tstp, &watch_saved_cont);
}

void unwatch_stops() {
    if (!watching) return;
    watching = false;
    if (watching_tstp) ::sigaction(SIGTSTP, &watch_saved_tstp, nullptr);
    ::sigaction(SIGCONT, &watch_saved_cont, nullptr);
}

void enter_raw_mode() {
    if (active || !input_terminal_q()) return;
    // Standard input is a terminal: the UI draws on it, whatever standard output is.
    int fd = ::isatty(STDOUT_FILENO) ? STDOUT_FILENO : input_terminal_for_writing();
    if (fd < 0) return;
    struct stat st;
    output_piped = fd != STDOUT_FILENO && ::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
    ui_fd = fd;
    open_wake_pipe();
    if (!exit_handler_set) {
        exit_handler_set = true;
        std::atexit(on_exit);
    }
    install_handlers();
    before_ui = set_raw(raw_t::interrupt);
    if (raw() != raw_t::interrupt) {
        remove_handlers();
        return;
    }
    set_leave_sequence(nullptr, 0);
    active = 1;
    resized = 0;
    interrupted = 0;
    resumed = 0;
    suspended = 0;
    queries = 0;
}

void leave_raw_mode() {
    if (!active) return;
    settle_queries();
    set_raw(before_ui);
    active = 0;
    set_leave_sequence(nullptr, 0);
    remove_handlers();
    drain_wake_pipe();
}

void set_leave_sequence(const char* bytes, size_t n) {
    if (n > leave_capacity) n = 0;  // no move at all rather than part of one
    int next = 1 - leave_slot;
    if (n > 0) std::memcpy(leave_bytes[next], bytes, n);
    leave_length[next] = sig_atomic_t(n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    leave_slot = next;
}

void restore_all() {
    if (!active) return;
    if (!suspended) {
        write_leave();
        give_back_modes();
    }
    set_leave_sequence(nullptr, 0);
    mouse_on = 0;
    alt_on = 0;
    cursor_hidden = 0;
    restore_mode();
    active = 0;
}

int read_input(bool process) {
    if (!active) return 0;
    known_ready = 0;
    int total = 0;
    char buf[4096];
    for (;;) {
        struct pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = ::poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            if (!(p.revents & POLLIN)) terminal_gone();
        }
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            terminal_gone();
        }
        if (n == 0) terminal_gone();  // the terminal hung up
        if (process) {
            input_queue.append(reinterpret_cast<const uint8_t*>(buf), size_t(n), platform::monotonic_ns());
        } else if (queries > 0) {
            int found = count_replies(reinterpret_cast<const uint8_t*>(buf), size_t(n), dropped_state);
            queries = queries > found ? queries - found : 0;
        }
        total += static_cast<int>(n);
        if (static_cast<size_t>(n) < sizeof buf) break;
    }
    return total;
}

// ---- Reading keys

input_queue_t input_queue;

namespace {

// One byte from the terminal itself, waiting at most timeout_ms (< 0: no limit): -1 when the
// read fails, -2 when none came in time, -3 when the process went on after a stop meanwhile (raw
// mode on: the caller draws again). One byte a read: what is not asked for stays with the
// terminal, for the UI's reads and for child processes.
int read_terminal_byte(int timeout_ms) {
    if (known_ready == 0 && (timeout_ms >= 0 || wake_pipe[0] >= 0)) {
        // The wake pipe as well: a stop's handlers write to it, so a resume that comes just
        // before the wait is not missed.
        struct pollfd pf[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        int64_t end = timeout_ms >= 0 ? platform::monotonic_ns() + int64_t(timeout_ms) * 1000000 : 0;
        for (;;) {
            if (raw_resumed) return -3;
            int wait = -1;
            if (timeout_ms >= 0) {
                int64_t left = end - platform::monotonic_ns();
                wait = left > 0 ? int((left + 999999) / 1000000) : 0;
            }
            int r = ::poll(pf, wake_pipe[0] >= 0 ? 2 : 1, wait);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return -2;
            if (pf[1].revents & POLLIN) drain_wake_pipe();
            if (pf[0].revents) break;
            if (timeout_ms >= 0 && wait == 0) return -2;
        }
    }
    uint8_t b;
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, &b, 1);
        if (n == 1) {
            if (known_ready > 0) known_ready--;
            return b;
        }
        if (n < 0 && errno == EINTR) continue;
        known_ready = 0;
        return -1;
    }
}

}  // namespace

int read_byte(int timeout_ms) {
    if (input_queue.waiting() > 0) {
        int b = input_queue.bytes[input_queue.pos];
        input_queue.consume(1);
        return b;
    }
    int b;
    while ((b = read_terminal_byte(timeout_ms)) == -3) raw_resumed = 0;  // nothing drawn to redo
    return b;
}

size_t take_queued(uint8_t* out, size_t n) {
    size_t k = std::min(n, input_queue.waiting());
    if (k > 0) std::memcpy(out, input_queue.bytes.data() + input_queue.pos, k);
    input_queue.consume(k);
    return k;
}

int32_t read_key(const key_table_t& table, int timeout_ms) {
    input_queue_t& q = input_queue;
    if (raw_resumed) {
        raw_resumed = 0;
        return key_resumed;
    }
    if (q.waiting() == 0) {
        int b = read_terminal_byte(timeout_ms);
        if (b == -3) {
            raw_resumed = 0;
            return key_resumed;
        }
        if (b == -2) return key_timed_out;
        if (b < 0) return key_failed;
        q.push(uint8_t(b), platform::monotonic_ns());
    }
    for (;;) {
        input_item_t item;
        decoded_t r = decode_one(q.bytes.data() + q.pos, q.waiting(), table, false, item);
        if (r.length == 0) {
            // The rest of a sequence, while the decoder's rule lets it wait; a start left
            // waiting, or grown too long to be a real sequence, is read as it stands.
            int b = -2;
            if (q.waiting() <= max_pending_sequence) {
                int64_t left = q.wait_left_ns(platform::monotonic_ns());
                b = read_terminal_byte(int((left + 999999) / 1000000));
                // A stop meanwhile: the sequence is read as it stands, the next key is
                // key_resumed.
                if (b == -3) b = -2;
            }
            if (b == -1) return key_failed;
            if (b >= 0) {
                q.push(uint8_t(b), platform::monotonic_ns());
                continue;
            }
            r = decode_one(q.bytes.data() + q.pos, q.waiting(), table, true, item);
        }
        q.consume(r.length);
        return r.found && item.kind == input_item_t::key ? item.a : 0;
    }
}

bool key_waiting() {
    if (input_queue.waiting() > 0 || known_ready > 0) return true;
    int n = 0;
    if (::ioctl(STDIN_FILENO, FIONREAD, &n) != 0 || n <= 0) return false;
    known_ready = n;
    return true;
}

bool wait_input(int ms) {
    if (ms < 0) ms = 0;
    if (!active) {
        // Nothing to read: the frame is slept out (piped lines stay for the console).
        struct timespec ts{ms / 1000, (ms % 1000) * 1000000L};
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
        return false;
    }
    struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int r;
    do r = ::poll(p, wake_pipe[0] >= 0 ? 2 : 1, ms);
    while (r < 0 && errno == EINTR && !resized && !interrupted);
    if (r > 0 && (p[1].revents & POLLIN)) drain_wake_pipe();
    return r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
}

bool take_resize() {
    if (!resized) return false;
    resized = 0;
    return true;
}

bool take_interrupt() {
    if (!interrupted) return false;
    interrupted = 0;
    return true;
}

void set_mouse(bool on) {
    if (!active || (mouse_on != 0) == on) return;
    write_ui(on ? "\x1b[?1000h\x1b[?1003h\x1b[?1015h\x1b[?1006h"
                : "\x1b[?1000l\x1b[?1003l\x1b[?1015l\x1b[?1006l");
    mouse_on = on;
}

void hide_cursor() {
    if (!active || cursor_hidden) return;
    write_ui("\x1b[?25l");
    cursor_hidden = 1;
}

void show_cursor() {
    if (!active || !cursor_hidden) return;
    write_ui("\x1b[?25h");
    cursor_hidden = 0;
}

void enter_alt_screen() {
    if (!active || alt_on) return;
    write_ui("\x1b[?1049h\x1b[2J");
    alt_on = 1;
}

bool alt_screen_q() { return alt_on != 0; }

void leave_alt_screen() {
    if (!active || !alt_on) return;
    write_ui("\x1b[?1049l");
    alt_on = 0;
}

void ask_cursor_position() {
    if (!active) return;
    write_ui("\x1b[6n");
    queries = queries + 1;
}

void cursor_reported() {
    if (queries > 0) queries = queries - 1;
}

bool take_resumed() {
    if (!resumed) return false;
    resumed = 0;
    return true;
}

namespace {
// The length of a report at p, 0 for anything else: a cursor position reply (ESC [ row ;
// column R) or an SGR mouse report (ESC [ < b ; column ; row, then M or m).
size_t report_length(const uint8_t* p, size_t n) {
    if (n < 6 || p[0] != 0x1b || p[1] != '[') return 0;
    bool mouse = p[2] == '<';
    size_t i = mouse ? 3 : 2;
    int parts = mouse ? 3 : 2;
    for (int part = 1; part <= parts; part++) {
        size_t from = i;
        while (i < n && p[i] >= '0' && p[i] <= '9') i++;
        if (i == from || i == n) return 0;
        uint8_t end = p[i++];
        if (part < parts ? end != ';' : mouse ? end != 'M' && end != 'm' : end != 'R') return 0;
    }
    return i;
}

// The reports among the queued bytes go (the replies the UI asked for, and the mouse reports
// sent before it turned reporting off); typed keys stay, in order.
void drop_reports(input_queue_t& q) {
    std::vector<uint8_t>& b = q.bytes;
    size_t out = q.pos;
    for (size_t i = q.pos; i < b.size();) {
        if (size_t n = report_length(b.data() + i, b.size() - i)) {
            i += n;
            continue;
        }
        b[out++] = b[i++];
    }
    b.resize(out);
    if (q.waiting() == 0) q.clear();
}

void settle_queries() {
    if (!active) return;
    // Replies already read and not decoded yet.
    int state = 0;
    const std::vector<uint8_t>& q = input_queue.bytes;
    if (input_queue.pos < q.size()) {
        int found = count_replies(q.data() + input_queue.pos, q.size() - input_queue.pos, state);
        queries = queries > found ? queries - found : 0;
    }
    // The rest arrive within a round trip to the terminal; one that never answers costs this.
    // What else comes meanwhile is typed input: it stays queued for whoever reads next.
    constexpr int wait_ms = 250;
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    uint8_t buf[512];
    while (queries > 0) {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= wait_ms) break;
        struct pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = ::poll(&p, 1, int(wait_ms - spent));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(p.revents & POLLIN)) break;
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        input_queue.append(buf, size_t(n), platform::monotonic_ns());
        int found = count_replies(buf, size_t(n), state);
        queries = queries > found ? queries - found : 0;
    }
    queries = 0;
    drop_reports(input_queue);
}
}  // namespace

}  // namespace term
