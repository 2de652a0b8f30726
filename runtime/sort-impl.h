// The bodies of the generic sorts, as templates over the comparison, so that a caller with a
// known record type can have its comparison inlined. C provides `uint32_t width` and
// `int compare(const uint8_t* a, const uint8_t* b) const` (> 0: a comes after b).
// runtime/sort.h instantiates them with a comparator function.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/raise.h"
#include "runtime/heap.h"

namespace sort {
void swap(void* a, void* b, uint32_t width, bool bytewise);
}

namespace sort::detail {

inline void swap_records(uint8_t* a, uint8_t* b, uint32_t width) {
    if (width == 16) {  // one cell: the common record
        uint8_t t[16];
        std::memcpy(t, a, 16);
        std::memcpy(a, b, 16);
        std::memcpy(b, t, 16);
        return;
    }
    sort::swap(a, b, width, width % 4 != 0);
}

inline void copy_record(uint8_t* dst, const uint8_t* src, uint32_t width) {
    if (width == 16) std::memcpy(dst, src, 16);
    else std::memmove(dst, src, width);
}

// Straight insertion of [sorted_end, end) into the sorted [start, sorted_end).
template <class C>
void insertion(uint8_t* start, uint8_t* sorted_end, uint8_t* end, const C& c) {
    const uint32_t w = c.width;
    for (uint8_t* p = sorted_end; p < end; p += w)
        for (uint8_t* q = p; q > start && c.compare(q - w, q) > 0; q -= w) swap_records(q - w, q, w);
}

template <class C>
uint8_t* find_run(uint8_t* start, uint8_t* end, const C& c) {
    const uint32_t w = c.width;
    if (start >= end) return start;
    uint8_t* p = start + w;
    if (p >= end) return end;
    if (c.compare(start, p) > 0) {
        // Strictly descending: reversed in place (only strict runs, which keeps stability).
        while (p + w < end && c.compare(p, p + w) > 0) p += w;
        p += w;
        for (uint8_t *lo = start, *hi = p - w; lo < hi; lo += w, hi -= w) swap_records(lo, hi, w);
        return p;
    }
    while (p + w < end && c.compare(p, p + w) <= 0) p += w;
    return p + w;
}

// Merges [low, middle) and [middle, high) through the scratch buffer. A comparator that raises
// leaves the records a true permutation: the guard puts the buffered records back into the hole.
template <class C>
void merge_runs(uint8_t* low, uint8_t* middle, uint8_t* high, uint8_t* buffer, const C& c) {
    const uint32_t w = c.width;
    size_t left = static_cast<size_t>(middle - low), right = static_cast<size_t>(high - middle);
    struct guard_t {
        uint8_t* hole = nullptr;  // where the buffered records go back
        uint8_t* from = nullptr;  // the buffered records not merged yet
        size_t bytes = 0;
        bool armed = true;
        ~guard_t() {
            if (armed && bytes) std::memcpy(hole, from, bytes);
        }
    } g;
    if (left <= right) {
        std::memcpy(buffer, low, left);
        uint8_t *bp = buffer, *bend = buffer + left, *r = middle, *dst = low;
        g.hole = dst;
        g.from = bp;
        g.bytes = left;
        while (bp < bend && r < high) {
            if (c.compare(bp, r) > 0) {
                copy_record(dst, r, w);
                r += w;
            } else {
                copy_record(dst, bp, w);
                bp += w;
            }
            dst += w;
            g.hole = dst;
            g.from = bp;
            g.bytes = static_cast<size_t>(bend - bp);
        }
        if (bp < bend) std::memcpy(dst, bp, static_cast<size_t>(bend - bp));
    } else {
        std::memcpy(buffer, middle, right);
        uint8_t *bp = buffer + right, *l = middle, *dst = high;
        g.hole = l;
        g.from = buffer;
        g.bytes = right;
        while (bp > buffer && l > low) {
            dst -= w;
            if (c.compare(l - w, bp - w) > 0) {
                l -= w;
                copy_record(dst, l, w);
            } else {
                bp -= w;
                copy_record(dst, bp, w);
            }
            g.hole = l;
            g.bytes = static_cast<size_t>(bp - buffer);
        }
        if (bp > buffer) std::memcpy(low, buffer, static_cast<size_t>(bp - buffer));
    }
    g.armed = false;
}

// The run at start, extended to the minimum run by insertion.
template <class C>
uint8_t* next_run(uint8_t* start, uint8_t* end, const C& c) {
    constexpr uint32_t min_run = 24;
    uint8_t* e = find_run(start, end, c);
    uint8_t* want = start + static_cast<size_t>(min_run) * c.width;
    if (want > end) want = end;
    if (e < want) {
        insertion(start, e, want, c);
        e = want;
    }
    return e;
}

inline uint32_t node_power(uint64_t s1, uint64_t s2, uint64_t e2, uint64_t n) {
    uint64_t a = s1 + s2, b = s2 + e2;
    uint32_t k = 0;
    while ((a >= n) == (b >= n)) {
        k++;
        if (a >= n) {
            a -= n;
            b -= n;
        }
        a <<= 1;
        b <<= 1;
    }
    return k + 1;
}

template <class C>
void merge_sort(void* base, uint32_t count, void* buffer, const C& c) {
    if (count < 2) return;
    const uint32_t w = c.width;
    struct owned_t {
        void* p = nullptr;
        ~owned_t() {
            if (p) heap::free(p);
        }
    } owned;
    if (!buffer) {
        uint64_t bytes = static_cast<uint64_t>(count / 2) * w;
        if (bytes > 0x7FFFFFFF) fire(err::script_too_long);
        owned.p = heap::alloc(bytes ? bytes : 1);
        buffer = owned.p;
    }
    auto* b = static_cast<uint8_t*>(base);
    auto* scratch = static_cast<uint8_t*>(buffer);
    uint8_t* end = b + static_cast<size_t>(count) * w;
    struct entry_t {
        uint8_t* start;
        uint32_t power;
    } runs[66];
    int top = 0;
    runs[0] = {b, 0};  // sentinel
    auto index = [&](const uint8_t* p) { return static_cast<uint64_t>(p - b) / w; };
    uint8_t* s1 = b;
    uint8_t* e1 = next_run(s1, end, c);
    while (e1 < end) {
        uint8_t* e2 = next_run(e1, end, c);
        uint32_t power = node_power(index(s1), index(e1), index(e2), count);
        while (top > 0 && runs[top].power > power) {
            merge_runs(runs[top].start, s1, e1, scratch, c);
            s1 = runs[top].start;
            top--;
        }
        runs[++top] = {s1, power};
        s1 = e1;
        e1 = e2;
    }
    while (top > 0) {
        merge_runs(runs[top].start, s1, end, scratch, c);
        s1 = runs[top].start;
        top--;
    }
}

// Sorts count records; n is the number known in order at the start (n > 0) or at the end
// (n < 0). The partition does not need that knowledge: it only shortens work.
//
// The comparator may answer anything (inconsistent, always true, always false, random): every
// scan stops at its end of the range whatever it says, and each partition leaves the pivot
// between two parts smaller than the range, so the sort stays in bounds and ends. A range that
// still needs more than 2 log2(n) partitions (a comparator that never says "equal", on many
// equal records, splits them unevenly) is merge sorted instead, which keeps it n log n.
template <class C>
void quick_sort_part(uint8_t* b, uint32_t count, const C& c, int budget) {
    const uint32_t w = c.width;
    uint8_t local[64];  // the pivot's copy; wider records take the heap
    std::vector<uint8_t> wide;
    uint8_t* pivot = local;
    if (w > sizeof local) {
        wide.resize(w);
        pivot = wide.data();
    }
    for (;;) {
        if (count < 8) {
            insertion(b, b + w, b + static_cast<size_t>(count) * w, c);
            return;
        }
        if (budget-- <= 0) {
            merge_sort(b, count, nullptr, c);
            return;
        }
        auto rec = [&](uint32_t i) { return b + static_cast<size_t>(i) * w; };
        auto median3 = [&](uint32_t i, uint32_t j, uint32_t k) {
            if (c.compare(rec(i), rec(j)) > 0) std::swap(i, j);
            if (c.compare(rec(j), rec(k)) > 0) {
                j = k;
                if (c.compare(rec(i), rec(j)) > 0) j = i;
            }
            return j;
        };
        uint32_t mid = count / 2, last = count - 1, m;
        if (count >= 512) {
            uint32_t s = count / 8;
            m = median3(median3(0, s, 2 * s), median3(mid - s, mid, mid + s),
                        median3(last - 2 * s, last - s, last));
        } else {
            m = median3(0, mid, last);
        }
        swap_records(rec(0), rec(m), w);
        // Partition around a copy of the pivot (record 0, which stays put until the end): both
        // scans stop at records the comparator does not put strictly on their side, so records
        // equal to the pivot are shared out between the parts. Only swaps move records, so a
        // comparator that raises leaves a permutation.
        std::memcpy(pivot, rec(0), w);
        const uint8_t* p = pivot;
        uint32_t i = 0, j = count;
        for (;;) {
            while (c.compare(p, rec(++i)) > 0)
                if (i == last) break;
            while (c.compare(rec(--j), p) > 0)
                if (j == 0) break;
            if (i >= j) break;
            swap_records(rec(i), rec(j), w);
        }
        swap_records(rec(0), rec(j), w);
        uint32_t left = j;               // records [0, j)
        uint32_t right = count - j - 1;  // records (j, count)
        // The smaller part recursively, the larger one by the loop.
        if (left < right) {
            quick_sort_part(b, left, c, budget);
            b = rec(j + 1);
            count = right;
        } else {
            quick_sort_part(rec(j + 1), right, c, budget);
            count = left;
        }
    }
}

template <class C>
void quick_sort_range(uint8_t* b, int32_t n, uint32_t count, const C& c) {
    (void)n;
    int budget = 0;
    for (uint32_t k = count; k > 1; k >>= 1) budget += 2;
    quick_sort_part(b, count, c, budget);
}

template <class C>
void quick_sort(void* base, uint32_t count, const C& c) {
    if (count < 2) return;
    const uint32_t w = c.width;
    auto* b = static_cast<uint8_t*>(base);
    auto rec = [&](uint32_t i) { return b + static_cast<size_t>(i) * w; };
    // The longest prefix ordered one way (equal neighbours never stop the scan).
    int dir = 0;
    uint32_t stop = count;
    for (uint32_t i = 1; i < count; i++) {
        int r = c.compare(rec(i - 1), rec(i));
        if (r == 0) continue;
        int d = r < 0 ? 1 : -1;
        if (dir == 0) {
            dir = d;
        } else if (d != dir) {
            stop = i;
            break;
        }
    }
    if (dir == -1)
        for (uint32_t lo = 0, hi = stop - 1; lo < hi; lo++, hi--) swap_records(rec(lo), rec(hi), w);
    if (stop < count) quick_sort_range(b, static_cast<int32_t>(stop), count, c);
}

}  // namespace sort::detail
