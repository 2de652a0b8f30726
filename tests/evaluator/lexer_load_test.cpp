// Loading text into blocks, checked through the molded result, and the syntax errors raised.
#include "tests/datatypes/words-fixture.h"

#include "datatypes/block.h"
#include "datatypes/error.h"
#include "runtime/collector.h"

#include <vector>

namespace {

using wordtest::load;
using wordtest::molded;

struct LexerLoad : wordtest::Fixture {};

std::string load_molded(const std::string& text) { return molded(*load(text)); }

// The error raised by loading the text: id word and the three arguments, molded.
struct raised_t {
    std::string id, arg1, arg2, arg3;
};
raised_t raised(const std::string& text) {
    raised_t r;
    cell_t e;
    try {
        if (stack::attempt([&] { load(text); }, &e)) {
            r.id = "none";
            return r;
        }
    } catch (const rt::thrown& t) {
        rt::pending = 0;
        r.id = "code " + std::to_string(t.code);
        return r;
    }
    cell_t* held = stack::push(&e);  // molding allocates: the error stays reachable
    r.id = molded(*error::field(held, error::f_id));
    r.arg1 = molded(*error::field(held, error::f_arg1));
    r.arg2 = molded(*error::field(held, error::f_arg2));
    r.arg3 = molded(*error::field(held, error::f_arg3));
    stack::pop(1);
    return r;
}

TEST_F(LexerLoad, MixedLiterals) {
    struct Case { const char* text; const char* mold; };
    const Case cases[] = {
        {"a FFh E5 1'000'000 -2147483648", "[a 255 E5 1000000 -2147483648]"},
        {"", "[]"},
        {"a: :b 'c /d #e", "[a: :b 'c /d #e]"},
        {"[1 [2 (3)]] (4)", "[[1 [2 (3)]] (4)]"},
        {"a/b/c x/1: :y/z 'p/q", "[a/b/c x/1: :y/z 'p/q]"},
        {"\"a^/b\" {a {b} c} {a^}b}", "[\"a^/b\" \"a {b} c\" \"a}b\"]"},
        {"\"^(41)^(tab)^(1F600)\"", "[\"A^-\xF0\x9F\x98\x80\"]"},
        {"#\"a\" #\"^(line)\"", "[#\"a\" #\"^/\"]"},
        {"#(true) #(none) #(int)", "[true none integer!]"},
        {"1.5 2147483648 -1.#INF", "[1.5 2147483648.0 -1.#INF]"},
        {"%{a}% %%{a}% b}%%", "[\"a\" \"a}% b\"]"},
        {"x \xC2\xA0 y", "[x y]"},  // a word made of a no-break space is skipped
        {"; comment\n1", "[\n    1\n]"},  // the line break before 1 is kept
        {"#{0A ff} 2#{00001111 11110000} 64#{YWJj}", "[#{0AFF} #{0FF0} #{616263}]"},
        {"64#{YQ== YWI=} #{} 64#{}", "[#{616162} #{} #{}]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load_molded(c.text), c.mold) << c.text;
    }
    EXPECT_EQ(load_molded(std::string("1\0" "2", 3)), "[1]");  // a NUL ends the input
}

TEST_F(LexerLoad, NewLineMarkersSurvive) {
    cell_t* b = load("a\nb c");
    cell_t* cells = alloc::buffer_of(series::node_of(b))->cells();
    EXPECT_FALSE(cell::new_line_q(&cells[0]));
    EXPECT_TRUE(cell::new_line_q(&cells[1]));
    EXPECT_FALSE(cell::new_line_q(&cells[2]));
}

// Every allocation collects and moves every buffer: the values on the output stack and the level
// markers must come through.
TEST_F(LexerLoad, SurvivesCollections) {
    const bool was = collector::active_q;
    collector::active_q = true;
    collector::set_torture(1);
    const std::string text = "[a [b \"s\" c/d/(e f)] {x {y}} #i 'w] \"caf\xC3\xA9\" p/q: x";
    const uint64_t before = collector::collections();
    cell_t* loaded = load(text);
    const uint64_t during = collector::collections() - before;
    collector::set_torture(0);
    collector::active_q = was;
    std::string m = molded(*loaded);
    EXPECT_GT(during, 3u);
    EXPECT_EQ(m, "[[a [b \"s\" c/d/(e f)] \"x {y}\" #i 'w] \"caf\xC3\xA9\" p/q: x]");
}

TEST_F(LexerLoad, SyntaxErrors) {
    struct Case { const char* text; const char* id; const char* arg2; const char* arg3; };
    const Case cases[] = {
        {"1 2]", "missing", "#\"[\"", "\"]\""},
        {"[1 2", "missing", "#\"]\"", "\"[1 2\""},
        {"(1 2]", "missing", "#\")\"", "\"]\""},
        {"1h", "invalid", "integer!", "\"1h\""},
        {"Ah", "invalid", "word!", "\"Ah\""},
        {"123456789h", "invalid", "integer!", "\"123456789h\""},
        {"a/b/", "invalid", "path!", "\"a/b/\""},
        {"1''0", "invalid", "integer!", "\"1''0\""},
        {"a/+-5", "invalid", "integer!", "\"+-5\""},
        {"1.#FOO", "invalid", "float!", "\"1.#FOO\""},
        {"#()", "malconstruct", "\"#()\"", "none"},
        {"#(foo)", "malconstruct", "\"#(foo)\"", "none"},
        {"\xC0", "bad-char", "\"\xC3\x80\"", "none"},  // the byte shown as its Latin-1 character
        {",", "invalid", "point2D!", "\",\""},
        {"'a/b:", "bad-char", "\"'a/b:\"", "none"},
        {"%\"file", "invalid", "file!", "{%\"file}"},  // a quoted file needs its closing quote
        // Malformed literals of these types say which type they are.
        {"1.5x2", "invalid", "pair!", "\"1.5x2\""},
        {"1:30e2", "invalid", "time!", "\"1:30e2\""},
        {"30-Feb-2001", "invalid", "date!", "\"30-Feb-2001\""},
        {"1.256.3", "invalid", "tuple!", "\"1.256.3\""},
        {"1.2.3.4.5.6.7.8.9.10.11.12.13", "invalid", "tuple!", "\"1.2.3.4.5.6.7.8.9.10.11.12.13\""},
        {"#[a 1 b]", "invalid", "map!", "\"#[a 1 b]\""},
        {"#[[1] 2]", "invalid", "map!", "\"#[[1] 2]\""},
        // Binaries show the text from the offending byte.
        {"#{0G}", "invalid", "binary!", "\"G}\""},
        {"#{0A f}", "invalid", "binary!", "\"}\""},
        {"3#{00}", "invalid", "binary!", "\"00}\""},
        {"64#{Y*==}", "invalid", "binary!", "\"*==}\""},
    };
    for (const Case& c : cases) {
        raised_t r = raised(c.text);
        EXPECT_EQ(r.id, c.id) << c.text;
        EXPECT_EQ(r.arg1, "\"(line 1)\"") << c.text;
        EXPECT_EQ(r.arg2, c.arg2) << c.text;
        EXPECT_EQ(r.arg3, c.arg3) << c.text;
    }
    EXPECT_EQ(raised("\n\n1h").arg1, "\"(line 3)\"");
}

// Trace events, recorded by a C++ callback in place of the interpreter's call.
std::vector<std::string> events;
bool refuse_errors = false;
bool record(const cell_t*, uint32_t, cell_t* args) {
    std::string e = molded(args[0]);
    if (e == "open" || e == "close" || e == "error") events.push_back(e + " " + molded(args[2]));
    return !(refuse_errors && e == "error");
}

struct LexerTrace : LexerLoad {
    lexer::callback_invoker_t saved = nullptr;
    void SetUp() override {
        LexerLoad::SetUp();
        saved = lexer::invoke_callback;
        lexer::invoke_callback = record;
        events.clear();
        refuse_errors = false;
    }
    void TearDown() override {
        lexer::invoke_callback = saved;
        LexerLoad::TearDown();
    }
    // Loads (or prescans) with a callback; the destination's mold.
    std::string traced(const std::string& text, bool prescan = false) {
        cell_t callback{type::none, 0, 0, 0};  // any value: the recorder stands for the call
        cell_t* dst = stack::push_slot();
        *dst = cell_t{type::unset, 0, 0, 0};
        lexer::scan(dst, bytes(text), static_cast<uint32_t>(text.size()),
                    {.not_prescan = !prescan, .callback = &callback});
        return prescan ? "" : molded(*dst);
    }
    static const uint8_t* bytes(const std::string& s) {
        return reinterpret_cast<const uint8_t*>(s.data());
    }
};

// The console tracks open delimiters with these events.
TEST_F(LexerTrace, OpenAndCloseEvents) {
    traced("[1 (2) {a {b}}]", true);
    EXPECT_EQ(events, (std::vector<std::string>{"open block!", "open paren!", "close paren!",
                                                "open string!", "close string!", "close block!"}));
    events.clear();
    traced("[1 {a", true);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "open block!");
    EXPECT_EQ(events[1], "open string!");
}

TEST_F(LexerTrace, RefusedErrorsSkipTheirTokens) {
    refuse_errors = true;
    EXPECT_EQ(traced("1 2h 3"), "[1 3]");
    EXPECT_EQ(traced("[1 2"), "none");  // an unclosed block leaves nothing
}

}  // namespace
