/*
 * Checks the conversion between doubles and text in both directions. Tables of fixed cases pin the
 * formed text, the digit and point split, and the reading of text with its count of unread
 * characters. A final randomized test forms each value, reads it back, and writes its bits and
 * digits to two temporary files that a generated Python script compares with its own repr.
 */
#include "runtime/float-text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// The text is passed as a begin and end pointer. On return rest holds the characters left unread,
// so "12abc" gives 12.0 and 3. extra shifts the decimal exponent: "15" reads as 1500 with 2 and as
// 1.5 with -1.
double read(const char* text, int32_t* rest, int32_t extra = 0) {
    return float_text::to_double(text, text + std::strlen(text), extra, rest);
}

// A digits value of 0 asks for the shortest text that reads back. With 6, 1234567 rounds to
// 1234570; with 3, 2.675 gives 2.67, because the nearest double lies just below 2.675. keep_zero
// decides whether a whole number keeps its ".0".
TEST(FloatText, Forms) {
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        double v;
        int digits;
        bool keep_zero;
        const char* text;
    } rows[] = {
        {1.0, 0, true, "1.0"}, {100.0, 0, true, "100.0"}, {0.001, 0, true, "0.001"},
        {1e16, 0, true, "10000000000000000.0"}, {1e17, 0, true, "1.0e17"}, {1e-7, 0, true, "0.0000001"},
        {1e-8, 0, true, "1.0e-8"}, {1.5e300, 0, true, "1.5e300"}, {0.1, 0, true, "0.1"},
        {0.1 + 0.2, 0, true, "0.30000000000000004"}, {1.0 / 3, 0, true, "0.3333333333333333"},
        {9007199254740992.0, 0, true, "9007199254740992.0"}, {1234567.0, 6, false, "1234570"},
        {1e20, 6, false, "1e20"}, {-0.0, 0, true, "-0.0"}, {-0.0, 0, false, "-0"}, {0.0, 0, true, "0.0"},
        {inf, 0, true, "1.#INF"}, {-inf, 0, true, "-1.#INF"}, {std::nan(""), 0, true, "1.#NaN"},
        {-std::nan(""), 0, true, "1.#NaN"}, {-2.5, 0, true, "-2.5"}, {-1e-20, 0, true, "-1.0e-20"},
        {123.456, 0, false, "123.456"}, {5e-324, 0, true, "5.0e-324"}, {12345678901234567890.0, 0, true, "1.2345678901234567e19"},
        {0.5, 22, true, "0.5"}, {2.675, 3, true, "2.67"},
    };
    for (const auto& r : rows) EXPECT_STREQ(float_text::form_float(r.v, r.digits, r.keep_zero), r.text) << r.text;
}

TEST(FloatText, DigitsAndPoint) {
    // The value is 0.DIGITS times ten to the power of point: 0.125 * 10^4 = 1250. sign is 1 for
    // the leading minus, which n leaves out.
    auto [text, point, sign, n] = float_text::to_digits(-1250.0, 0, true);
    EXPECT_STREQ(text, "-125");
    EXPECT_EQ(point, 4);
    EXPECT_EQ(sign, 1);
    EXPECT_EQ(n, 3);
    // Zero and infinity have no usable point, so they return marks far beyond a finite double's
    // largest point, 309.
    EXPECT_EQ(float_text::to_digits(0.0, 0, true).point, 9998);
    EXPECT_EQ(float_text::to_digits(std::numeric_limits<double>::infinity(), 0, true).point, 9999);
}

TEST(FloatText, Reads) {
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        const char* text;
        double v;
        int32_t rest;
    } rows[] = {
        {"1.#INF", inf, 0}, {"-1.#inf", -inf, 0}, {"12abc", 12.0, 3}, {"1e", 1.0, 1}, {".5", 0.5, 0},
        {"5.", 5.0, 0}, {"1e400", inf, 0}, {"-1e400", -inf, 0}, {"1e-400", 0.0, 0}, {"0.1", 0.1, 0},
        {"4.9e-324", 5e-324, 0}, {"1.7976931348623157e308", 1.7976931348623157e308, 0},
        {"+2.5E+3", 2500.0, 0}, {"0.000123", 0.000123, 0}, {"abc", 0.0, 3}, {"1e+", 1.0, 2},
        {"100", 100.0, 0}, {"1e99999999999999", inf, 0}, {"2.5e-99999999999", 0.0, 0},
        {"0000.0001000", 0.0001, 0},
    };
    for (const auto& r : rows) {
        // Starts at a value no row expects, so a call that leaves rest unwritten fails.
        int32_t rest = -1;
        EXPECT_EQ(read(r.text, &rest), r.v) << r.text;
        EXPECT_EQ(rest, r.rest) << r.text;
    }
    int32_t rest;
    // NaN compares unequal even to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(read("1.#NaN", &rest)));
    EXPECT_EQ(rest, 0);
    // -0.0 == 0.0 holds, so only signbit tells them apart: "-0.0" keeps its sign while "-0" reads
    // as plain zero.
    double z = read("-0.0", &rest);
    EXPECT_TRUE(z == 0.0 && std::signbit(z));
    z = read("-0", &rest);
    EXPECT_TRUE(z == 0.0 && !std::signbit(z));
    EXPECT_EQ(read("15", &rest, 2), 1500.0);
    EXPECT_EQ(read("15", &rest, -1), 1.5);
    // Exactly halfway between 1 and the next double: ties to even (down); a digit more rounds up.
    std::string half = "1.00000000000000011102230246251565404236316680908203125";
    EXPECT_EQ(read(half.c_str(), &rest), 1.0);
    std::string above = half + "000000001";
    EXPECT_EQ(read(above.c_str(), &rest), std::nextafter(1.0, 2.0));
    // A 60-digit input halfway between 1 + eps (odd) and 1 + 2 eps (even) rounds to the even one.
    std::string odd_half = "1.000000000000000333066907387546962127089500427246093750000000";
    EXPECT_EQ(read(odd_half.c_str(), &rest), 1.0 + 2 * std::numeric_limits<double>::epsilon());
}

// One million random doubles: forming reads back bit for bit, and the digits are the ones that
// python3's repr gives (an independent shortest round-trip implementation).
TEST(FloatText, RoundTripAgainstPython) {
    const char* python = "/usr/bin/python3";
    // Named by the process: other test runs may share the temporary directory.
    std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "-";
    std::string bits_path = dir + "float-text-bits.bin", ours_path = dir + "float-text-ours.txt";
    FILE* bits = std::fopen(bits_path.c_str(), "wb");
    FILE* ours = std::fopen(ours_path.c_str(), "w");
    ASSERT_TRUE(bits && ours);
    // A fixed seed gives the same values on each run, so a mismatch can be repeated.
    std::mt19937_64 rng(20261214);
    int mismatches = 0;
    for (int i = 0; i < 1000000; i++) {
        uint64_t u = rng();
        // Random bits mostly give very large or very small exponents. Every fourth value keeps its
        // sign and fraction but gets an exponent field of 963 to 1082, which is 2^-60 to 2^59.
        if (i % 4 == 1) u = (u & 0x800FFFFFFFFFFFFFull) | (static_cast<uint64_t>(1023 + (rng() % 120) - 60) << 52);
        double v;
        std::memcpy(&v, &u, 8);
        // Skipped before either file is written, so record i of the bits still belongs to line i
        // of the digits.
        if (!std::isfinite(v) || v == 0.0) continue;
        auto [d, point, sign, n] = float_text::to_digits(v, 0, true);
        std::fwrite(&u, 8, 1, bits);
        // Adding sign steps over the minus, since the script works on abs(v).
        std::fprintf(ours, "%s %d\n", d + sign, point);
        const char* text = float_text::form_float(v, 0, true);
        int32_t rest;
        double back = float_text::to_double(text, text + std::strlen(text), 0, &rest);
        // Compares bits, not values, and requires the whole text to be consumed.
        if (std::memcmp(&back, &v, 8) != 0 || rest != 0) {
            if (++mismatches < 5) ADD_FAILURE() << text;
        }
    }
    // Closing flushes both files; the script would otherwise read them incomplete.
    std::fclose(bits);
    std::fclose(ours);
    EXPECT_EQ(mismatches, 0);
    std::string script = dir + "float-text-oracle.py";
    FILE* s = std::fopen(script.c_str(), "w");
    ASSERT_TRUE(s);
    // The script rebuilds digits and point from repr: 0.00123 joins to 000123, loses three leading
    // zeros, and gives digits 123 with point 1 - 3 = -2.
    std::fputs(
        "import struct, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "ours = open(sys.argv[2]).read().split('\\n')\n"
        "bad = 0\n"
        "for i in range(len(data) // 8):\n"
        "    v = struct.unpack_from('<d', data, 8 * i)[0]\n"
        "    m, e = repr(abs(v)).split('e') if 'e' in repr(v) else (repr(abs(v)), '0')\n"
        "    ip, _, fp = m.partition('.')\n"
        "    digits = (ip + fp).lstrip('0')\n"
        "    point = len(ip) + int(e) - (len(ip + fp) - len((ip + fp).lstrip('0')))\n"
        "    digits = digits.rstrip('0') or '0'\n"
        "    if ours[i] != '%s %d' % (digits, point):\n"
        "        bad += 1\n"
        "        if bad < 5: print('mismatch', repr(v), ours[i], digits, point)\n"
        "print(bad, 'mismatches')\n"
        "sys.exit(1 if bad else 0)\n",
        s);
    std::fclose(s);
    std::string cmd = std::string(python) + " " + script + " " + bits_path + " " + ours_path;
    // The script exits with 1 on any mismatch, which makes this status nonzero.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::remove(bits_path.c_str());
    std::remove(ours_path.c_str());
    std::remove(script.c_str());
}

}  // namespace
