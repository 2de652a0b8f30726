// The generic sorts against the standard library's, and what a raising comparator leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runtime/heap.h"
#include "runtime/sort.h"

namespace {

// The comparators look at key alone, so records with equal keys can be told apart only by seq.
struct rec_t {
    int32_t key;
    int32_t seq;  // input position, to check stability
};

// Compares instead of subtracting, because random keys span the whole int32_t range and x - y
// could overflow. Bit 0 of flags negates the result for descending order; equal keys give 0 either
// way.
int compare_keys(const void* a, const void* b, intptr_t, uint32_t flags) {
    int32_t x = static_cast<const rec_t*>(a)->key, y = static_cast<const rec_t*>(b)->key;
    int r = x < y ? -1 : x > y ? 1 : 0;
    return (flags & 1) ? -r : r;
}

// Keeps counting across sorts, so a test must zero it before each sort it measures.
long comparisons = 0;
int counting(const void* a, const void* b, intptr_t op, uint32_t flags) {
    comparisons++;
    return compare_keys(a, b, op, flags);
}

// A countdown to the throw: set to 50, it lets 49 comparisons through and the 50th throws. Set to
// 1, the very first one throws.
long raise_after = 0;
int raising(const void* a, const void* b, intptr_t op, uint32_t flags) {
    if (--raise_after == 0) throw 42;
    return compare_keys(a, b, op, flags);
}

// The fixed seed gives the same records for the same kind and n, so a failure repeats. A kind
// other than the four named ones falls through to nearly sorted, where every hundredth key is
// random below n. With n = 0 the loop never runs, so gen() % n cannot divide by zero.
std::vector<rec_t> input(const char* kind, int n) {
    std::mt19937 gen(12345);
    std::vector<rec_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        int32_t k;
        std::string s = kind;
        if (s == "random") k = static_cast<int32_t>(gen());
        else if (s == "dups") k = static_cast<int32_t>(gen() % 7);
        else if (s == "sorted") k = i;
        else if (s == "reversed") k = n - i;
        else k = (i % 100 == 0) ? static_cast<int32_t>(gen() % n) : i;  // nearly sorted
        v[static_cast<size_t>(i)] = {k, i};
    }
    return v;
}

bool by_key(const rec_t& a, const rec_t& b) { return a.key < b.key; }

}  // namespace

TEST(Sort, BothSortsAgreeWithTheStandardOnes) {
    for (const char* kind : {"random", "dups", "sorted", "reversed", "nearly"}) {
        for (int n : {0, 1, 2, 7, 8, 23, 24, 25, 100, 1000, 5000}) {
            auto v = input(kind, n);
            auto stable = v;
            // The stable result serves both sorts as the reference: keys for both, and seq for the
            // merge sort, which must keep ties in input order. With "dups" there are only seven
            // distinct keys, so ties are plentiful.
            std::stable_sort(stable.begin(), stable.end(), by_key);
            auto m = v;
            sort::merge_sort(m.data(), static_cast<uint32_t>(n), sizeof(rec_t), {compare_keys});
            for (int i = 0; i < n; i++) {
                ASSERT_EQ(m[i].key, stable[i].key) << kind << " " << n << " at " << i;
                ASSERT_EQ(m[i].seq, stable[i].seq) << kind << " " << n << " at " << i;
            }
            auto q = v;
            sort::quick_sort(q.data(), static_cast<uint32_t>(n), sizeof(rec_t), {compare_keys});
            // Only keys are compared here, since quick sort may leave records with equal keys in
            // any order.
            for (int i = 0; i < n; i++) ASSERT_EQ(q[i].key, stable[i].key) << kind << " " << n << " at " << i;
        }
    }
}

TEST(Sort, ReverseFlagAndOddWidths) {
    auto v = input("random", 300);
    // The 1 reaches compare_keys as flags and turns the order to descending.
    sort::merge_sort(v.data(), 300, sizeof(rec_t), {compare_keys, 0, 1});
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), [](const rec_t& a, const rec_t& b) { return a.key > b.key; }));
    // Three-byte records take the bytewise swap.
    std::vector<uint8_t> bytes;
    std::mt19937 gen(7);
    for (int i = 0; i < 3 * 200; i++) bytes.push_back(static_cast<uint8_t>(gen()));
    // Both bytes are promoted to int, so the difference stays within -255 to 255 and cannot
    // overflow.
    auto first_byte = [](const void* a, const void* b, intptr_t, uint32_t) {
        return static_cast<int>(*static_cast<const uint8_t*>(a)) - *static_cast<const uint8_t*>(b);
    };
    auto q = bytes;
    sort::quick_sort(q.data(), 200, 3, {first_byte});
    for (int i = 1; i < 200; i++) ASSERT_LE(q[3 * (i - 1)], q[3 * i]);
    std::vector<uint8_t> a(q), b(bytes);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);  // a permutation of whole bytes
}

TEST(Sort, OrderedInputsCostLinearTime) {
    auto sorted = input("sorted", 1000);
    comparisons = 0;
    sort::quick_sort(sorted.data(), 1000, sizeof(rec_t), {counting});
    // 999 is n - 1, one comparison for each pair of neighbours, so ordered input must be
    // recognised in a single pass.
    EXPECT_EQ(comparisons, 999);
    auto desc = input("reversed", 100);
    comparisons = 0;
    sort::merge_sort(desc.data(), 100, sizeof(rec_t), {counting});
    EXPECT_EQ(comparisons, 99);  // one descending run, reversed, no merge
    // The keys of this input run from 100 down to 1, so a 1 in front shows that the run was turned
    // round.
    EXPECT_EQ(desc.front().key, 1);
    auto desc2 = input("reversed", 1000);
    comparisons = 0;
    sort::quick_sort(desc2.data(), 1000, sizeof(rec_t), {counting});
    EXPECT_EQ(comparisons, 999);
    EXPECT_TRUE(std::is_sorted(desc2.begin(), desc2.end(), by_key));
}

TEST(Sort, ARaisingComparatorLeavesAPermutationAndFreesTheBuffer) {
    // Each number must be lower than the comparisons a full sort of these 1000 records takes;
    // otherwise nothing is thrown and EXPECT_THROW fails.
    for (long after : {1L, 50L, 400L, 2000L, 7000L}) {
        auto v = input("random", 1000);
        // Counted after v is filled and right before the sort, so a difference afterwards can only
        // be a block the sort left behind.
        size_t blocks = heap::count();
        raise_after = after;
        EXPECT_THROW(sort::merge_sort(v.data(), 1000, sizeof(rec_t), {raising}), int);
        EXPECT_EQ(heap::count(), blocks);
        std::vector<int32_t> seen;
        for (auto& r : v) seen.push_back(r.seq);
        std::sort(seen.begin(), seen.end());
        // The sorted seq values must be exactly 0 to 999, so a record that was lost or doubled
        // when the sort stopped halfway shows up. The order it left them in is not checked.
        for (int i = 0; i < 1000; i++) ASSERT_EQ(seen[i], i) << "raised after " << after;
    }
}
