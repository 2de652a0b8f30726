// The generic sorts over a comparator function (the bodies are in runtime/sort-impl.h).
#include "runtime/sort.h"

#include "runtime/sort-impl.h"

namespace sort {

namespace {
struct by_function {
    uint32_t width;
    intptr_t op;
    uint32_t flags;
    comparator_t cmp;
    int compare(const uint8_t* a, const uint8_t* b) const { return cmp(a, b, op, flags); }
};
}  // namespace

void swap(void* a, void* b, uint32_t width, bool bytewise) {
    auto* p = static_cast<uint8_t*>(a);
    auto* q = static_cast<uint8_t*>(b);
    if (!bytewise) {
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

uint8_t* find_run(uint8_t* start, uint8_t* end, uint32_t width, intptr_t op, uint32_t flags,
                  comparator_t cmp) {
    return detail::find_run(start, end, by_function{width, op, flags, cmp});
}

void merge_sort(void* base, uint32_t count, uint32_t width, intptr_t op, uint32_t flags,
                comparator_t cmp, void* buffer) {
    detail::merge_sort(base, count, buffer, by_function{width, op, flags, cmp});
}

void quick_sort_range(void* base, int32_t n, uint32_t count, uint32_t width, intptr_t op,
                      uint32_t flags, comparator_t cmp) {
    detail::quick_sort_range(static_cast<uint8_t*>(base), n, count, by_function{width, op, flags, cmp});
}

void quick_sort(void* base, uint32_t count, uint32_t width, intptr_t op, uint32_t flags,
                comparator_t cmp) {
    detail::quick_sort(base, count, by_function{width, op, flags, cmp});
}

}  // namespace sort
