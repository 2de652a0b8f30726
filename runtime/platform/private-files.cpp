// Private folders and files over POSIX: walked by descriptor from the root, written by rename.
#include "runtime/platform/private-files.h"
#include "runtime/platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace private_files {

namespace {

// A descriptor closed when it goes out of scope.
struct fd_t {
    int fd = -1;
    fd_t() = default;
    explicit fd_t(int f) : fd(f) {}
    fd_t(const fd_t&) = delete;
    fd_t& operator=(const fd_t&) = delete;
    ~fd_t() { reset(-1); }
    void reset(int f) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
};

// The names of a relative path; false when it is absolute or a name is "." or "..", which
// would leave the walk's checked folders.
bool names_of(const std::string& path, std::vector<std::string>& names) {
    if (!path.empty() && path[0] == '/') return false;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(at, end - at);
        if (name == "." || name == "..") return false;
        if (!name.empty()) names.push_back(std::move(name));
        at = end + 1;
    }
    return true;
}

// The folder is the user's own and no one else can write to it; it is left 0700.
bool private_folder(int fd, std::string& why) {
    struct stat st;
    if (::fstat(fd, &st) != 0) why = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode)) why = "not a folder";
    else if (st.st_uid != ::geteuid()) why = "owned by another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH)) why = "writable by other users";
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) why = std::strerror(errno);
    else return true;
    return false;
}

// The file opened at `fd` is a regular file of the user's with no other name: a hard link
// to another of the user's files is never taken for an entry.
bool private_file(int fd, std::string& why) {
    struct stat st;
    if (::fstat(fd, &st) != 0) why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode)) why = "not a regular file";
    else if (st.st_uid != ::geteuid()) why = "owned by another user";
    else if (st.st_nlink != 1) why = "has other links";
    else return true;
    return false;
}

// The descriptor of the folder reached from `root` through the first `count` names, each
// opened relative to the one before and checked; -1 on failure (why empty when a folder is
// missing and `create` is false). `where` ends as the last folder tried, with a final "/".
int walk(const std::string& root, const std::vector<std::string>& names, size_t count, bool create,
         std::string& where, std::string& why) {
    why.clear();
    where = root.empty() ? "./" : root;
    if (where.back() != '/') where += '/';
    fd_t fd(::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    // The root is named by the user (HOME): links on its way are the user's choice, and only
    // its owner is checked.
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        why = "owned by another user";
        return -1;
    }
    for (size_t i = 0; i < count; i++) {
        const char* name = names[i].c_str();
        where += names[i] + "/";
        // O_NOFOLLOW: a symbolic link planted at the name is refused, not followed.
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(fd.fd, name, flags);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd.fd, name, 0700) != 0 && errno != EEXIST) {
                why = std::strerror(errno);
                return -1;
            }
            next = ::openat(fd.fd, name, flags);
        }
        if (next < 0) {
            int e = errno;
            if (e == ELOOP || (e == ENOTDIR && ::fstatat(fd.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISLNK(st.st_mode)))
                why = "a symbolic link";
            else if (e == ENOTDIR)
                why = "not a folder";
            else if (e != ENOENT || create)
                why = std::strerror(e);
            return -1;
        }
        fd.reset(next);
        if (!private_folder(fd.fd, why)) return -1;
    }
    int out = fd.fd;
    fd.fd = -1;
    return out;
}

// The folder of a file's place walked (made when `create`), the file's own name in `name`.
int walk_to_file(const place_t& at, bool create, std::string& name, std::string& where,
                 std::string& why) {
    std::vector<std::string> names;
    if (!names_of(at.path, names) || names.empty() || at.path.back() == '/') {
        where = at.path;
        why = "not a plain file name";
        return -1;
    }
    name = names.back();
    int fd = walk(at.root, names, names.size() - 1, create, where, why);
    if (fd >= 0) where += name;
    return fd;
}


// A fresh name for a temporary file: ".tul-" and 12 random letters or digits.
bool temporary_name(std::string& out) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[12];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t k = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(k);
    }
    out = ".tul-";
    for (unsigned char b : bytes) out += alphabet[b % (sizeof alphabet - 1)];
    return true;
}

}  // namespace

bool folder(const place_t& at, std::string& where, std::string& why) {
    std::vector<std::string> names;
    if (!names_of(at.path, names)) {
        where = at.path;
        why = "not a plain folder name";
        return false;
    }
    fd_t fd(walk(at.root, names, names.size(), true, where, why));
    return fd.fd >= 0;
}

bool write(const place_t& at, const void* data, size_t size, std::string& where, std::string& why) {
    std::string name;
    fd_t dir(walk_to_file(at, true, name, where, why));
    if (dir.fd < 0) return false;
    std::string temp;
    fd_t file;
    for (int tries = 0; file.fd < 0 && tries < 100; tries++) {
        if (!temporary_name(temp)) {
            why = std::strerror(errno);
            return false;
        }
        file.reset(::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.fd < 0 && errno != EEXIST) {
            why = std::strerror(errno);
            return false;
        }
    }
    if (file.fd < 0) {
        why = "no free temporary name";
        return false;
    }
    // 0600 whatever the umask left.
    bool ok = private_file(file.fd, why);
    if (ok && (::fchmod(file.fd, 0600) != 0 || !platform::write_all(file.fd, static_cast<const char*>(data), size))) {
        why = std::strerror(errno);
        ok = false;
    }
    int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    // renameat replaces whatever sits at the name, a symbolic link included, without following
    // it, and only inside the folder checked.
    if (ok && ::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlinkat(dir.fd, temp.c_str(), 0);
    return ok;
}

bool read(const place_t& at, std::string& out, std::string& where, std::string& why) {
    out.clear();
    std::string name;
    fd_t dir(walk_to_file(at, false, name, where, why));
    if (dir.fd < 0) return false;
    fd_t file(::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) {
        if (errno != ENOENT) why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
        return false;
    }
    if (!private_file(file.fd, why)) return false;
    char buffer[65536];
    for (;;) {
        ssize_t k = ::read(file.fd, buffer, sizeof buffer);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            why = std::strerror(errno);
            out.clear();
            return false;
        }
        if (k == 0) return true;
        out.append(buffer, static_cast<size_t>(k));
    }
}

bool set_aside(const place_t& at, std::string& kept, std::string& where, std::string& why) {
    std::string name;
    fd_t dir(walk_to_file(at, false, name, where, why));
    if (dir.fd < 0) return false;
    fd_t file(::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) {
        why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
        return false;
    }
    if (!private_file(file.fd, why)) return false;
    for (int n = 1; n < 100; n++) {
        kept = name + ".bad";
        if (n > 1) kept += "-" + std::to_string(n);
        // RENAME_NOREPLACE: a file kept before (or planted) at the new name stays as it is.
        if (::renameat2(dir.fd, name.c_str(), dir.fd, kept.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) {
            why = std::strerror(errno);
            return false;
        }
    }
    why = "no free name to keep it under";
    return false;
}

bool readable(const place_t& at) {
    std::string name, where, why;
    fd_t dir(walk_to_file(at, false, name, where, why));
    if (dir.fd < 0) return false;
    fd_t file(::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return file.fd >= 0 && private_file(file.fd, why);
}

}  // namespace private_files
