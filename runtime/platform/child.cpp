// Child processes: posix_spawnp, pipes served by one poll loop, exit statuses as sh reports them.
#include "runtime/platform/child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "runtime/platform/interrupt.h"

extern char** environ;

namespace child {

namespace {

constexpr int pipe_size = 1 << 20;  // fewer wake-ups when a child streams a lot
constexpr size_t max_output = 0x7FFFFFFF;  // the most a series holds

struct fds_t {
    int child_end[3] = {-1, -1, -1};   // what the child gets as 0, 1, 2
    int parent_end[3] = {-1, -1, -1};  // our side of a pipe
    ~fds_t() {
        for (int i = 0; i < 3; i++) {
            if (child_end[i] >= 0) close(child_end[i]);
            if (parent_end[i] >= 0) close(parent_end[i]);
        }
    }
};

int open_null(int flags) { return open("/dev/null", flags | O_CLOEXEC); }

// The child's descriptor for stream i; false when it cannot be made (a pipe, or an input file).
bool prepare(const stream_t& s, int i, fds_t& fds) {
    const bool input = i == 0;
    switch (s.kind) {
        case stream_t::inherit: return true;
        case stream_t::null: fds.child_end[i] = open_null(input ? O_RDONLY : O_WRONLY); return true;
        case stream_t::file:
            if (input) {
                fds.child_end[i] = open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
                return fds.child_end[i] >= 0;
            }
            // An output file that cannot be opened does not fail the call: the stream is lost.
            fds.child_end[i] = open(s.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
            if (fds.child_end[i] < 0) fds.child_end[i] = open_null(O_WRONLY);
            return true;
        case stream_t::pipe: {
            int p[2];
            if (pipe2(p, O_CLOEXEC) != 0) return false;
            fds.child_end[i] = input ? p[0] : p[1];
            fds.parent_end[i] = input ? p[1] : p[0];
            fcntl(fds.parent_end[i], F_SETFL, O_NONBLOCK);
            fcntl(fds.parent_end[i], F_SETPIPE_SZ, pipe_size);
            return true;
        }
    }
    return false;
}

int spawn(const std::vector<std::string>& args, const fds_t& fds, pid_t& pid) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int i = 0; i < 3; i++) {
        if (fds.child_end[i] >= 0) posix_spawn_file_actions_adddup2(&actions, fds.child_end[i], i);
    }
    // This process ignores SIGPIPE and the interpreter's thread may block signals: the child
    // starts with neither.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int e = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return e;
}

// Feeds the input and drains the outputs together until every pipe is closed.
void serve(fds_t& fds, std::string_view input, result_t& r) {
    size_t written = 0;
    output_t* sinks[3] = {nullptr, &r.out, &r.err};
    for (;;) {
        pollfd p[3];
        int which[3];
        int n = 0;
        for (int i = 0; i < 3; i++) {
            if (fds.parent_end[i] < 0) continue;
            p[n] = {fds.parent_end[i], static_cast<short>(i == 0 ? POLLOUT : POLLIN), 0};
            which[n++] = i;
        }
        if (n == 0) return;
        if (poll(p, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int k = 0; k < n; k++) {
            if (p[k].revents == 0) continue;
            int i = which[k];
            int& fd = fds.parent_end[i];
            if (i == 0) {
                size_t total = input.size();
                ssize_t w = written < total ? write(fd, input.data() + written, total - written) : 0;
                if (w > 0) written += static_cast<size_t>(w);
                bool again = w < 0 && (errno == EAGAIN || errno == EINTR);
                if (written >= total || (w < 0 && !again)) {  // all written, or the child left
                    close(fd);
                    fd = -1;
                }
                continue;
            }
            // Each read lands in a piece of its own: a large output is copied once, at the end.
            std::unique_ptr<char[]> piece(new char[pipe_size]);
            ssize_t got = read(fd, piece.get(), pipe_size);
            if (got > 0) {
                sinks[i]->pieces.push_back({std::move(piece), static_cast<size_t>(got)});
                sinks[i]->size += static_cast<size_t>(got);
                if (sinks[i]->size > max_output) {
                    sinks[i]->overflow = true;
                    close(fd);
                    fd = -1;
                }
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(fd);
                fd = -1;
            }
        }
    }
}

int32_t wait_status(pid_t pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

// A child nobody waits for is reaped when it ends, so it never lingers as a zombie.
void reap_later(pid_t pid) {
    try {
        platform::interrupt_blocked_t started_without;
        std::thread([pid] {
            int st;
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until this process ends.
    }
}

}  // namespace

std::string output_t::text() const {
    std::string s;
    s.reserve(size);
    for (const piece_t& p : pieces) s.append(p.data.get(), p.size);
    return s;
}

result_t run(const spec_t& spec) {
    result_t r;
    if (spec.argv.empty()) return r;
    fds_t fds;
    const stream_t* streams[3] = {&spec.in, &spec.out, &spec.err};
    for (int i = 0; i < 3; i++) {
        if (!prepare(*streams[i], i, fds)) return r;
    }
    pid_t pid = 0;
    int e = spawn(spec.argv, fds, pid);
    if (e != 0) {
        // The statuses sh gives for a command it cannot find or cannot run.
        if (spec.wait && (e == ENOENT || e == ENOTDIR)) r.status = 127;
        else if (spec.wait && (e == EACCES || e == ENOEXEC || e == EISDIR || e == EPERM)) r.status = 126;
        return r;
    }
    for (int i = 0; i < 3; i++) {
        if (fds.child_end[i] >= 0) close(fds.child_end[i]);
        fds.child_end[i] = -1;
    }
    serve(fds, spec.input, r);
    if (spec.wait) {
        r.status = wait_status(pid);
    } else {
        r.status = static_cast<int32_t>(pid);
        reap_later(pid);
    }
    return r;
}

void start_quiet(const std::vector<std::string>& argv) {
    spec_t spec;
    spec.argv = argv;
    spec.in.kind = spec.out.kind = spec.err.kind = stream_t::null;
    run(spec);
}

}  // namespace child
