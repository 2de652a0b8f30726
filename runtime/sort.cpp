// The generic sorts: a stable natural merge sort with the node-power merge policy, and an
// unstable quicksort that first measures how ordered its input already is.
#include "runtime/sort.h"

#include <cstring>
#include <utility>

#include "runtime/error.h"
#include "runtime/heap.h"

namespace sort {

namespace {

struct context_t {
    uint32_t width;
    intptr_t op;
    uint32_t flags;
    comparator_t cmp;
    int compare(const uint8_t* a, const uint8_t* b) const { return cmp(a, b, op, flags); }
};

inline void copy_records(uint8_t* dst, const uint8_t* src, size_t bytes) { std::memmove(dst, src, bytes); }

// Straight insertion of the records [start + done, end) into the sorted [start, start + done).
void insertion(uint8_t* start, uint8_t* sorted_end, uint8_t* end, const context_t& c) {
    bool bytewise = c.width % 4 != 0;
    for (uint8_t* p = sorted_end; p < end; p += c.width)
        for (uint8_t* q = p; q > start && c.compare(q - c.width, q) > 0; q -= c.width)
            swap(q - c.width, q, c.width, bytewise);
}

// Merges [low, middle) and [middle, high) through the scratch buffer. A comparator that raises
// leaves the records a true permutation: the guard puts the buffered records back into the hole.
void merge_runs(uint8_t* low, uint8_t* middle, uint8_t* high, uint8_t* buffer, const context_t& c) {
    size_t left = static_cast<size_t>(middle - low), right = static_cast<size_t>(high - middle);
    const uint32_t w = c.width;
    struct guard_t {
        uint8_t* hole = nullptr;      // where the buffered records go back
        uint8_t* from = nullptr;      // the buffered records not yet merged
        size_t bytes = 0;
        bool armed = true;
        ~guard_t() {
            if (armed && bytes) std::memcpy(hole, from, bytes);
        }
    } g;
    if (left <= right) {
        std::memcpy(buffer, low, left);
        uint8_t *bp = buffer, *bend = buffer + left, *r = middle, *dst = low;
        g.hole = dst; g.from = bp; g.bytes = left;
        while (bp < bend && r < high) {
            if (c.compare(bp, r) > 0) {
                copy_records(dst, r, w);
                r += w;
            } else {
                copy_records(dst, bp, w);
                bp += w;
            }
            dst += w;
            g.hole = dst; g.from = bp; g.bytes = static_cast<size_t>(bend - bp);
        }
        if (bp < bend) std::memcpy(dst, bp, static_cast<size_t>(bend - bp));
    } else {
        std::memcpy(buffer, middle, right);
        uint8_t *bp = buffer + right, *l = middle, *dst = high;
        g.hole = l; g.from = buffer; g.bytes = right;
        while (bp > buffer && l > low) {
            dst -= w;
            if (c.compare(l - w, bp - w) > 0) {
                l -= w;
                copy_records(dst, l, w);
            } else {
                bp -= w;
                copy_records(dst, bp, w);
            }
            g.hole = l; g.from = buffer; g.bytes = static_cast<size_t>(bp - buffer);
        }
        if (bp > buffer) std::memcpy(low, buffer, static_cast<size_t>(bp - buffer));
    }
    g.armed = false;
}

// The end of the run at start, extended to the minimum run by insertion.
uint8_t* next_run(uint8_t* start, uint8_t* end, const context_t& c) {
    constexpr uint32_t min_run = 24;
    uint8_t* e = find_run(start, end, c.width, c.op, c.flags, c.cmp);
    uint8_t* want = start + static_cast<size_t>(min_run) * c.width;
    if (want > end) want = end;
    if (e < want) {
        insertion(start, e, want, c);
        e = want;
    }
    return e;
}

uint32_t node_power(uint64_t s1, uint64_t s2, uint64_t e2, uint64_t n) {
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
    for (uint32_t i = 0; i < width; i++) {
        uint8_t t = p[i];
        p[i] = q[i];
        q[i] = t;
    }
}

uint8_t* find_run(uint8_t* start, uint8_t* end, uint32_t width, intptr_t op, uint32_t flags,
                  comparator_t cmp) {
    if (start >= end) return start;
    uint8_t* p = start + width;
    if (p >= end) return end;
    if (cmp(start, p, op, flags) > 0) {
        while (p + width < end && cmp(p, p + width, op, flags) > 0) p += width;
        p += width;
        bool bytewise = width % 4 != 0;
        for (uint8_t *lo = start, *hi = p - width; lo < hi; lo += width, hi -= width)
            swap(lo, hi, width, bytewise);
        return p;
    }
    while (p + width < end && cmp(p, p + width, op, flags) <= 0) p += width;
    return p + width;
}

void merge_sort(void* base, uint32_t count, uint32_t width, intptr_t op, uint32_t flags,
                comparator_t cmp, void* buffer) {
    if (count < 2) return;
    context_t c{width, op, flags, cmp};
    struct owned_t {
        void* p = nullptr;
        ~owned_t() {
            if (p) heap::free(p);
        }
    } owned;
    if (!buffer) {
        uint64_t bytes = static_cast<uint64_t>(count / 2) * width;
        if (bytes > 0x7FFFFFFF) fire(err::script_too_long);
        owned.p = heap::alloc(bytes ? bytes : 1);
        buffer = owned.p;
    }
    auto* b = static_cast<uint8_t*>(base);
    auto* scratch = static_cast<uint8_t*>(buffer);
    uint8_t* end = b + static_cast<size_t>(count) * width;
    struct entry_t {
        uint8_t* start;
        uint32_t power;
    } stack[66];
    int top = 0;
    stack[0] = {b, 0};  // sentinel
    uint8_t* s1 = b;
    uint8_t* e1 = next_run(s1, end, c);
    auto index = [&](const uint8_t* p) { return static_cast<uint64_t>(p - b) / width; };
    while (e1 < end) {
        uint8_t* e2 = next_run(e1, end, c);
        uint32_t power = node_power(index(s1), index(e1), index(e2), count);
        while (top > 0 && stack[top].power > power) {
            merge_runs(stack[top].start, s1, e1, scratch, c);
            s1 = stack[top].start;
            top--;
        }
        stack[++top] = {s1, power};
        s1 = e1;
        e1 = e2;
    }
    while (top > 0) {
        merge_runs(stack[top].start, s1, end, scratch, c);
        s1 = stack[top].start;
        top--;
    }
}

void quick_sort_range(void* base, int32_t n, uint32_t count, uint32_t width, intptr_t op,
                      uint32_t flags, comparator_t cmp) {
    context_t c{width, op, flags, cmp};
    bool bytewise = width % 4 != 0;
    auto* b = static_cast<uint8_t*>(base);
    (void)n;  // the known order only shortcuts the work; the partition below does not need it
    for (;;) {
        if (count < 8) {
            insertion(b, b + width, b + static_cast<size_t>(count) * width, c);
            return;
        }
        auto rec = [&](uint32_t i) { return b + static_cast<size_t>(i) * width; };
        // Median of three (of three medians on large ranges) into record 0 as the pivot.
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
            m = median3(median3(0, s, 2 * s), median3(mid - s, mid, mid + s), median3(last - 2 * s, last - s, last));
        } else {
            m = median3(0, mid, last);
        }
        swap(rec(0), rec(m), width, bytewise);
        // Three-way partition: [1, lt) equal, [lt, i) less, (gt, count) greater; equals are
        // moved next to the pivot afterwards.
        uint32_t lt = 1, i = 1, gt = count;  // [gt, count) greater
        while (i < gt) {
            int r = c.compare(rec(i), rec(0));
            if (r < 0) {
                i++;
            } else if (r > 0) {
                gt--;
                swap(rec(i), rec(gt), width, bytewise);
            } else {
                if (i != lt) swap(rec(i), rec(lt), width, bytewise);
                lt++;
                i++;
            }
        }
        // Now [0, lt) pivot and equals, [lt, i) less, [i, count) greater: bring the equals
        // behind the less records.
        uint32_t equals = lt, less = i - lt;
        uint32_t k = equals < less ? equals : less;
        for (uint32_t t = 0; t < k; t++) swap(rec(t), rec(i - k + t), width, bytewise);
        uint32_t greater_start = i;
        uint32_t less_count = less;
        uint32_t greater_count = count - greater_start;
        // Recurse into the smaller part, loop on the larger one.
        if (less_count < greater_count) {
            quick_sort_range(b, 0, less_count, width, op, flags, cmp);
            b = rec(greater_start);
            count = greater_count;
        } else {
            quick_sort_range(rec(greater_start), 0, greater_count, width, op, flags, cmp);
            count = less_count;
        }
    }
}

void quick_sort(void* base, uint32_t count, uint32_t width, intptr_t op, uint32_t flags,
                comparator_t cmp) {
    if (count < 2) return;
    context_t c{width, op, flags, cmp};
    bool bytewise = width % 4 != 0;
    auto* b = static_cast<uint8_t*>(base);
    auto rec = [&](uint32_t i) { return b + static_cast<size_t>(i) * width; };
    // Direction scan: the longest prefix ordered one way (equal neighbours never stop it).
    int dir = 0;
    uint32_t stop = count;
    for (uint32_t i = 1; i < count; i++) {
        int r = c.compare(rec(i - 1), rec(i));
        if (r == 0) continue;
        int d = r < 0 ? 1 : -1;
        if (dir == 0) dir = d;
        else if (d != dir) {
            stop = i;
            break;
        }
    }
    uint32_t last = stop - 1;
    // A descending prefix with equal neighbours would not stay stable under reversal, but the
    // quicksort is not stable anyway.
    if (dir == -1) {
        for (uint32_t lo = 0, hi = last; lo < hi; lo++, hi--) swap(rec(lo), rec(hi), width, bytewise);
    }
    uint32_t n = last + 1;
    if (n < count) quick_sort_range(b, static_cast<int32_t>(n), count, width, op, flags, cmp);
}

}  // namespace sort
