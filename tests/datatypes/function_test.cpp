// The callable values: function specs and their errors, automatic locals, function!, routine!,
// op!, native! and action! values.
#include "datatypes/action.h"
#include "datatypes/block.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/op.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "words-fixture.h"

using namespace wordtest;

namespace {

// Checks how function specs are validated, how a body's words become locals, and how callable
// values are made, molded, compared and reflected. Spec and body text is loaded into blocks and
// handed straight to the functions under test, while error_of turns a raised error into a number
// to compare with a catalogue id. Setup gives three datatype words global values before each test,
// because specs such as a [integer!] look their type words up. Values needed later are copied into
// local cells before further calls.
struct Function : Fixture {
    void SetUp() override {
        Fixture::SetUp();
        for (uint32_t t : {type::integer, type::string, type::block}) {
            cell_t dt = datatype_of(t);
            context::set_global(static_cast<int32_t>(symbol::make(datatype::type_table[t].name)), &dt);
        }
    }
};

uint32_t code(err::id e) { return static_cast<uint32_t>(e); }

// Gives 0 when the spec is accepted. The flags validate_spec returns are dropped here, so a test
// that needs them calls it directly.
uint32_t spec_error(const char* text) {
    return error_of([&] { function::validate_spec(load(text)); });
}

TEST_F(Function, ValidatesSpecs) {
    // A doc string may open the spec or follow an argument's type block, an attribute block comes
    // first, and return: stands before /local.
    const char* valid[] = {
        "a [integer!] \"doc\"", "[trace] a", "a /b c /local d", "a return: [integer!]",
        "a return: [integer!] /local b", "\"doc\" a", "a /b 'c",
    };
    for (const char* s : valid) EXPECT_EQ(spec_error(s), 0u) << s;
    struct Bad { const char* text; err::id e; };
    // Order matters: a type block must precede its doc string, and return: needs a type block,
    // appears once and comes after the arguments but before /local. Words clash regardless of
    // case, so a A and a /A are duplicates. In a type block, a non-word is an invalid type spec,
    // while a word with no value raises no_value.
    const Bad bad[] = {
        {"a \"doc\" [integer!]", err::script_bad_func_def},
        {"return: [integer!] a", err::script_bad_func_def},
        {"/local b return: [integer!]", err::script_bad_func_def},
        {"return: [integer!] return: [integer!]", err::script_bad_func_def},
        {"return: a", err::script_bad_func_def},
        {"/local 'b", err::script_bad_func_def},
        {"a /b [integer!]", err::script_bad_func_def},
        {"[\"trace\"] a", err::script_bad_func_def},
        {"a 1", err::script_bad_func_def},
        {"a A", err::script_dup_vars},
        {"a /A", err::script_dup_vars},
        {"a [1]", err::script_invalid_type_spec},
        {"a [no-such-type!]", err::script_no_value},
    };
    for (const Bad& b : bad) EXPECT_EQ(spec_error(b.text), code(b.e)) << b.text;
    // Each attribute sets its own bit, and giving both is accepted with neither cancelling the
    // other.
    EXPECT_EQ(function::validate_spec(load("[trace no-trace] a")), function::trace_flag | function::no_trace_flag);
}

TEST_F(Function, CollectsAutomaticLocals) {
    cell_t* spec = load("a");
    // Set-words and the words that foreach and repeat iterate over are gathered in order of
    // appearance, inside nested blocks and parens too. The set-word local: is left out.
    cell_t* body = load("x: 1 foreach [i j] [k: 2] repeat n 3 local: 4 foreach m [] [(y: 5)]");
    function::collect_words(spec, body);
    EXPECT_EQ(molded(*spec), "[a /local x i j k n m y]");
    // /extern words stay outside; the spec loses /extern and what follows.
    spec = load("a /extern b");
    // b is set in the body but named after /extern, so only c becomes a local.
    body = load("b: 1 c: 2");
    function::collect_words(spec, body);
    EXPECT_EQ(molded(*spec), "[a /local c]");
    // The integer in the spec is reported with the extern error when /extern is present.
    EXPECT_EQ(error_of([&] { function::collect_words(load("a 1 /extern b"), load("c: 1")); }),
              code(err::script_bad_func_extern));
    cell_t* counted = load("a /local b c");
    // The three are /local, b and c. Without /local the count is 0, or -1 when the last argument
    // is true, which lets a caller tell the two cases apart.
    EXPECT_EQ(function::count_locals(series::node_of(counted), 0, false), 3);
    EXPECT_EQ(function::count_locals(series::node_of(load("a b")), 0, true), -1);
    EXPECT_EQ(function::count_locals(series::node_of(load("a b")), 0, false), 0);
}

TEST_F(Function, MakesMoldsAndReflects) {
    cell_t* fn = function::make(nullptr, load("[a] [a + 1]"), type::function);
    cell_t f = *fn;
    EXPECT_EQ(molded(f), "func [a][a + 1]");
    EXPECT_EQ(molded(f, true), "?function?");
    // The body is a copy bound to the function's context; the context's owner is the function.
    cell_t* body = function::body_of(&f);
    cell_t a = alloc::buffer_of(series::node_of(body))->cells()[0];
    EXPECT_EQ(word::context_of(&a), function::context_of(&f));
    EXPECT_EQ(word::index_of(&a), 0);
    // Nodes are compared because a function's cell can be copied freely, and copies still share
    // this node.
    EXPECT_EQ(function::more_node(context::owner_of(function::context_of(&f))), function::more_node(&f));
    // reflect words: the context's words, bound to it.
    cell_t* w = function::reflect(&f, words::words_);
    EXPECT_EQ(molded(*w), "[a]");
    // The block holds a single element, so there is a spec but no body.
    EXPECT_EQ(error_of([] { function::make(nullptr, load("[[a]]"), type::function); }),
              code(err::script_bad_func_def));
    // A spec at its head position is the function's spec itself; a positioned one is copied.
    cell_t* spec = load("a b");
    function::push(spec, load("[]"));
    EXPECT_EQ(function::spec_node(stack::top_value()), series::node_of(spec));
    cell_t later = *spec;
    // Index 1 skips a, so the function gets a copied spec of its own, [b]; the null body molds as
    // none.
    series::set_index(&later, 1);
    function::push(&later, nullptr);
    cell_t g = *stack::top_value();
    EXPECT_NE(function::spec_node(&g), series::node_of(spec));
    EXPECT_EQ(molded(g), "func [b] none");
    // Built from the same text, f2 still differs from f: functions are equal by identity, not by
    // content.
    cell_t f2 = *function::make(nullptr, load("[a] [a + 1]"), type::function);
    EXPECT_NE(function::compare(&f, &f2, cmp::equal), 0);
    EXPECT_EQ(function::compare(&f, &f, cmp::equal), 0);
}

TEST_F(Function, RoutinesCountTheirWords) {
    cell_t* r = routine::push(load("a [integer!] b [integer!] return: [integer!]"), nullptr, 5, 11, 0);
    // The return: entry and its type block add nothing to the count.
    EXPECT_EQ(routine::arity(r), 2u);
    r = routine::push(load("a b /local c"), nullptr, 5, -1, 0);
    // One more than the two arguments, so a spec with /local has an arity above its argument
    // count.
    EXPECT_EQ(routine::arity(r), 3u);
    EXPECT_EQ(molded(*r, true), "?routine?");
}

TEST_F(Function, OpsWrapTwoArgumentFunctions) {
    struct Case { const char* spec; bool ok; };
    // An op needs exactly two arguments and no refinement other than /local or /extern. The left
    // one must be a plain word, while the right one may be a lit-word.
    const Case cases[] = {
        {"a b", true},        {"a b /local c", true}, {"a b return: [integer!]", true},
        {"a b c", false},     {"'a b", false},        {":a b", false},
        {"a /b c", false},    {"a b /c", false},      {"a 'b", true},
        {"a b /extern c", true},
    };
    for (const Case& c : cases) EXPECT_EQ(op::valid_spec_q(series::node_of(load(c.spec))), c.ok) << c.spec;

    cell_t f = *function::make(nullptr, load("[a b] [a - b]"), type::function);
    cell_t o{type::unset, 0, 0, 0};
    op::make(&o, &f, type::op);
    EXPECT_EQ(cell::type_of(&o), type::op);
    EXPECT_EQ(op::wrapped_type(&o), type::function);
    EXPECT_EQ(function::more_node(&function::more_of(&f)[function::more_op]), function::more_node(&f));  // the op keeps the function
    EXPECT_EQ(molded(o), "make op! func [a b][a - b]");
    EXPECT_EQ(molded(o, true), "?op?");
    // Reflecting the op reaches through to the wrapped function's body.
    cell_t* body = native::reflect(&o, words::body);
    EXPECT_EQ(molded(*body), "[a - b]");

    cell_t three = *function::make(nullptr, load("[a b c] []"), type::function);
    // A function of the wrong shape raises bad_op_spec, whereas a value that cannot be called at
    // all raises invalid_type.
    EXPECT_EQ(error_of([&] { op::make(&o, &three, type::op); }), code(err::script_bad_op_spec));
    cell_t n = int_cell(1);
    EXPECT_EQ(error_of([&] { op::make(&o, &n, type::op); }), code(err::script_invalid_type));
}

TEST_F(Function, NativesAndActions) {
    // The make block holds the spec and then a number, which reflecting the body gives back as 11.
    // The molded text shows the spec alone.
    cell_t* made = action::make(nullptr, load("[value] 11"), type::action);
    cell_t act = *made;
    EXPECT_EQ(molded(act), "make action! [[value]]");
    EXPECT_EQ(molded(act, true), "?action?");
    EXPECT_EQ(integer::get(native::reflect(&act, words::body)), 11);
    cell_t* spec = native::reflect(&act, words::spec);
    EXPECT_EQ(series::node_of(spec), native::spec_node(&act));  // the spec series itself
    EXPECT_EQ(context::word_count(native::context_of(&act)), 1);
    cell_t other = *action::make(nullptr, load("[value] 12"), type::action);
    EXPECT_NE(native::compare(&act, &other, cmp::equal), 0);
    EXPECT_EQ(action::compare(&act, &act, cmp::equal), 0);
    // Actions can be equal or different but have no order, so lesser is incomparable.
    EXPECT_EQ(action::compare(&act, &other, cmp::lesser), cmp::incomparable);
    // Some numbers are refused, 8 among them although it lies below the accepted 11, and so are a
    // surplus value and a spec that is not a block.
    for (const char* bad : {"[a] 8", "[a] 0", "[a] 63", "[a] 1 2", "a 1"})
        EXPECT_EQ(error_of([&] { action::make(nullptr, load(bad), type::action); }),
                  code(err::script_bad_make_arg)) << bad;
    for (const char* bad : {"[a] 0", "[a] 121", "[a] 1 2"})
        EXPECT_EQ(error_of([&] { native::make(nullptr, load(bad), type::native); }),
                  code(err::script_bad_make_arg)) << bad;
}

}  // namespace
