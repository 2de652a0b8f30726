// The string actions on the other members of the string family, which cannot be written as
// literals yet: tags bring their brackets, file!/url!/email!/ref! their text.
#include <string>

#include "datatypes/char.h"
#include "series_fixture.h"

using series_test::SeriesTest;
using StringFamily = SeriesTest;

namespace {
uint32_t unit(const cell_t* s) { return series::unit_of(s); }
cell_t* retyped(cell_t* s, uint32_t t) { return cell::set_type(s, t); }
}  // namespace

TEST_F(StringFamily, TagsBringTheirBrackets) {
    cell_t* s = str("abc");
    cell_t* tag = retyped(str("b"), type::tag);
    string::append(s, tag, {});
    EXPECT_EQ(text(s), "abc<b>");
    cell_t* wide = str("x\xE2\x82\xACy");  // a two-byte string
    cell_t* t2 = retyped(str("ab"), type::tag);
    series::set_index(wide, 1);
    string::insert(wide, t2, {});
    series::set_index(wide, 0);
    EXPECT_EQ(text(wide), "x<ab>\xE2\x82\xACy");
    EXPECT_EQ(unit(wide), 2u);
    cell_t* p = str("xy");
    series::set_index(p, 1);
    string::insert(p, t2, {.part = 2});  // the part counts the brackets
    series::set_index(p, 0);
    EXPECT_EQ(text(p), "x<ay");
    cell_t* c = str("123456");
    string::change(c, t2, {});
    series::set_index(c, 0);
    EXPECT_EQ(text(c), "<ab>56");
}

TEST_F(StringFamily, SearchesReadTheTextOfEveryMember) {
    cell_t* s = str("see <b>here</b>");
    cell_t* tag = retyped(str("b"), type::tag);
    cell_t* r = string::find(s, tag, {});
    EXPECT_EQ(series::index_of(r), 5u);  // the tag's text, without brackets
    cell_t* f = retyped(str("dir/File.txt"), type::file);
    cell_t* u = retyped(str("FILE"), type::url);
    r = string::find(f, u, {.tail = true});
    EXPECT_TRUE(cell::is(r, type::file));
    EXPECT_EQ(text(r), ".txt");
    cell_t* sel = string::select(f, retyped(str("/"), type::email), {});
    EXPECT_EQ(char_::get(sel), static_cast<uint32_t>('F'));
}

TEST_F(StringFamily, FormedValuesGoIntoAnyMember) {
    cell_t* f = retyped(str("a"), type::file);
    cell_t* b = ints({1, 23});
    string::append(f, b, {});
    EXPECT_TRUE(cell::is(f, type::file));
    EXPECT_EQ(text(f), "a123");
}

TEST_F(StringFamily, ACharacterOrStringKeepsTheUnitItNeeds) {
    cell_t* s = str("abc");
    cell_t e = {type::char_, 0, 0xE9, 0};
    series::set_index(s, 1);
    string::insert(s, &e, {});  // a char! follows the appending threshold
    EXPECT_EQ(unit(s), 2u);
    cell_t* t = str("abc");
    cell_t* one = str("x");
    string::poke_char(one, 0, 0xE9);  // stored at a position, it keeps one byte
    EXPECT_EQ(unit(one), 1u);
    series::set_index(t, 1);
    string::insert(t, one, {});  // the one-character string keeps one byte
    series::set_index(t, 0);
    EXPECT_EQ(unit(t), 1u);
    EXPECT_EQ(text(t), "a\xC3\xA9" "bc");
}

TEST_F(StringFamily, SizesBeyond32BitsRaiseNoMemory) {
    cell_t* s = str("ab");
    cell_t* x = str("xyz");
    EXPECT_EQ(error_code([&] { string::append(s, x, {.dup = 0x7FFFFFFF}); }),
              err::code_of(err::internal_no_memory));
    EXPECT_EQ(text(s), "ab");
}

// The set operations' string routine, called as the kernel calls it: the two sets in cells 0
// and 1 of the current frame.
TEST_F(StringFamily, SetOperationsKeepTheFirstOccurrenceInOrder) {
    auto run = [&](const char* x, const char* y, int code, bool case_ = false, int skip = 0) {
        cell_t* base = stack::top;
        str(x);
        str(y);
        cell_t* saved = stack::arguments;
        stack::arguments = base;
        cell_t size = integer(skip);
        string::do_set_op(case_, skip ? &size : nullptr, code);
        std::string r = text(base);
        stack::arguments = saved;
        stack::top = base;
        return r;
    };
    EXPECT_EQ(run("abcabc", "", 8), "abc");
    EXPECT_EQ(run("aAbB", "", 8), "ab");
    EXPECT_EQ(run("aAbB", "", 8, true), "aAbB");
    EXPECT_EQ(run("abc", "cde", 9), "abcde");
    EXPECT_EQ(run("abc", "bcd", 10), "bc");
    EXPECT_EQ(run("abc", "cde", 11), "ab");
    EXPECT_EQ(run("abc", "cde", 12), "abde");
    EXPECT_EQ(run("a1b2a3", "", 8, false, 2), "a1b2");
    EXPECT_EQ(run("a1b2", "B9c3", 9, false, 2), "a1b2c3");
    EXPECT_EQ(run("", "", 9), "");
    EXPECT_EQ(run("\xC3\xA9t\xC3\xA9", "\xC3\x89", 11), "t");  // é folds to É
}
