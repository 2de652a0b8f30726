/*
 * Checks the platform layer in two ways: pure conversions are run over tables of inputs, and calls
 * into the system are checked by their visible effect. The tests are independent of each other,
 * but some touch process-wide state, namely the environment and platform::argc and argv, and have
 * to put it back before they end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/platform/os.h"
#include "runtime/platform/platform.h"

TEST(Platform, AnglesFoldBeforeConversion) {
    const double k = 3.141592653589793 / 180.0;
    // Mode 1 folds by whole turns: 390 - 360 = 30 and -190 + 360 = 170. Mode 0 folds by half turns
    // into -90 to 90, so 135 becomes -45. Mode 2 mirrors at 90, so 135 becomes 180 - 135 = 45.
    struct { double deg; int mode; double folded; } cases[] = {
        {390, 1, 30}, {-190, 1, 170}, {135, 0, -45}, {135, 2, 45}, {135, 1, 135},
        {-135, 0, 45}, {-135, 2, -45}, {90, 0, 90}, {720, 2, 0},
    };
    for (auto& c : cases) EXPECT_DOUBLE_EQ(math::degrees_to_radians(c.deg, c.mode), c.folded * k) << c.deg;
}

TEST(Platform, ZonesPackHoursQuartersAndSign) {
    // The zone comes in as minutes. Quarter hours take bits 0 and 1, hours start at bit 2, and bit
    // 6 is the sign, with the magnitude stored unsigned: 330 minutes is 5 hours and 2 quarters,
    // 22.
    EXPECT_EQ(platform::pack_zone(5 * 60 + 30), (5u << 2) | 2u);
    EXPECT_EQ(platform::pack_zone(-(3 * 60 + 30)), (1u << 6) | (3u << 2) | 2u);
    EXPECT_EQ(platform::pack_zone(-(9 * 60 + 45)), (1u << 6) | (9u << 2) | 3u);
    // The low seven bits of a date are its zone field, which is zero here.
    EXPECT_EQ(platform::get_date(true) & 0x7F, 0u);
}

TEST(Platform, CurrentDirectoryEndsInSlash) {
    std::string d = platform::get_current_dir();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), '/');
}

TEST(Platform, EnvironmentRoundTrip) {
    std::string v;
    // The value contains an equals sign itself and must come back whole. Passing nullptr later
    // removes the variable, so reading it then reports false.
    ASSERT_TRUE(platform::set_env("TUL_PLATFORM_TEST", "x=1"));
    ASSERT_TRUE(platform::get_env("TUL_PLATFORM_TEST", v));
    EXPECT_EQ(v, "x=1");
    ASSERT_TRUE(platform::set_env("TUL_PLATFORM_TEST", nullptr));
    EXPECT_FALSE(platform::get_env("TUL_PLATFORM_TEST", v));
}

TEST(Platform, SleepIsAtLeastOneMillisecond) {
    int64_t t0 = platform::monotonic_ns();
    platform::sleep(0.0004);
    // There is no upper bound, since the scheduler may wake the thread later than asked.
    EXPECT_GE(platform::monotonic_ns() - t0, 1000000);
}

TEST(Platform, CommandLineQuotesWhatWouldSplit) {
    int saved_c = platform::argc;
    char** saved_v = platform::argv;
    char a0[] = "tul", a1[] = "a b", a2[] = "say \"hi\"", a3[] = "", a4[] = "x\\y", a5[] = "plain";
    char* v[] = {a0, a1, a2, a3, a4, a5, nullptr};
    // The count leaves out the closing nullptr. The strings are locals, so both globals must be
    // restored before the test returns or argv would dangle.
    platform::argc = 6;
    platform::argv = v;
    // A space, a double quote or an empty argument brings quotes; a lone backslash does not, so
    // x\y stays bare.
    EXPECT_EQ(platform::command_line(), R"(tul "a b" "say \"hi\"" "" x\y plain)");
    platform::argc = saved_c;
    platform::argv = saved_v;
}

TEST(Platform, OsReleaseNamePrefersPrettyName) {
    EXPECT_EQ(platform::os_release_name("NAME=\"Debian\"\nPRETTY_NAME=\"Debian 12 (x)\"\n"), "Debian 12 (x)");
    EXPECT_EQ(platform::os_release_name("NAME=Alpine\nID=alpine\n"), "Alpine");
    EXPECT_EQ(platform::os_release_name("PRETTY_NAME='A \\\"b'\n"), "A \\\"b");  // single quotes take no escapes
    EXPECT_EQ(platform::os_release_name("PRETTY_NAME=\"A \\\"b\\\"\"\n"), "A \"b\"");
    EXPECT_EQ(platform::os_release_name(""), "Linux");
}

TEST(Platform, ArchitectureNames) {
    struct { const char* machine; const char* name; } cases[] = {
        {"x86_64", "x86-64"}, {"i686", "x86-32"}, {"i386", "x86-32"}, {"aarch64", "ARM64"},
        {"armv7l", "ARM"}, {"ia64", "IA-64"}, {"riscv64", "Unknown"}, {"i786", "Unknown"}, {"", "Unknown"},
    };
    for (auto& c : cases) EXPECT_EQ(platform::arch_name(c.machine), c.name) << c.machine;
}

TEST(Platform, KernelReleaseAndBuild) {
    struct { const char* release; int32_t v[3]; } cases[] = {
        {"6.1.0-18-amd64", {6, 1, 0}}, {"6.18.44-fc-v1782", {6, 18, 44}}, {"5.15", {5, 15, 0}},
        {"4.4.300", {4, 4, 255}}, {"", {0, 0, 0}}, {"x", {0, 0, 0}}, {"3.", {3, 0, 0}},
    };
    for (auto& c : cases) {
        int32_t v[3];
        platform::parse_kernel_release(c.release, v);
        EXPECT_EQ(v[0], c.v[0]) << c.release;
        EXPECT_EQ(v[1], c.v[1]) << c.release;
        EXPECT_EQ(v[2], c.v[2]) << c.release;
    }
    EXPECT_EQ(platform::parse_kernel_build("#1 SMP PREEMPT_DYNAMIC"), 1);
    EXPECT_EQ(platform::parse_kernel_build("#57-Ubuntu SMP"), 57);
    EXPECT_EQ(platform::parse_kernel_build("SMP"), 0);
    // A build number too large for int32_t is held at the maximum, 2147483647.
    EXPECT_EQ(platform::parse_kernel_build("#99999999999"), 0x7FFFFFFF);
}
