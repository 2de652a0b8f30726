// money!: the packed digits against their binary magnitude, and the cells outside data can give.
#include <random>
#include <string>

#include "datatypes/money.h"
#include "words-fixture.h"

using namespace wordtest;

namespace {

struct Money : Fixture {};

money::u128 pow10(int n) {
    money::u128 v = 1;
    while (n--) v *= 10;
    return v;
}

// The 22 digits of the cell as text, from the nibbles themselves.
std::string nibbles(const cell_t* c) {
    std::string s;
    for (int i = 0; i < 11; i++) {
        uint8_t b = money::digits(c)[i];
        s += static_cast<char>('0' + (b >> 4));
        s += static_cast<char>('0' + (b & 15));
    }
    return s;
}

std::string decimal(money::u128 v) {
    std::string s(22, '0');
    for (int i = 21; i >= 0; i--, v /= 10) s[i] = static_cast<char>('0' + static_cast<int>(v % 10));
    return s;
}

TEST_F(Money, PackingRoundTripsAtEveryDigitBoundary) {
    std::mt19937_64 rng(22);
    std::vector<money::u128> values = {0, 1, 9, 99999};
    for (int n = 1; n <= 22; n++) {
        values.push_back(pow10(n) - 1);
        if (n < 22) values.push_back(pow10(n));
        values.push_back(pow10(n - 1) + static_cast<money::u128>(rng() % 1000));
    }
    for (int i = 0; i < 2000; i++)
        values.push_back((static_cast<money::u128>(rng()) << 64 | rng()) % money::magnitude_limit);
    for (money::u128 v : values) {
        cell_t c = cell::none();
        money::store(&c, v, true, 155);
        ASSERT_EQ(nibbles(&c), decimal(v));
        ASSERT_TRUE(money::magnitude(&c) == v) << decimal(v);
        EXPECT_EQ(money::get_currency(&c), 155u);
        EXPECT_EQ(money::sign_of(&c), v ? -1 : 0);
    }
}

TEST_F(Money, CellsFromOutsideData) {
    // A nibble above 9 is refused; a negative zero loses its sign.
    uint8_t bytes[11] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45};
    cell_t c = cell::none();
    ASSERT_NE(money::make_at(&c, true, 3, bytes), nullptr);
    EXPECT_TRUE(money::magnitude(&c) == 12345);
    EXPECT_EQ(money::sign_of(&c), -1);
    EXPECT_EQ(money::get_currency(&c), 3u);
    for (int i = 0; i < 11; i++) {
        uint8_t bad[11] = {};
        bad[i] = static_cast<uint8_t>(i % 2 ? 0x0A : 0xF0);
        cell_t d = cell::none();
        EXPECT_EQ(money::make_at(&d, false, 0, bad), nullptr) << i;
    }
    uint8_t zero[11] = {};
    ASSERT_NE(money::make_at(&c, true, 0, zero), nullptr);
    EXPECT_EQ(money::sign_of(&c), 0);
    EXPECT_FALSE(money::get_sign(&c));
    // An index past the list is shown without a code.
    money::store(&c, 150000, false, 250);
    char text[48];
    money::to_text(&c, text, 5, false);
    EXPECT_STREQ(text, "$1.50000");
}

}  // namespace
