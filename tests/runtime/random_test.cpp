/*
 * Checks the shared random generator for repeatable sequences, result ranges and exact first
 * values. Its state carries over from one test to the next, so each test begins with init.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/random.h"

TEST(Random, SeedingRepeatsTheSequenceAcrossTheTwist) {
    random_::init();
    random_::seed(42);
    std::vector<int32_t> a;
    for (int i = 0; i < 1300; i++) a.push_back(random_::next());
    random_::seed(42);
    for (int i = 0; i < 1300; i++) ASSERT_EQ(random_::next(), a[i]) << i;
    // Draws are 31-bit values held in a signed type, so none is negative.
    for (int32_t v : a) ASSERT_GE(v, 0);
}

TEST(Random, UniformIntStaysInRange) {
    random_::init();
    for (int i = 0; i < 2000; i++) {
        EXPECT_EQ(random_::uniform_int(false, 1), 1);
        EXPECT_EQ(random_::uniform_int(false, 0), 0);
        int32_t v = random_::uniform_int(false, -3);
        EXPECT_TRUE(v >= -3 && v <= -1) << v;
        int32_t s = random_::uniform_int(true, 6);
        EXPECT_TRUE(s >= 1 && s <= 6) << s;
        // The magnitude of INT32_MIN does not fit in int32_t, yet the result must still be
        // negative.
        EXPECT_LT(random_::uniform_int(false, INT32_MIN), 0);
    }
}

TEST(Random, FirstDrawsAfterTheDefaultSeedAndSeed42) {
    random_::init();
    // Fixed values pin the algorithm itself: a change to seeding or output would still repeat
    // consistently but fail here.
    for (int32_t v : {1573102752, 2054623780, 1026451266, 162962650, 2096484112})
        EXPECT_EQ(random_::next(), v);
    random_::seed(42);
    for (int32_t v : {168040107, 2058374225, 1181955946}) EXPECT_EQ(random_::next(), v);
}
