#include <gtest/gtest.h>

#include <cmath>

#include "runtime/platform/platform.h"

TEST(Platform, AnglesFoldBeforeConversion) {
    const double k = 3.141592653589793 / 180.0;
    struct { double deg; int mode; double folded; } cases[] = {
        {390, 1, 30}, {-190, 1, 170}, {135, 0, -45}, {135, 2, 45}, {135, 1, 135},
        {-135, 0, 45}, {-135, 2, -45}, {90, 0, 90}, {720, 2, 0},
    };
    for (auto& c : cases) EXPECT_DOUBLE_EQ(math::degrees_to_radians(c.deg, c.mode), c.folded * k) << c.deg;
}

TEST(Platform, ZonesPackHoursQuartersAndSign) {
    EXPECT_EQ(platform::pack_zone(5 * 60 + 30), (5u << 2) | 2u);
    EXPECT_EQ(platform::pack_zone(-(3 * 60 + 30)), (1u << 6) | (3u << 2) | 2u);
    EXPECT_EQ(platform::pack_zone(-(9 * 60 + 45)), (1u << 6) | (9u << 2) | 3u);
    EXPECT_EQ(platform::get_date(true) & 0x7F, 0u);
}

TEST(Platform, CurrentDirectoryEndsInSlash) {
    std::string d = platform::get_current_dir();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), '/');
}

TEST(Platform, EnvironmentRoundTrip) {
    std::string v;
    ASSERT_TRUE(platform::set_env("TUL_PLATFORM_TEST", "x=1"));
    ASSERT_TRUE(platform::get_env("TUL_PLATFORM_TEST", v));
    EXPECT_EQ(v, "x=1");
    ASSERT_TRUE(platform::set_env("TUL_PLATFORM_TEST", nullptr));
    EXPECT_FALSE(platform::get_env("TUL_PLATFORM_TEST", v));
}

TEST(Platform, SleepIsAtLeastOneMillisecond) {
    int64_t t0 = platform::monotonic_ns();
    platform::sleep(0.0004);
    EXPECT_GE(platform::monotonic_ns() - t0, 1000000);
}
