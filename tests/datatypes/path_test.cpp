// The path types and paren!: make, to and the text forms.
#include "datatypes/block.h"
#include "datatypes/path.h"
#include "words-fixture.h"

using namespace wordtest;

namespace {

// Checks the text of the path types and paren!, and the making of paths from sizes and blocks.
// Cells are molded through the shared helper, or directly into a string buffer where the return
// value or an option matters.
struct Path : Fixture {};

TEST_F(Path, MoldsEachPathType) {
    cell_t p = load_one("a/b/1");
    EXPECT_EQ(molded(p), "a/b/1");
    EXPECT_EQ(molded(p, true), "a/b/1");
    struct Case { uint32_t type; const char* text; };
    const Case cases[] = {{type::lit_path, "'a/b/1"}, {type::get_path, ":a/b/1"},
                          {type::set_path, "a/b/1:"}};
    for (const Case& c : cases) {
        // Only the type id changes; the copies share one series, so the punctuation comes from the
        // type alone.
        cell_t q = p;
        cell::set_type(&q, c.type);
        EXPECT_EQ(molded(q), c.text);
    }
    cell_t* buffer = string::push_utf8("");
    cell_t* held = stack::push(&p);
    // mold returns what is left of the part limit: 100 less the 6 characters of a/b/1: is 94.
    EXPECT_EQ(set_path::mold(held, buffer, {.part = 100}), 94);
    // A path holding itself molds the inner occurrence elided.
    cell_t self = p;
    block::append_cell(&self, &p);
    EXPECT_EQ(molded(p), "a/b/1/...");
}

TEST_F(Path, MakesAndConverts) {
    // Zero, negative and float 0.0 sizes all give an empty path.
    for (cell_t size : {int_cell(0), int_cell(-5), cell_t{type::float_, 0, 0, 0}}) {
        cell_t r{type::unset, 0, 0, 0};
        cell_t* held = stack::push(&size);
        path::make(&r, held, type::path);
        EXPECT_EQ(cell::type_of(&r), type::path);
        EXPECT_EQ(block::length(&r), 0);
    }
    cell_t r{type::unset, 0, 0, 0};
    cell_t four = int_cell(4);
    // The last argument picks which path type is made.
    path::make(&r, &four, type::set_path);
    EXPECT_EQ(cell::type_of(&r), type::set_path);
    cell_t s = load_one("\"a\"");
    EXPECT_EQ(error_of([&] { path::make(&r, &s, type::path); }), static_cast<uint32_t>(err::script_bad_make_arg));
    cell_t* b = load("x y");
    cell_t* to = path::to(&r, b, type::path);
    EXPECT_EQ(cell::type_of(to), type::path);
    EXPECT_EQ(molded(*to), "x/y");
}

TEST_F(Path, ParenMolds) {
    cell_t p = load_one("(a 1)");
    EXPECT_EQ(molded(p), "(a 1)");
    cell_t* buffer = string::push_utf8("");
    cell_t* held = stack::push(&p);
    // only drops the enclosing parentheses.
    paren::mold(held, buffer, {.only = true, .part = 100});
    EXPECT_EQ(string::to_utf8(buffer), "a 1");
}

}  // namespace
