/*
 * Checks case mapping and display width first on bare code points, through tables of input and
 * expected result, then case changes on whole cells. The table tests hold no state between rows,
 * and a failing row prints its code point in hex. The cell test needs the text fixture and changes
 * values in place, so it reads each result back from the cell or buffer it passed in.
 */
#include "runtime/casefold.h"

#include <gtest/gtest.h>

namespace {

// A row with from equal to to expects the code point back unchanged, which is also the answer for
// 0x110000, just past the last code point.
struct case_row {
    int32_t from;
    bool upper;
    int32_t to;
};

TEST(Casefold, MapsCodePoints) {
    const case_row rows[] = {
        {'a', true, 'A'}, {0xE9, true, 0xC9}, {'1', true, '1'}, {0xFF, true, 0x178},
        // Characters whose full mapping has several code points take their simple mapping.
        {0xDF, true, 0xDF}, {0x149, true, 0x149}, {0x1F0, true, 0x1F0}, {0x390, true, 0x390},
        {0xFB00, true, 0xFB00}, {0x1F80, true, 0x1F88}, {0x1FB3, true, 0x1FBC}, {0x1FF3, true, 0x1FFC},
        {0x130, false, 'i'}, {0x1E9E, false, 0xDF}, {'A', false, 'a'},
        // Georgian Mtavruli (Unicode 11.0) is in; letters of 12.0 and later are not.
        {0x10D0, true, 0x1C90}, {0x1C90, false, 0x10D0}, {0xA7BB, true, 0xA7BB},
        // Beyond the BMP: the scan over the sorted pairs.
        {0x10428, true, 0x10400}, {0x1E922, true, 0x1E900}, {0x1E943, true, 0x1E921},
        {0x10400, false, 0x10428}, {0x1F600, true, 0x1F600}, {0x10FFFF, false, 0x10FFFF},
        {0x110000, true, 0x110000},
    };
    for (const auto& r : rows)
        EXPECT_EQ(casefold::change_case(r.from, r.upper), r.to) << std::hex << r.from << " upper " << r.upper;
}

// NUL, combining marks and the trailing Hangul jamo take no column, while the other control
// characters and a value past U+10FFFF count as one.
TEST(Casefold, DisplayWidths) {
    const std::pair<int32_t, int> rows[] = {
        {0, 0}, {9, 1}, {0x7F, 1}, {0x9F, 1}, {'a', 1}, {0x301, 0}, {0x4E00, 2}, {0x1F600, 2},
        {0xE9, 1}, {0x1160, 0}, {0x11FF, 0}, {0x200B, 1}, {0x600, 0}, {0x3400, 2}, {0x9FFF, 2},
        {0x3FFFD, 2}, {0xFF01, 2}, {0x110000, 1},
    };
    for (const auto& [cp, w] : rows) EXPECT_EQ(unicode::char_width(cp), w) << std::hex << cp;
}

// The last argument counts the bounds, not the pairs. Both ends of a pair are inside it, so 10 and
// 40 match, while 25 falls in the gap between 20 and 30.
TEST(Casefold, RangeSearch) {
    const uint32_t ranges[] = {10, 20, 30, 40};
    EXPECT_FALSE(unicode::in_range_pairs(9, ranges, 4));
    EXPECT_TRUE(unicode::in_range_pairs(10, ranges, 4));
    EXPECT_FALSE(unicode::in_range_pairs(25, ranges, 4));
    EXPECT_TRUE(unicode::in_range_pairs(40, ranges, 4));
    EXPECT_FALSE(unicode::in_range_pairs(41, ranges, 4));
    EXPECT_FALSE(unicode::in_range_pairs(-1, ranges, 4));
}

}  // namespace

#include "datatypes/string-case.h"
#include "text-fixture.h"

namespace {

struct CasefoldSeries : texttest::Fixture {};

TEST_F(CasefoldSeries, ChangesStringsAndChars) {
    cell_t c{type::char_, 0, 0xE9, 0};
    casefold::change_case_series(&c, nullptr, true);
    EXPECT_EQ(c.w2, 0xC9u);
    // U+00FF uppercases to U+0178: the width-1 buffer widens to 2.
    cell_t s = texttest::latin1("ab\xFF");
    casefold::change_case_series(&s, nullptr, true);
    EXPECT_EQ(texttest::code_points(s.w2), U"AB\u0178");
    EXPECT_EQ(alloc::buffer_of(s.w2)->unit(), 2u);
    // The next three calls work on this one string, so each expectation includes the earlier
    // changes.
    cell_t t = texttest::latin1("abcdef");
    t.w1 = 1;
    // The count runs from the cell's position: 2 from index 1 changes indexes 1 and 2, b and c.
    cell_t two{type::integer, 0, 2, 0};
    casefold::change_case_series(&t, &two, true);
    EXPECT_EQ(texttest::code_points(t.w2), U"aBCdef");
    // A negative count changes nothing; it does not reach back to the a at index 0.
    cell_t minus{type::integer, 0, static_cast<uint32_t>(-3), 0};
    casefold::change_case_series(&t, &minus, true);
    EXPECT_EQ(texttest::code_points(t.w2), U"aBCdef");
    cell_t end = t;
    // The end position is exclusive: 1 to 5 changes indexes 1 to 4 and leaves the f.
    end.w1 = 5;  // a part given as a position in the same string
    casefold::change_case_series(&t, &end, true);
    EXPECT_EQ(texttest::code_points(t.w2), U"aBCDEf");
    // A position in a different string cannot mark the end of the part, so it raises an error.
    cell_t other = texttest::latin1("xyz");
    EXPECT_EQ(texttest::raised_code([&] { casefold::change_case_series(&t, &other, false); }),
              err::code_of(err::script_invalid_refine_arg));
    // The literal is split because a hex escape would otherwise take the e as another digit.
    cell_t sharp = texttest::latin1("stra\xDF" "e");
    casefold::change_case_series(&sharp, nullptr, true);
    EXPECT_EQ(texttest::code_points(sharp.w2), U"STRA\u00DFE");  // no text is lost
}

}  // namespace
