// Platform services over POSIX: virtual memory, directories, environment, clocks and sleep.
#include "runtime/platform/platform.h"
#include "runtime/platform/interrupt.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>


namespace platform {

// 0 means no limit. Otherwise it caps virtual_in_use, the bytes counted by allocating, resizing
// and committing.
std::size_t virtual_limit = 0;
static std::size_t virtual_in_use = 0;

void* alloc_virtual(std::size_t size) {
    // The inner min keeps the unsigned subtraction from wrapping when the limit is set below what
    // is already in use; the room left is then 0.
    if (virtual_limit && size > virtual_limit - std::min(virtual_in_use, virtual_limit)) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    virtual_in_use += size;
    return p;
}

bool free_virtual(void* p, std::size_t size) {
    if (munmap(p, size) != 0) return false;
    virtual_in_use -= std::min(size, virtual_in_use);
    return true;
}

void populate(void* p, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    madvise(p, size, MADV_POPULATE_WRITE);  // refused by kernels before 5.14: the pages fault as used
#else
    (void)p, (void)size;
#endif
}

// Leaves virtual_in_use alone: the range still counts as in use.
bool protect_none(void* p, std::size_t size) { return mprotect(p, size, PROT_NONE) == 0; }

bool move_pages(void* from, std::size_t size, void* to) {
#ifndef MREMAP_DONTUNMAP
    constexpr int MREMAP_DONTUNMAP = 4;  // <linux/mman.h>; headers older than the kernel
#endif
    // Moves the page contents to the address given, replacing whatever was mapped there. The
    // source range stays mapped but loses its pages, so it reads as zeros if touched again.
    return mremap(from, size, size, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, to) == to;
}

void* resize_virtual(void* p, std::size_t old_size, std::size_t size) {
    // Only growth is checked, and only by the difference; shrinking passes even above the limit.
    // On either failure the old block stays valid and the count unchanged.
    if (size > old_size && virtual_limit && size - old_size > virtual_limit - std::min(virtual_in_use, virtual_limit))
        return nullptr;
    void* q = mremap(p, old_size, size, MREMAP_MAYMOVE);
    if (q == MAP_FAILED) return nullptr;
    virtual_in_use = virtual_in_use - std::min(old_size, virtual_in_use) + size;
    return q;
}

// Takes address space only: nothing is counted and any access faults until commit_virtual opens a
// piece.
void* reserve_virtual(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool commit_virtual(void* p, std::size_t size) {
    if (virtual_limit && size > virtual_limit - std::min(virtual_in_use, virtual_limit)) return false;
    // Whole pages: those shared with a neighbouring piece are read-write already.
    constexpr uintptr_t page = 4096;
    // Rounds outward so that the whole piece is usable: 0x1000 bytes at 0x1800 open the pages from
    // 0x1000 to 0x3000. The count still grows by the size asked for, so neighbours sharing a page
    // are not counted twice.
    uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(p) + size + page - 1) & ~(page - 1);
    if (mprotect(reinterpret_cast<void*>(from), to - from, PROT_READ | PROT_WRITE) != 0) return false;
    virtual_in_use += size;
    return true;
}

// The pages stay readable and writable; only their contents are dropped. The size has to match the
// one committed to keep the count right.
void uncommit_virtual(void* p, std::size_t size) {
    release_pages(p, size);
    virtual_in_use -= std::min(size, virtual_in_use);
}

void advise_filled_soon(void* p, std::size_t size) {
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    // Rounds inward to whole 2 MB units, as a huge page must not reach beyond the block: 3 MB
    // starting at 1 MB gives the range from 2 MB to 4 MB. Smaller blocks may give none.
    uintptr_t from = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(p) + size) & ~(huge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void release_pages(void* p, std::size_t size) {
    constexpr uintptr_t page = 4096;
    // Rounds inward, unlike commit_virtual, because an edge page may hold a neighbour's data:
    // 0x1000 bytes at 0x1800 release nothing. Released pages read as zeros when next touched.
    uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

std::string get_current_dir() {
    std::string dir;
    for (std::size_t n = 256;; n *= 2) {
        dir.resize(n);
        if (getcwd(dir.data(), n)) break;
        // ERANGE means the buffer was too small, so it is doubled and tried again; any other
        // failure gives the root.
        if (errno != ERANGE) return "/";
    }
    // Cuts the buffer at the terminating zero. The slash is then added only when missing, so the
    // root stays "/".
    dir.resize(std::char_traits<char>::length(dir.c_str()));
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool set_current_dir(const std::string& dir) { return chdir(dir.c_str()) == 0; }

bool get_env(const char* name, std::string& value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    value = v;
    return true;
}

// A null value removes the variable; an existing one is overwritten.
bool set_env(const char* name, const char* value) {
    return (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

bool sleep(double seconds) {
    double ms = seconds * 1000.0;
    int64_t n = (ms >= 9.2e18) ? INT64_MAX : static_cast<int64_t>(ms);
    // Even zero or a negative time waits about a millisecond, so a halt is still noticed.
    if (n < 1) n = 1;
    const int64_t start = monotonic_ns() / 1000000;
    // Clamped so that a huge duration cannot overflow the end time.
    const int64_t end = n > INT64_MAX - start ? INT64_MAX : start + n;
    for (;;) {
        int64_t left = end - monotonic_ns() / 1000000;
        if (left <= 0) return true;
        pollfd p{interrupt_fd(), POLLIN, 0};
        // poll takes an int, so a long sleep is made of several waits, each computed from the
        // fixed end; a signal therefore does not lengthen it. A false result means a halt cut the
        // sleep short.
        int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
        if (r > 0) return false;
        if (r < 0 && errno != EINTR) return true;
    }
}

// write may take only part of the data, so the loop goes on from where it stopped. On false, some
// bytes may already have been written.
bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

double get_time(bool precise) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Seconds since midnight UTC: 90061 gives 3661, or 01:01:01.
    double t = static_cast<double>(ts.tv_sec % 86400);
    if (precise) t += ts.tv_nsec / 1e9;
    return t;
}

uint32_t pack_zone(int offset_minutes) {
    uint32_t sign = offset_minutes < 0 ? 1 : 0;
    int a = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    // Bit 6 is the sign, bits 2 to 5 the hours, bits 0 and 1 the quarter hours: -330 minutes gives
    // 64 + 20 + 2 = 86. Minutes short of a quarter are dropped.
    return (sign << 6) | (static_cast<uint32_t>(a / 60) << 2) | static_cast<uint32_t>((a % 60) / 15);
}

uint32_t get_date(bool utc) {
    time_t now = ::time(nullptr);
    tm t;
    uint32_t zone = 0;
    if (utc) {
        gmtime_r(&now, &t);
    } else {
        localtime_r(&now, &t);
        zone = pack_zone(static_cast<int>(t.tm_gmtoff / 60));
    }
    // The zone fills the low seven bits, the day starts at bit 7, the month at bit 12 and the year
    // at bit 17, so with equal zones later dates compare greater.
    return (static_cast<uint32_t>(t.tm_year + 1900) << 17) | (static_cast<uint32_t>(t.tm_mon + 1) << 12) |
           (static_cast<uint32_t>(t.tm_mday) << 7) | zone;
}

// Setting the system clock does not move this one, which is why sleep measures with it.
int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void init() {
    // Console output decides terminal or redirected on its own, and secure random numbers come
    // from getrandom when asked: only the halt's descriptor is made here.
    open_interrupt();
}

}  // namespace platform

namespace math {

double degrees_to_radians(double a, int mode) {
    a = std::fmod(a, 360.0);
    // Brings the angle into -180 to 180, so 270 becomes -90.
    if (a > 180.0 || a < -180.0) a += (a < 0) ? 360.0 : -360.0;
    if (a > 90.0 || a < -90.0) {
        // Mode 0 shifts by half a turn, which keeps the tangent (120 becomes -60); mode 2 mirrors
        // about 90 degrees, which keeps the sine (120 becomes 60). Other modes leave the angle as
        // it is.
        if (mode == 0) a += (a < 0) ? 180.0 : -180.0;
        else if (mode == 2) a = (a < 0) ? -180.0 - a : 180.0 - a;
    }
    return a * 3.141592653589793 / 180.0;
}

}  // namespace math
