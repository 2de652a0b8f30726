// The word types and issue!: text forms, comparison, conversion, index?, to-string.
#include "datatypes/integer.h"
#include "datatypes/issue.h"
#include "datatypes/word.h"
#include "words-fixture.h"

using namespace wordtest;

namespace {

struct Word : Fixture {};

uint32_t code(err::id e) { return static_cast<uint32_t>(e); }

TEST_F(Word, MoldsAndForms) {
    // Mold keeps the mark that shows the word's type, such as a colon, quote, slash or #; form
    // leaves only the spelling.
    struct Case { const char* text; const char* mold; const char* form; };
    const Case cases[] = {
        {"abc:", "abc:", "abc"}, {"'abc", "'abc", "abc"}, {":abc", ":abc", "abc"},
        {"/abc", "/abc", "abc"}, {"abc", "abc", "abc"},   {"#abc", "#abc", "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(molded(load_one(c.text)), c.mold) << c.text;
        EXPECT_EQ(molded(load_one(c.text), true), c.form) << c.text;
    }
    // The set-word's colon counts against the budget.
    cell_t w = load_one("abc:");
    cell_t* buffer = string::push_utf8("");
    cell_t* held = stack::push(&w);
    // The result is the budget that remains: abc uses 3 of 100, and the set-word's colon one more.
    EXPECT_EQ(word::mold(held, buffer, {.part = 100}), 97);
    EXPECT_EQ(set_word::mold(held, buffer, {.part = 100}), 96);
}

TEST_F(Word, Compares) {
    cell_t Foo = load_one("Foo"), foo = load_one("foo"), lit = load_one("'foo");
    cell_t s = load_one("\"foo\""), n = int_cell(1), iss = load_one("#foo");
    EXPECT_EQ(word::compare(&Foo, &foo, cmp::equal), 0);
    EXPECT_NE(word::compare(&Foo, &foo, cmp::strict_equal), 0);
    // Equal looks only at the spelling, so a lit-word matches a plain word. Strict comparison also
    // takes in the type, while parse ignores it again.
    EXPECT_EQ(word::compare(&foo, &lit, cmp::equal), 0);
    EXPECT_NE(word::compare(&foo, &lit, cmp::strict_equal), 0);
    EXPECT_EQ(word::compare(&foo, &lit, cmp::parse), 0);
    EXPECT_EQ(word::compare(&foo, &s, cmp::equal), cmp::incomparable);
    EXPECT_EQ(word::compare(&foo, &n, cmp::equal), cmp::incomparable);
    // An issue and a word with the same spelling do not compare in either direction, so neither
    // side's compare may treat them as equal.
    EXPECT_EQ(word::compare(&foo, &iss, cmp::equal), cmp::incomparable);
    EXPECT_EQ(issue::compare(&iss, &foo, cmp::equal), cmp::incomparable);
    cell_t apple = load_one("apple"), banana = load_one("banana");
    EXPECT_LT(word::compare(&apple, &banana, cmp::lesser), 0);
    // Same: identical spelling, type and context.
    cell_t other = foo;
    // The copy now differs from foo in its context alone, which is enough to make the two not the
    // same.
    word::set_context(&other, 0);
    EXPECT_EQ(word::compare(&foo, &foo, cmp::same), 0);
    EXPECT_NE(word::compare(&foo, &other, cmp::same), 0);
    // Case folds only the ASCII letters: é and É are different words.
    cell_t e1 = load_one("\xC3\xA9"), e2 = load_one("\xC3\x89");
    EXPECT_NE(word::compare(&e1, &e2, cmp::equal), 0);
}

TEST_F(Word, Converts) {
    // The spec is put on the stack first and make gets the pushed cell. The result is returned by
    // value because r ends with the lambda.
    auto to_word = [](cell_t spec) {
        cell_t r{type::unset, 0, 0, 0};
        cell_t* held = stack::push(&spec);
        return *word::make(&r, held, type::word);
    };
    // The text is loaded as a word would be, and the set-word's colon is dropped: "a:" gives the
    // plain word a.
    cell_t w = to_word(load_one("\"a:\""));
    EXPECT_EQ(cell::type_of(&w), type::word);
    EXPECT_EQ(molded(w), "a");
    EXPECT_EQ(molded(to_word(cell_t{type::char_, 0, 'a', 0})), "a");
    EXPECT_EQ(molded(to_word(datatype_of(type::integer))), "integer!");
    cell_t t = to_word(cell_t{type::logic, 1, 0, 0});
    EXPECT_EQ(molded(t), "true");
    EXPECT_EQ(word::context_of(&t), context::global);
    cell_t sw = load_one("abc:");
    // An index that loading would hardly give, so finding 7 again shows that it was carried over
    // and not looked up anew.
    word::set_index(&sw, 7);
    cell_t kept = to_word(sw);
    EXPECT_EQ(word::index_of(&kept), 7);  // keeps its binding
    // Two different errors: a string is an accepted source, but "1" does not spell a word; an
    // integer is refused as a source.
    EXPECT_EQ(error_of([&] { to_word(load_one("\"1\"")); }), code(err::script_invalid_chars));
    EXPECT_EQ(error_of([&] { to_word(int_cell(12)); }), code(err::script_bad_to_arg));
    // issue!: from a string, a word (binding kept) and a set-word.
    cell_t r{type::unset, 0, 0, 0};
    cell_t s = load_one("\"abc\"");
    EXPECT_EQ(molded(*issue::make(&r, stack::push(&s), type::issue)), "#abc");
    cell_t wd = load_one("abc");
    cell_t* i = issue::make(&r, stack::push(&wd), type::issue);
    EXPECT_EQ(word::context_of(i), word::context_of(&wd));
    EXPECT_EQ(molded(*i), "#abc");
}

TEST_F(Word, IndexAndText) {
    alloc::node_t ctx = context::make_node(4, false, false, nullptr, context::object_kind);
    for (const char* n : {"a", "b", "c"}) {
        cell_t w = load_one(n);
        context::add(context::cell_of(ctx), &w);
    }
    // The cell's index counts from 0, so 2 is the third word, and index? reports it from 1 as 3.
    cell_t c{type::word, ctx, symbol::make("c"), 2};
    stack::push(&c);
    // index_q reads its argument from the frame's first cell and writes its answer over it, so the
    // frame is set to start at the pushed word.
    stack::arguments = stack::top - 1;
    word::index_q();
    EXPECT_EQ(integer::get(stack::arguments), 3);
    // An index of all ones, -1 when signed, marks a word without a place in the context, and
    // index? answers none instead of 0.
    cell_t u{type::word, ctx, symbol::make("c"), 0xFFFFFFFF};
    *stack::arguments = u;
    word::index_q();
    EXPECT_TRUE(cell::is(stack::arguments, type::none));
    // to-string gives a copy: changing it leaves the word's text alone.
    cell_t abc = load_one("abc-text");
    cell_t* s = word::to_string(&abc);
    string::append_char(s, 'X');
    EXPECT_EQ(string::to_utf8(s), "abc-textX");
    EXPECT_EQ(molded(abc), "abc-text");
    // A word made from a symbol the global context lacks is added with an unset value.
    cell_t made{type::unset, 0, 0, 0};
    word::make_at(static_cast<int32_t>(symbol::make("brand-new-word")), &made);
    // Reading the value works at once, with no separate step to add the word, because make_at has
    // already given it a place.
    cell_t* v = context::get(&made);
    EXPECT_TRUE(cell::is(v, type::unset));
}

}  // namespace
