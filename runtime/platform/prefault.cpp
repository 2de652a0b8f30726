// Faulting in a buffer on a helper thread: madvise(MADV_POPULATE_WRITE) (Linux 5.14).
#include "runtime/platform/prefault.h"

#include <sys/mman.h>

#include <cstdint>
#include <system_error>

#include "runtime/platform/interrupt.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace platform {

void prefault_t::start(void* p, std::size_t size) {
    if (helper.joinable() || size < min_size) return;
    const uintptr_t page = 4096;
    uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    if (to <= from) return;
    try {
        interrupt_blocked_t started_without;
        helper = std::thread([from, to] { madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE); });
    } catch (const std::system_error&) {
        // No thread: the writer faults the pages in itself.
    }
}

void prefault_t::wait() {
    if (helper.joinable()) helper.join();
}

}  // namespace platform
