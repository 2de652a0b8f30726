// The lexer: the automaton's tables against the documented examples, the token types that scan
// mode reports, and the values that loading builds.
#include "tests/datatypes/words-fixture.h"

#include <cmath>
#include <string>

#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "evaluator/lexer-internal.h"
#include "evaluator/lexer.h"
#include "runtime/actions.h"
#include "runtime/memory.h"

namespace {

struct Lexer : wordtest::Fixture {};

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The final state of the first token of the text, and the token's text.
std::pair<int, std::string> first_token(const std::string& text, int start_state = 0) {
    lexer::walk_t w = lexer::walk_token(start_state, bytes(text), bytes(text) + text.size());
    return {w.state, std::string(w.start, w.end)};
}

TEST_F(Lexer, AutomatonExamples) {
    struct Case { std::string text; int state; std::string token; };
    const Case cases[] = {
        {"", 66, ""},                      // empty input: the end token
        {std::string("\0 2", 3), 66, ""},  // NUL ends the input
        {"  \x01\t x", 80, "x"},           // blanks and control characters are skipped
        {"1,2", 82, "1"},                  // the integer ends at the comma...
        {",2", 78, ""},                    // ...which is a token of its own
        {"a<b>", 80, "a"},
        {"<b>", 96, "<b"},
        {"% ", 80, "%"},
        {"%\"a b\"", 85, "%\"a b"},
        {"E5", 80, "E5"},
        {"FFh", 99, "FFh"},
        {"1h", 99, "1h"},
        {"a/b", 75, "a"},
        {"#(int)", 76, "#(int"},
        {"\"abc\"", 79, "\"abc"},
        {"{a}", 72, ""},
        {"1.#NaN", 89, "1.#NaN"},
        {"1.2.3", 90, "1.2.3"},
        {"1x2", 92, "1x2"},
        {"$1.5", 95, "$1.5"},
        {"1:30", 94, "1:30"},
        {"1-Jan-2000", 91, "1-Jan-2000"},
        {"12%", 87, "12"},
        {"#{00}", 86, "#{00"},
        {"%{a}%", 100, "%{a}%"},
        {"@ref", 101, "@ref"},
        {"a@b.c", 98, "a@b.c"},
        {"http://x", 97, "http://x"},
        {"'a", 80, "'a"},
        {"a:", 80, "a:"},
        {"/ref", 83, "/ref"},
        {"#\"a\"", 84, "#\"a"},
        {"1e5", 88, "1e5"},
        {"; note\n1", 77, "; note"},
        {"\xC0", 67, ""},
        {"}", 67, ""},
        {"\\", 67, ""},
    };
    for (const Case& c : cases) {
        auto [state, token] = first_token(c.text);
        EXPECT_EQ(state, c.state) << c.text;
        EXPECT_EQ(token, c.token) << c.text;
    }
    // Inside a braced string the start state is 4: a line feed is content.
    EXPECT_EQ(first_token("a\nb}", lexer::st_brace).first, 73);
    // After a path separator: a number segment, a word segment.
    EXPECT_EQ(first_token("1/x", lexer::st_path).first, 82);
    EXPECT_EQ(first_token("b ", lexer::st_path).first, 80);
}

TEST_F(Lexer, TableShapes) {
    using namespace lexer::tables;
    // Every byte has a class; NUL and the bytes that never occur in UTF-8 have theirs.
    EXPECT_EQ(class_table[0] & 0xFF, 39u);
    EXPECT_EQ(class_table[0xC0] & 0xFF, 38u);
    EXPECT_EQ(class_table[0xF8] & 0xFF, 38u);
    EXPECT_EQ(class_table[0xE2] >> 30, 1u);  // a 3-byte lead byte
    EXPECT_EQ(class_table[0xF0] >> 30, 2u);  // a 4-byte lead byte
    EXPECT_EQ(state_types[67], type::error);
    EXPECT_EQ(state_types[82], type::integer);
    EXPECT_EQ(state_types[93], type::point2D);
    EXPECT_EQ(state_types[66], 0u);
    // Extra blanks: U+00A0 is one, U+2000-U+200A are, U+200C is not.
    EXPECT_TRUE(lexer::extra_blank_q(0xA0));
    EXPECT_TRUE(lexer::extra_blank_q(0x200A));
    EXPECT_FALSE(lexer::extra_blank_q(0x200C));
    EXPECT_FALSE(lexer::extra_blank_q(0x10FFFF));
}

// The type scan mode reports for the first value of the text (error! when it is invalid).
int32_t scanned(const std::string& text) {
    return lexer::scan(nullptr, bytes(text), static_cast<uint32_t>(text.size()),
                       {.one = true, .not_scan = false});
}

TEST_F(Lexer, ScanModeTypes) {
    struct Case { std::string text; uint32_t type; };
    const Case cases[] = {
        {"a", type::word}, {"a:", type::set_word}, {":a", type::get_word},
        {"'a", type::lit_word}, {"/a", type::refinement}, {"#a", type::issue},
        {":a:", type::error}, {"'a:", type::error},
        {"FFh", type::integer}, {"1h", type::error}, {"Ah", type::error},
        {"123456789h", type::error}, {"E5", type::word},
        {"1'000'000", type::integer}, {"1''0", type::error},
        {"-2147483648", type::integer}, {"2147483647", type::integer},
        {"2147483648", type::float_}, {"-2147483649", type::float_},
        {"12345678901", type::float_}, {"1.5", type::float_}, {"1e", type::error},
        {"1.#NaN", type::float_}, {"-1.#INF", type::float_}, {"1.#FOO", type::error},
        {"\"a^(41)b\"", type::string}, {"\"a^(zz)\"", type::error}, {"\"a", type::error},
        {"{a {b} c}", type::string}, {"{a^}b}", type::string}, {"{a", type::error},
        {"#\"a\"", type::char_}, {"#\"^(tab)\"", type::char_}, {"#\"\"", type::error},
        {"#\"ab\"", type::error},
        {"%{a}%b}%", type::error}, {"%%{a}% b}%%", type::string},
        {"[1 2]", type::block}, {"(1 2)", type::paren}, {"[1 2", type::error},
        {"(1 2]", type::error}, {"a/b/c", type::path}, {"a/b/c:", type::set_path},
        {"'a/b", type::lit_path}, {":a/b", type::get_path}, {"a/b/", type::error},
        {"'a/b:", type::error},
        {"(1, 2)", type::point2D}, {"(1, 2, 3)", type::point3D}, {"(x, y)", type::error},
        {"(a, b)", type::error}, {",", type::error}, {"(x , y)", type::error},
        {"#(true)", type::logic}, {"#(NONE)", type::none}, {"#(integer!)", type::integer},
        {"#(int)", type::integer}, {"#(foo)", type::error},
        {"#()", type::error},  // an empty name is no construction
        {"1x2", type::pair}, {"1.5x2", type::error},
        {"99999999999x1", type::error},  // a component beyond 32 bits is an error
        {"1.2.3", type::tuple}, {"1.2.256", type::error}, {"1E5.3", type::error},
        {"#{0A ff}", type::binary}, {"#{0A f}", type::error},
        {"2#{00001111}", type::binary}, {"2#{0000111}", type::error},
        {"64#{YWJj}", type::binary}, {"64#{YQ==}", type::binary}, {"64#{YWI=}", type::binary},
        {"64#{YQ=x}", type::error},  // the byte after `=` is read, not skipped
        {"3#{00}", type::error},
        {"$1.50", type::money}, {"EUR$1", type::money}, {"$1''0", type::error},
        {"-$1'000.12345", type::money}, {"$1.123456", type::error},
        {"$123456789012345678", type::error}, {"$000123456789012345678", type::error},
        {"$00012345678901234567", type::money}, {"$1'", type::error},
        {"12%", type::percent}, {"1:30", type::time}, {"1:30.5", type::time},
        {"1:60", type::time}, {"-1:30:15.5", type::time}, {"1:30:", type::error},
        {"1-Jan-2000", type::date}, {"2000-01-01", type::date}, {"1/1/2000", type::date},
        {"20000101T120000Z", type::date}, {"2020-W10-3", type::date}, {"2020-060", type::date},
        {"15/March/2020", type::date}, {"1-Jan-2000/10:30:00+2:00", type::date},
        {"29-Feb-2001", type::error}, {"29-Feb-2000", type::date}, {"32-Jan-2000", type::error},
        {"2020-W10-8", type::error}, {"1-Foo-2000", type::error},
        {"<tag>", type::tag},
        {"%file.txt", type::file}, {"http://x.y", type::url}, {"a@b.c", type::email},
        {"@ref", type::ref},
        {"\xC2\xA0" "a", type::word},  // a word that begins with U+00A0 starts after it
        {"\xC0", type::error},
    };
    for (const Case& c : cases) EXPECT_EQ(scanned(c.text), int32_t(c.type)) << c.text;
}

// Braced strings nest, and an escaped brace neither opens nor closes: each text is one value.
TEST_F(Lexer, BracedStringsAreOneValue) {
    for (std::string text : {"{a {b} c}", "{a^}b}", "{a^{b}", "{x\n{y\n}z}", "{}"}) {
        uint32_t used = 0;
        std::string input = text + " rest";
        int32_t t = lexer::scan(nullptr, bytes(input), static_cast<uint32_t>(input.size()),
                                {.one = true, .not_scan = false, .consumed = &used});
        EXPECT_EQ(t, int32_t(type::string)) << text;
        EXPECT_EQ(used, text.size()) << text;
    }
}

TEST_F(Lexer, PrescanStopsAfterTheFirstTypedToken) {
    auto prescanned = [](const std::string& text) {
        return lexer::scan(nullptr, bytes(text), static_cast<uint32_t>(text.size()),
                           {.not_prescan = false});
    };
    EXPECT_EQ(prescanned("[1 2]"), int32_t(type::block));
    EXPECT_EQ(prescanned("[1 2"), int32_t(type::error));
    EXPECT_EQ(prescanned("1 2"), int32_t(type::integer));
    EXPECT_EQ(prescanned("a/b"), int32_t(type::path));
    // These once read the same byte forever: a point literal inside a level (its start state
    // was never left) and an invalid byte inside a level.
    EXPECT_EQ(prescanned("[(1, 2) 3]"), int32_t(type::block));
    EXPECT_EQ(prescanned("[\xFF 1]"), int32_t(type::error));
    EXPECT_EQ(scanned("[\xFF 1]"), int32_t(type::error));
    EXPECT_EQ(scanned("[#\"ab 1]"), int32_t(type::error));
}

// Loading a single scalar needs no series: the value lands in the destination cell.
TEST_F(Lexer, LoadsScalars) {
    auto load_one = [](const std::string& text) {
        cell_t c{type::unset, 0, 0, 0};
        lexer::scan(&c, bytes(text), static_cast<uint32_t>(text.size()), {.one = true});
        return c;
    };
    struct Case { const char* text; int32_t value; };
    const Case ints[] = {{"FFh", 255}, {"1'000'000", 1000000}, {"-2147483648", INT32_MIN},
                         {"+7", 7}, {"FFFFFFFFh", -1}, {"0", 0}};
    for (const Case& c : ints) {
        cell_t v = load_one(c.text);
        EXPECT_EQ(cell::type_of(&v), type::integer) << c.text;
        EXPECT_EQ(integer::get(&v), c.value) << c.text;
    }
    cell_t f = load_one("2147483648");
    EXPECT_EQ(cell::type_of(&f), type::float_);
    EXPECT_EQ(cell::get_float(&f), 2147483648.0);
    f = load_one("1'000.5e1");
    EXPECT_EQ(cell::get_float(&f), 10005.0);
    f = load_one("-1.#inf");
    EXPECT_EQ(cell::get_float(&f), -INFINITY);
    EXPECT_TRUE(std::isnan(cell::get_float(&(f = load_one("1.#NaN")))));
    cell_t ch = load_one("#\"^(1F600)\"");
    EXPECT_EQ(cell::type_of(&ch), type::char_);
    EXPECT_EQ(char_::get(&ch), 0x1F600u);
    ch = load_one("#\"\xC3\xA9\"");
    EXPECT_EQ(char_::get(&ch), 0xE9u);
    ch = load_one("#\"^/\"");
    EXPECT_EQ(char_::get(&ch), 10u);
    // A line break before the value gives it the new-line flag.
    cell_t nl = load_one("\n 5");
    EXPECT_TRUE(cell::new_line_q(&nl));
    EXPECT_FALSE(cell::new_line_q(&(nl = load_one(" 5"))));
}

}  // namespace
