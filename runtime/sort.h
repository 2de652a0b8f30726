// Two in-place sorts of fixed-width records with a caller's comparator: a stable natural merge
// sort (node-power merge policy) and an unstable quicksort that first measures how ordered the
// input is. Block sorts pass cell records, string sorts characters.
//
// The comparator answers > 0 when a must come after b, 0 when they are equal for the sort, < 0
// when a comes first; op and flags pass through untouched. A comparator may raise: the records
// are then left a true permutation of the input and the sort's own buffer is freed.
#pragma once
#include <cstdint>

namespace sort {

using comparator_t = int (*)(const void* a, const void* b, intptr_t op, uint32_t flags);

// The comparator with the two values it is handed on every call.
struct comparison_t {
    comparator_t cmp;
    intptr_t op = 0;
    uint32_t flags = 0;
};

// buffer: scratch of at least (count / 2) x width bytes, or null to take one from the tracked
// heap for the call. A scratch size that does not fit 32 bits raises script too-long.
void merge_sort(void* base, uint32_t count, uint32_t width, const comparison_t& by,
                void* buffer = nullptr);
void quick_sort(void* base, uint32_t count, uint32_t width, const comparison_t& by);
void swap(void* a, void* b, uint32_t width, bool bytewise);

}  // namespace sort
