// Contexts: the global context and its case variants, contexts from specs, binding, reading
// and setting words.
#include "datatypes/block.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "words-fixture.h"

using namespace wordtest;

namespace {

struct Context : Fixture {};

int32_t index_in(alloc::node_t ctx, const char* text) {
    return context::find_word(context::cell_of(ctx), static_cast<int32_t>(symbol::make(text)), true);
}

TEST_F(Context, CaseVariantsShareOneGlobalSlot) {
    cell_t foo = *word::load("foo-ctx");
    cell_t Foo = *word::load("FOO-ctx");
    EXPECT_EQ(word::index_of(&foo), word::index_of(&Foo));
    EXPECT_NE(word::symbol_of(&foo), word::symbol_of(&Foo));  // each keeps its own text
    EXPECT_EQ(molded(Foo), "FOO-ctx");
    // By exact id the variant has an entry of its own whose index names the first one.
    cell_t* entry = context::add_global(static_cast<int32_t>(symbol::make("Foo-Ctx")));
    EXPECT_EQ(word::index_of(entry), word::index_of(&foo));
    // The start-up words: "Windows" and "windows" name one slot.
    cell_t lower = *word::load("windows");
    EXPECT_EQ(word::index_of(&lower), word::index_of(words::w::Windows));
}

TEST_F(Context, StartUpWordsAreMadeOnce) {
#define CHECK_POSITIVE(n, s) EXPECT_GT(words::n, 0) << s;
    TUL_RT_SYMBOLS(CHECK_POSITIVE, CHECK_POSITIVE)
#undef CHECK_POSITIVE
#define CHECK_MADE(n, s) EXPECT_NE(words::w::n, nullptr) << s;
    TUL_RT_GLOBAL_WORDS(CHECK_MADE, CHECK_MADE)
    TUL_RT_LOADED_WORDS(CHECK_MADE)
#undef CHECK_MADE
    EXPECT_EQ(static_cast<uint32_t>(words::code), symbol::make("code"));
    EXPECT_EQ(word::index_of(words::w::collect),
              word::index_of(context::add_global(static_cast<int32_t>(symbol::make("collect")))));
    EXPECT_EQ(words::changed_symbol, static_cast<int32_t>(symbol::make("changed")));
    EXPECT_EQ(cell::type_of(words::ref::extern_), type::refinement);
    EXPECT_EQ(molded(*words::issue_ooo), "#ooo");
}

TEST_F(Context, MadeFromSpecKeepsArgumentsAndRefinements) {
    cell_t spec = *load("a b /c d return: [integer!] \"doc\" :e 'f a");
    alloc::node_t ctx = context::make_from_spec(&spec, false, false, context::function_kind);
    const char* names[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 6; i++) EXPECT_EQ(index_in(ctx, names[i]), i) << names[i];
    EXPECT_EQ(index_in(ctx, "return"), -1);
    EXPECT_EQ(context::word_count(ctx), 6);
    // A context for no words still has room for one value.
    alloc::node_t empty = context::make_node(0, false, false, nullptr, context::object_kind);
    EXPECT_EQ(context::kind_of(context::cell_of(empty)), context::object_kind);
    EXPECT_EQ(context::word_count(empty), 0);
}

TEST_F(Context, BindsDeepAndSurvivesCycles) {
    cell_t* code = load("a b/c (d) \"s\" #f [[a]]");
    alloc::node_t ctx = context::make_node(4, false, false, nullptr, context::object_kind);
    for (const char* n : {"a", "c", "d", "f"}) {
        cell_t w = load_one(n);
        context::add(context::cell_of(ctx), &w);
    }
    // The innermost block holds the outer one: binding must end.
    cell_t* cells = alloc::buffer_of(series::node_of(code))->cells();
    cell_t inner = alloc::buffer_of(series::node_of(&cells[5]))->cells()[0];
    block::append_cell(&inner, code);
    alloc::node_t b_before = word::context_of(alloc::buffer_of(series::node_of(&cells[1]))->cells());
    context::bind_block(code, context::cell_of(ctx), false);
    cells = alloc::buffer_of(series::node_of(code))->cells();
    EXPECT_EQ(word::context_of(&cells[0]), ctx);
    cell_t* path = alloc::buffer_of(series::node_of(&cells[1]))->cells();
    EXPECT_EQ(word::context_of(&path[0]), b_before);  // b is not in the context: keeps its binding
    EXPECT_EQ(word::context_of(&path[1]), ctx);
    EXPECT_EQ(word::index_of(&path[1]), 1);
    EXPECT_EQ(word::context_of(alloc::buffer_of(series::node_of(&cells[2]))->cells()), ctx);
    EXPECT_EQ(word::context_of(&cells[4]), context::global);  // the issue is never bound
    cell_t deep = alloc::buffer_of(series::node_of(&inner))->cells()[0];
    EXPECT_EQ(word::context_of(&deep), ctx);
}

TEST_F(Context, SelfAndUnresolvedWords) {
    alloc::node_t ctx = context::make_node(2, false, false, nullptr, context::object_kind);
    cell_t a = load_one("a");
    context::add(context::cell_of(ctx), &a);
    cell_t owner = int_cell(42);
    *context::owner_of(ctx) = owner;
    cell_t* code = load("self a self:");
    context::bind_block(code, context::cell_of(ctx), true);
    cell_t* cells = alloc::buffer_of(series::node_of(code))->cells();
    EXPECT_EQ(word::index_of(&cells[0]), -1);
    EXPECT_EQ(integer::get(context::get(&cells[0])), 42);  // self reads the owner
    EXPECT_NE(word::context_of(&cells[2]), ctx);           // a set-word self: binds only when present
    // An unresolved word other than self has no value, even when the context holds it.
    cell_t u = cells[1];
    word::set_index(&u, -1);
    EXPECT_EQ(error_of([&] { context::get(&u); }), static_cast<uint32_t>(err::script_no_value));
    // Setting it resolves it first.
    cell_t one = int_cell(1);
    context::set(&u, &one);
    EXPECT_EQ(word::index_of(&u), 0);
    EXPECT_EQ(integer::get(context::get(&u)), 1);
}

TEST_F(Context, FunctionContextsNeverGrow) {
    cell_t spec = *load("x");
    alloc::node_t ctx = context::make_from_spec(&spec, true, false, context::function_kind);
    cell_t frame[2] = {int_cell(5), int_cell(6)};
    cell_t* args = stack::push(&frame[0]);
    stack::push(&frame[1]);
    context::set_values(context::cell_of(ctx), stack::index_of(args) + 1);  // as a call's body does
    cell_t y{type::word, ctx, symbol::make("y"), static_cast<uint32_t>(-1)};
    cell_t v = int_cell(9);
    EXPECT_EQ(error_of([&] { context::set(&y, &v); }), static_cast<uint32_t>(err::script_not_defined));
    EXPECT_EQ(context::word_count(ctx), 1);
    EXPECT_EQ(integer::get(&args[1]), 6);  // nothing written beyond the frame
    cell_t x{type::word, ctx, symbol::make("x"), 0};
    context::set(&x, &v);
    EXPECT_EQ(integer::get(&args[0]), 9);
    context::set_values(context::cell_of(ctx), 0);
    EXPECT_EQ(error_of([&] { context::get(&x); }), static_cast<uint32_t>(err::script_not_in_context));
}

TEST_F(Context, CollectsTopLevelSetWords) {
    alloc::node_t ctx = context::make_node(4, false, false, nullptr, context::object_kind);
    cell_t* code = load("a: 1 b: [c: 2] a: 3");
    EXPECT_TRUE(context::collect_set_words(context::cell_of(ctx), code));
    EXPECT_EQ(context::word_count(ctx), 2);
    EXPECT_EQ(index_in(ctx, "c"), -1);
    EXPECT_FALSE(context::collect_set_words(context::cell_of(ctx), code));
}

}  // namespace
