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

// buffer: scratch of at least (count / 2) x width bytes, or null to take one from the tracked
// heap for the call. A scratch size that does not fit 32 bits raises script too-long.
void merge_sort(void* base, uint32_t count, uint32_t width, intptr_t op, uint32_t flags,
                comparator_t cmp, void* buffer);
void quick_sort(void* base, uint32_t count, uint32_t width, intptr_t op, uint32_t flags,
                comparator_t cmp);
// Sorts count records of which n > 0 at the start, or -n at the end, are already in order
// (|n| <= 2: no useful order known).
void quick_sort_range(void* base, int32_t n, uint32_t count, uint32_t width, intptr_t op,
                      uint32_t flags, comparator_t cmp);
// The end of the run starting at start; a strictly descending run is reversed in place.
uint8_t* find_run(uint8_t* start, uint8_t* end, uint32_t width, intptr_t op, uint32_t flags,
                  comparator_t cmp);
void swap(void* a, void* b, uint32_t width, bool bytewise);

}  // namespace sort
