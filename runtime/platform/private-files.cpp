// Private folders and files over POSIX: checked by descriptor, written by rename.
#include "runtime/platform/private-files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace private_files {

namespace {

std::string parent_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

}  // namespace

bool folder(const std::string& given, std::string& why) {
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) {
        why = "no folder name";
        return false;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    // O_NOFOLLOW: a symbolic link planted at the name is refused, not followed.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st;
        if (errno == ELOOP || (errno == ENOTDIR && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
            why = "a symbolic link";
        else
            why = errno == ENOTDIR ? "not a folder" : std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = false;
    if (::fstat(fd, &st) != 0) why = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode)) why = "not a folder";
    else if (st.st_uid != ::geteuid()) why = "owned by another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH)) why = "writable by other users";
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) why = std::strerror(errno);
    else ok = true;
    ::close(fd);
    return ok;
}

bool write(const std::string& path, const void* data, size_t size, std::string& why) {
    std::string dir = parent_of(path);
    if (!folder(dir, why)) return false;
    std::string temp = dir + "/.tul-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, static_cast<const char*>(data), size);
    if (!ok) why = std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    // rename replaces whatever sits at the name, a symbolic link included, without following it.
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool read(const std::string& path, std::string& out, std::string& why) {
    why.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = false;
    if (::fstat(fd, &st) != 0) why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode)) why = "not a regular file";
    else if (st.st_uid != ::geteuid()) why = "owned by another user";
    else ok = true;
    out.clear();
    char buffer[65536];
    while (ok) {
        ssize_t k = ::read(fd, buffer, sizeof buffer);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            why = std::strerror(errno);
            ok = false;
        }
        if (k <= 0) break;
        out.append(buffer, static_cast<size_t>(k));
    }
    ::close(fd);
    return ok;
}

}  // namespace private_files
