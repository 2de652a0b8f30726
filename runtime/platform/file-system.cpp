// Files and directories over POSIX.
#include "runtime/platform/file-system.h"
#include "runtime/platform/interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace files {

// Returns a descriptor, or -1. Read is tested first and wins over the other bits. Append and seek
// both keep the existing content and do not set O_APPEND, so writing starts at offset 0 unless
// seek_file or seek_end has moved it. With none of these bits the file is emptied.
int open_file(const char* path, int mode) {
    int flags = O_CLOEXEC;
    // A pipe opened for reading would wait here for a writer: read_data waits instead.
    if (mode & mode_read) flags |= O_RDONLY | O_NONBLOCK;
    else if (mode & (mode_append | mode_seek)) flags |= O_WRONLY | O_CREAT;
    else flags |= O_WRONLY | O_CREAT | O_TRUNC;
    int fd;
    // A signal can interrupt the open before it completes; that is no failure, so it is tried
    // again.
    do fd = ::open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (mode & mode_read) {
        // A directory opens for reading on POSIX; as a file it has no content to give.
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// A pipe, terminal or other non-regular file answers 0, since its st_size says nothing about the
// data to come; -1 means that fstat failed.
int64_t file_size(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

// Opens the file rather than only asking stat, so one that cannot be read gives -1, as does a
// directory. O_NONBLOCK keeps a pipe without a writer from blocking the call.
int64_t size_of(const char* path) {
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int64_t size = -1;
    if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
        size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    ::close(fd);
    return size;
}

int64_t seek_file(int fd, int64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET); }
int64_t seek_end(int fd) { return ::lseek(fd, 0, SEEK_END); }

// Returns the bytes read, which may be fewer than count, 0 at the end, -1 on an error, or
// read_halted when the wait ends with 0.
int64_t read_data(int fd, void* buffer, int64_t count) {
    // Anything but a regular file (a pipe, a terminal) is waited for beside the halt. A pipe is
    // read only once poll says so: opened without waiting, it reads as ended before any writer
    // came.
    struct stat st;
    bool wait = fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
    for (;;) {
        if (wait) {
            int r = platform::wait_readable(fd);
            if (r < 0) return -1;
            if (r == 0) return read_halted;
        }
        ssize_t n = ::read(fd, buffer, static_cast<size_t>(count));
        if (n >= 0) return n;
        // EINTR and EAGAIN go round again, and anything but a regular file then waits once more
        // before reading.
        if (errno != EINTR && errno != EAGAIN) return -1;
    }
}

// One write may take only a part, so the loop goes on from there: if 4 of 10 bytes are taken, p
// moves by 4 and 6 are left. The result is count or -1, and after -1 some bytes may already be
// written.
int64_t write_bytes(int fd, const void* buffer, int64_t count) {
    const char* p = static_cast<const char*>(buffer);
    int64_t left = count;
    while (left > 0) {
        ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        p += n;
        left -= n;
    }
    return count;
}

bool close_file(int fd) { return ::close(fd) == 0; }

// stat follows symbolic links, so a link whose target is gone does not exist here.
bool exists_q(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool dir_q(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes one level only: a missing parent or an existing path gives false.
bool make_dir(const char* path) { return ::mkdir(path, 0777) == 0; }
bool remove_file(const char* path) { return ::unlink(path) == 0; }
bool remove_dir(const char* path) { return ::rmdir(path) == 0; }
bool rename_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool modified(const char* path, int64_t& seconds, int32_t& nanoseconds) {
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    nanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
    return true;
}

// Adds to names without clearing it, in the order the system gives, which is not sorted.
// Directories get a trailing slash.
bool list_dir(const char* path, std::vector<std::string>& names) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // From here the stream owns fd and closedir closes it; only when fdopendir fails must it be
    // closed by hand.
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool dir = e->d_type == DT_DIR;
        // Some file systems do not report the type, and a link reports only itself. fstatat with
        // flags 0 follows the link, so a link to a directory gets the slash, and a broken one is
        // listed without it.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            dir = fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (dir) name += '/';
        names.push_back(std::move(name));
    }
    closedir(d);
    return true;
}

}  // namespace files
