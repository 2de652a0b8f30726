// The generic sorts over a comparator function (the bodies are in runtime/sort-impl.h).
#include "runtime/sort.h"

#include "runtime/sort-impl.h"

namespace sort {

namespace {
// Adapts a run-time comparator to the width and compare members that the sort templates expect,
// handing op and flags to it on every call.
struct by_function {
    uint32_t width;
    comparison_t by;
    int compare(const uint8_t* a, const uint8_t* b) const { return by.cmp(a, b, by.op, by.flags); }
};
}  // namespace

void swap(void* a, void* b, uint32_t width, bool bytewise) {
    auto* p = static_cast<uint8_t*>(a);
    auto* q = static_cast<uint8_t*>(b);
    if (!bytewise) {
        // Needs a width divisible by 4: a width of 6 would touch 8 bytes. Copying through memcpy
        // lets records be unaligned.
        for (uint32_t i = 0; i < width; i += 4) {
            uint32_t x, y;
            std::memcpy(&x, p + i, 4);
            std::memcpy(&y, q + i, 4);
            std::memcpy(p + i, &y, 4);
            std::memcpy(q + i, &x, 4);
        }
        return;
    }
    for (uint32_t i = 0; i < width; i++) std::swap(p[i], q[i]);
}

void merge_sort(void* base, uint32_t count, uint32_t width, const comparison_t& by, void* buffer) {
    // Half the records are enough scratch because each merge buffers only the shorter of its two
    // runs.
    detail::merge_sort(base, count, buffer, by_function{width, by});
}

void quick_sort(void* base, uint32_t count, uint32_t width, const comparison_t& by) {
    detail::quick_sort(base, count, by_function{width, by});
}

}  // namespace sort
