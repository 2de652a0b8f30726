// Faulting in a large fresh buffer ahead of its writer. A buffer of fresh memory costs a page
// fault for each of its pages at first write; when the writer is a transfer copying in pieces as
// they arrive, those faults sit on the transfer's path. A helper thread asks the kernel for the
// pages while the transfer runs, so the writer mostly finds them there.
#pragma once
#include <cstddef>
#include <thread>

namespace platform {

class prefault_t {
public:
    prefault_t() = default;
    prefault_t(const prefault_t&) = delete;
    prefault_t& operator=(const prefault_t&) = delete;
    ~prefault_t() { wait(); }

    // Starts faulting in the whole pages of [p, p + size) for writing, when the block is large
    // enough to be worth a thread. Contents never change, so the writer may write at once; if
    // the block is unmapped meanwhile the kernel answers an error and nothing happens. Once
    // per object; nothing when a thread cannot be had or the kernel cannot populate.
    void start(void* p, std::size_t size);
    void wait();  // the helper is done (called before the memory can go)

    static constexpr std::size_t min_size = std::size_t{8} << 20;

private:
    std::thread helper;
};

}  // namespace platform
