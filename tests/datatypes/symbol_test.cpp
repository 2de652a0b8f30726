/*
 * Checks how spellings are interned as symbols and how a context's table maps those symbols to
 * word indices. Spellings go in through make or make_any_case, and resolve then leads a case
 * variant back to the first spelling. Further checks cover the text string built on the first get,
 * the ordering of symbols, and ids that hold while the table grows. The context tables take symbol
 * ids as keys, so a word is interned before find_in_context looks it up or adds it. Symbol counts
 * are compared with a starting value, because the table may already hold other symbols.
 */
#include "datatypes/symbol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../runtime/text-fixture.h"
#include "datatypes/symbol-tables.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/hashtab.h"

namespace {

struct Symbol : texttest::Fixture {};

TEST_F(Symbol, CaseVariantsAliasTheFirstSpelling) {
    // The three spellings must be new to the table and symfoo must come first, since the first
    // spelling made is the one the others resolve to.
    uint32_t before = symbol::count();
    uint32_t foo = symbol::make("symfoo");
    uint32_t Foo = symbol::make("Symfoo");
    uint32_t FOO = symbol::make("SYMFOO");
    EXPECT_EQ(symbol::count(), before + 3);
    EXPECT_EQ(symbol::resolve(foo), foo);
    EXPECT_EQ(symbol::resolve(Foo), foo);
    EXPECT_EQ(symbol::resolve(FOO), foo);
    EXPECT_EQ(symbol::make("Symfoo"), Foo);
    EXPECT_EQ(symbol::make("symfoo"), foo);
    // Any case: the first case-equal spelling (the canonical one), nothing new.
    EXPECT_EQ(symbol::make_any_case("SYMFOO"), foo);
    // This mix of cases was not made before, yet it gives foo and adds no symbol, where make would
    // have added a fourth spelling.
    EXPECT_EQ(symbol::make_any_case("sYMFOO"), foo);
    EXPECT_EQ(symbol::count(), before + 3);
    // With no case-equal spelling in the table the given one is added, and it resolves to itself.
    uint32_t bar = symbol::make_any_case("SYMBAR");
    EXPECT_EQ(symbol::resolve(bar), bar);
    // Only ASCII letters fold.
    uint32_t e1 = symbol::make("sym\xC3\xA9"), e2 = symbol::make("sym\xC3\x89");
    EXPECT_NE(e1, e2);
    EXPECT_EQ(symbol::resolve(e2), e2);
}

TEST_F(Symbol, ManySymbolsGrowTheTable) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < 20000; i++) ids.push_back(symbol::make(("grow-" + std::to_string(i)).c_str()));
    for (int i = 0; i < 20000; i += 997) {
        EXPECT_EQ(symbol::make(("grow-" + std::to_string(i)).c_str()), ids[static_cast<size_t>(i)]);
        // The upper-case spellings are new symbols, so the table goes on growing while the earlier
        // ids are checked. Each has its own id but resolves to the lower-case one.
        EXPECT_EQ(symbol::make(("GROW-" + std::to_string(i)).c_str()) != ids[static_cast<size_t>(i)], true);
        EXPECT_EQ(symbol::resolve(symbol::make(("GROW-" + std::to_string(i)).c_str())), ids[static_cast<size_t>(i)]);
    }
}

TEST_F(Symbol, StringIsMadeOnce) {
    uint32_t id = symbol::make("caf\xC3\xA9");
    // cell_of shows the raw cell, whose w2 stays 0 until get builds the string and stores its node
    // there. This check has to come before the first get.
    EXPECT_EQ(symbol::cell_of(id)->w2, 0u);
    alloc::node_t s = symbol::get(id)->w2;
    ASSERT_NE(s, 0u);
    EXPECT_EQ(symbol::get(id)->w2, s);
    EXPECT_EQ(texttest::code_points(s), U"caf\u00E9");
    EXPECT_EQ(alloc::buffer_of(symbol::get(id)->w2)->tail, 4u);  // no NUL character in the text
    EXPECT_EQ(texttest::code_points(symbol::get(id)->w2), U"caf\u00E9");
    uint32_t n;
    EXPECT_STREQ(symbol::utf8_of(id, &n), "caf\xC3\xA9");
    // The UTF-8 length is in bytes without the closing NUL: é takes two, so four characters give
    // 5.
    EXPECT_EQ(n, 5u);
}

TEST_F(Symbol, FromStringAndOrdering) {
    cell_t s = texttest::latin1("from-string-sym");
    // Only the first 11 characters are used, which leaves out "-sym".
    uint32_t id = symbol::make_from_string(&s, 11);
    EXPECT_EQ(id, symbol::make("from-string"));
    cell_t abc = *symbol::cell_of(symbol::make("abc")), abd = *symbol::cell_of(symbol::make("abd"));
    cell_t ABC = *symbol::cell_of(symbol::make("ABC"));
    EXPECT_LT(symbol::compare(&abc, &abd, cmp::lesser), 0);
    EXPECT_EQ(symbol::compare(&abc, &ABC, cmp::equal), 0);
    EXPECT_NE(symbol::compare(&abc, &ABC, cmp::strict_equal), 0);
    // The action table must lead to this very function for compare, while form has no entry for
    // symbols.
    EXPECT_EQ(datatype::slot_of<slot::compare>(type::symbol, act::compare), &symbol::compare);
    EXPECT_EQ(datatype::entry(type::symbol, act::form), nullptr);
}

// A context's table (made without a key block) searches its first words in order and makes its
// buckets once it passes eight words or takes a second spelling of a word it holds; lookups
// give the same indices before and after, a case-blind one the first spelling.
TEST_F(Symbol, SmallContextTableMakesItsBucketsLate) {
    alloc::node_t t = hashtab::make(4, nullptr, hashtab::kind_symbols, 0);
    collector::held_node hold(t);
    std::vector<uint32_t> syms;
    for (int i = 0; i < 5; i++) syms.push_back(symbol::make(("late-" + std::to_string(i)).c_str()));
    int32_t index = -5;
    for (int i = 0; i < 5; i++) {
        // With a nonzero context a missing word is added: the result is -1 and its new index goes
        // to the last argument. With context 0 the call only looks. The third argument makes the
        // lookup case-blind.
        EXPECT_EQ(hashtab::find_in_context(t, syms[i], true, 77, &index), -1);
        EXPECT_EQ(index, i);
    }
    EXPECT_EQ(hashtab::find_in_context(t, syms[3], true, 77, &index), 3);
    // Zero slots means that no buckets exist yet; five words are still searched in order.
    EXPECT_EQ(hashtab::record(t)->slots, 0u);
    uint32_t upper = symbol::make("LATE-1");
    EXPECT_EQ(hashtab::find_in_context(t, upper, true, 0, nullptr), 1);
    EXPECT_EQ(hashtab::find_in_context(t, upper, false, 0, nullptr), -1);
    EXPECT_EQ(hashtab::find_in_context(t, upper, false, 77, &index), -1);  // a second spelling
    EXPECT_EQ(index, 5);
    EXPECT_NE(hashtab::record(t)->slots, 0u);
    EXPECT_EQ(hashtab::find_in_context(t, upper, true, 0, nullptr), 1);
    EXPECT_EQ(hashtab::find_in_context(t, upper, false, 0, nullptr), 5);
    for (int i = 5; i < 40; i++) {
        syms.push_back(symbol::make(("late-" + std::to_string(i)).c_str()));
        hashtab::find_in_context(t, syms.back(), true, 77, &index);
        // LATE-1 took index 5, so words from late-5 on sit one place higher than their number.
        EXPECT_EQ(index, i + 1);
    }
    for (int i = 0; i < 40; i++) EXPECT_EQ(hashtab::find_in_context(t, syms[i], true, 0, nullptr), i < 5 ? i : i + 1);
    EXPECT_EQ(hashtab::record(t)->count, 41u);

    // Past eight words without a second spelling.
    alloc::node_t u = hashtab::make(4, nullptr, hashtab::kind_symbols, 0);
    collector::held_node hold_u(u);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(hashtab::find_in_context(u, syms[i], true, 78, &index), -1);
        // The eighth word (i = 7) still fits the plain search; the ninth (i = 8) brings the
        // buckets.
        EXPECT_EQ(hashtab::record(u)->slots == 0, i < 8);
    }
    for (int i = 0; i < 12; i++) EXPECT_EQ(hashtab::find_in_context(u, syms[i], false, 0, nullptr), i);
}

TEST_F(Symbol, ContextWordTable) {
    // Here the table works on a key block, and each added word is also written there as a word
    // cell.
    cell_t words{type::block, 0, alloc::alloc_cells(4), 0};
    alloc::node_t t = hashtab::make(0, &words, hashtab::kind_symbols, 0);
    collector::held_cell hold(cell_t{type::map, 0, words.w2, t});
    uint32_t a = symbol::make("ctx-a"), A = symbol::make("CTX-A"), b = symbol::make("ctx-b");
    int32_t index = -5;
    EXPECT_EQ(hashtab::find_in_context(t, a, true, 77, &index), -1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(hashtab::find_in_context(t, A, true, 77, &index), 0);
    EXPECT_EQ(hashtab::find_in_context(t, A, false, 0, &index), -1);
    // The failed exact lookup of CTX-A had context 0 and added nothing, so ctx-b gets index 1.
    EXPECT_EQ(hashtab::find_in_context(t, b, true, 77, &index), -1);
    EXPECT_EQ(index, 1);
    for (int i = 0; i < 50; i++) hashtab::find_in_context(t, symbol::make(("ctx-" + std::to_string(i)).c_str()), true, 77, &index);
    EXPECT_EQ(index, 51);
    EXPECT_EQ(hashtab::find_in_context(t, b, true, 0, nullptr), 1);
    // The block was made for 4 cells and now holds 52, so the cell's address is taken only after
    // the last add. Its fields are the context given on adding (77), the symbol and the index.
    cell_t* w = alloc::buffer_of(words.w2)->cells() + 1;
    EXPECT_EQ(w->header, type::word);
    EXPECT_EQ(w->w1, 77u);
    EXPECT_EQ(w->w2, b);
    EXPECT_EQ(w->w3, 1u);
}

}  // namespace
