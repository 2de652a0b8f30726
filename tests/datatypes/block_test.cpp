// Blocks: the primitives, mold and form, comparison, search and the modifying actions.
#include "datatypes/integer.h"
#include "runtime/collector.h"
#include "series_fixture.h"

using series_test::SeriesTest;
using BlockTest = SeriesTest;

namespace {
// The tests set flags through this pointer and see them in the next mold, so it addresses the
// stored cell and not a copy. Growth can move the buffer, so use it at once and don't keep it
// across an insert.
cell_t* nth(cell_t* b, uint32_t i) { return block::ts_abs_at(b, i); }
}  // namespace

TEST_F(BlockTest, HeadBeyondTheTailIsClippedByTheAccessors) {
    cell_t* b = ints({1, 2, 3});
    // A copied cell has an index of its own over the same buffer, so moving v to 5 leaves b at its
    // head. The raw length is then 3 - 5 = -2, while index_of clips to 3.
    cell_t v = *b;
    series::set_index(&v, 5);
    EXPECT_EQ(block::ts_length_q(&v), -2);
    EXPECT_EQ(block::ts_head(&v), block::ts_tail(&v));
    EXPECT_EQ(series::index_of(&v), 3u);
    EXPECT_EQ(block::length(b), 3);
}

TEST_F(BlockTest, MoldKeepsNewLinesAndIndentation) {
    cell_t* b = ints({1, 2});
    nth(b, 0)->header |= cell::new_line_flag;
    // A flag on the first value opens an indented layout: four spaces before the values and the
    // closing bracket on its own line.
    EXPECT_EQ(molded(b), "[\n    1 2\n]");
    cell_t* flat = str("");
    // The flat option ignores the new-line flag that is still set on the first value.
    actions::mold_value(b, flat, {.flat = true});
    EXPECT_EQ(text(flat), "[1 2]");
    cell_t* c = ints({1, 2, 3});
    // With the flag on a later value, the line break merely replaces the space before it; nothing
    // is indented and the bracket stays on the last line.
    nth(c, 1)->header |= cell::new_line_flag;
    EXPECT_EQ(molded(c), "[1\n2 3]");
    // Nested inside an indented block, the inner one indents one level deeper.
    cell_t* outer = ints({7});
    nth(outer, 0)->header |= cell::new_line_flag;
    // b still carries its own flag, so its values sit at eight spaces and its bracket at four.
    block::append_cell(outer, b);
    EXPECT_EQ(molded(outer), "[\n    7 [\n        1 2\n    ]\n]");
}

TEST_F(BlockTest, MoldAndFormOfNestedAndSelfContainingBlocks) {
    cell_t* b = ints({1});
    cell_t* inner = ints({2, 3});
    block::append_cell(b, inner);
    cell_t* s = str("d");
    block::append_cell(b, s);
    // Form drops the brackets of the nested block and the quotes of the string; mold keeps both.
    EXPECT_EQ(formed(b), "1 2 3 d");
    EXPECT_EQ(molded(b), "[1 [2 3] \"d\"]");
    cell_t* self = ints({1});
    // The block now holds itself as its second value. Mold, form and comparison each have to
    // notice the cycle, or they would recurse without end.
    block::append_cell(self, self);
    EXPECT_EQ(molded(self), "[1 [...]]");
    EXPECT_EQ(formed(self), "1 ...");
    EXPECT_EQ(block::compare_values(self, self, cmp::equal), 0);
}

TEST_F(BlockTest, MoldStopsAtThePartBudget) {
    cell_t* b = ints({111, 222, 333});
    cell_t* buf = str("");
    cell_t limit = integer(5);
    // The budget is checked between values: "[111" is 4 characters, still under 5, so 222 is
    // written whole, and then the loop stops and closes the bracket.
    actions::mold_value(b, buf, {.part_arg = &limit, .part = 5});
    EXPECT_EQ(text(buf), "[111 222]");  // no third value; the entry cuts it to 5 afterwards
}

TEST_F(BlockTest, ComparisonModes) {
    cell_t* a = ints({1, 2});
    cell_t* b = ints({1, 2, 3});
    cell_t* e = ints({});
    // In equal mode the result 1 just says the blocks differ. Lesser mode gives an order, in which
    // a block that is a prefix of the other comes first.
    EXPECT_EQ(block::compare_values(a, b, cmp::equal), 1);
    EXPECT_EQ(block::compare_values(a, b, cmp::lesser), -1);
    EXPECT_EQ(block::compare_values(e, ints({1}), cmp::lesser), -1);
    EXPECT_EQ(block::compare_values(a, ints({1, 2}), cmp::equal), 0);
    // The contents match but the buffers are different, which same mode does not accept.
    EXPECT_EQ(block::compare_values(a, ints({1, 2}), cmp::same), -1);
    cell_t* withstr = ints({});
    block::append_cell(withstr, str("x"));
    cell_t* withint = ints({5});
    EXPECT_EQ(block::compare_values(withstr, withint, cmp::lesser), -1);  // string! before integer!
    cell_t para = *a;
    // para shares the buffer and index of a and differs in type alone, which is enough to make the
    // two incomparable.
    para.header = type::paren;
    EXPECT_EQ(block::compare(a, &para, cmp::equal), cmp::incomparable);
}

TEST_F(BlockTest, FindWithItsRefinements) {
    cell_t* b = ints({1, 2, 3, 2});
    cell_t two = integer(2);
    auto find = [&](cell_t* s, cell_t* v, cell_t* part, bool only, cell_t* skip, bool last, bool reverse,
                    bool tail, bool match) {
        cell_t* r = block::find(s, v, {.part = part, .only = only, .skip = skip, .last = last,
                                       .reverse = reverse, .tail = tail, .match = match});
        // Results become 1-based positions, with 0 for none, so a hit at the head can't be
        // mistaken for a miss.
        return cell::is(r, type::none) ? 0 : static_cast<int>(series::index_of(r)) + 1;
    };
    EXPECT_EQ(find(b, &two, nullptr, false, nullptr, false, false, false, false), 2);
    EXPECT_EQ(find(b, &two, nullptr, false, nullptr, true, false, false, false), 4);
    // With tail the result lies just past the match: the last 2 is the fourth value, so the
    // position is 5, the block's tail.
    EXPECT_EQ(find(b, &two, nullptr, false, nullptr, true, false, true, false), 5);
    EXPECT_EQ(find(b, &two, nullptr, false, nullptr, false, false, true, false), 3);
    cell_t one = integer(1);
    EXPECT_EQ(find(b, &one, nullptr, false, nullptr, false, false, false, true), 1);
    // A match is tried at the head alone, so the 2 in second place does not count.
    EXPECT_EQ(find(b, &two, nullptr, false, nullptr, false, false, false, true), 0);
    cell_t three = integer(3), p2 = integer(2);
    // The part limits the search to the first two values, and the 3 is the third.
    EXPECT_EQ(find(b, &three, &p2, false, nullptr, false, false, false, false), 0);
    cell_t* skipped = ints({1, 9, 2, 9});
    cell_t s2 = integer(2);
    // With a skip of 2 the search looks at the first and third values, the starts of the records.
    // The 2 is found there; the 9s, second in their records, are not.
    EXPECT_EQ(find(skipped, &two, nullptr, false, &s2, false, false, false, false), 3);
    cell_t nine = integer(9);
    EXPECT_EQ(find(skipped, &nine, nullptr, false, &s2, false, false, false, false), 0);
    cell_t* seq = ints({2, 3});
    // A block argument is searched for as a run of values, here 2 then 3. With only it stands for
    // one nested block, which b does not hold, and an empty run finds nothing.
    EXPECT_EQ(find(b, seq, nullptr, false, nullptr, false, false, false, false), 2);
    EXPECT_EQ(find(b, seq, nullptr, true, nullptr, false, false, false, false), 0);
    EXPECT_EQ(find(b, ints({}), nullptr, false, nullptr, false, false, false, false), 0);
    cell_t at_tail = *b;
    series::set_index(&at_tail, 4);
    // A reverse search looks at the values before the head, so it can start from the tail.
    EXPECT_EQ(find(&at_tail, &three, nullptr, false, nullptr, false, true, false, false), 3);
    EXPECT_EQ(find(ints({}), &three, nullptr, false, nullptr, false, true, false, false), 0);
    // A datatype cell matches the first value of that type, so the string in front is passed over.
    cell_t dt = {type::datatype, type::integer, 0, 0};
    cell_t* mixed = ints({});
    block::append_cell(mixed, str("a"));
    block::append_cell(mixed, &one);
    EXPECT_EQ(find(mixed, &dt, nullptr, false, nullptr, false, false, false, false), 2);
    cell_t zero = integer(0);
    // A skip of zero would never advance, and raises an error instead.
    EXPECT_EQ(error_code([&] { find(b, &one, nullptr, false, &zero, false, false, false, false); }),
              err::code_of(err::script_out_of_range));
}

TEST_F(BlockTest, SelectAndPut) {
    cell_t* b = ints({1, 10, 2, 20});
    cell_t two = integer(2), twenty = integer(20), three = integer(3), five = integer(5);
    cell_t* r = block::select(b, &two, {});
    EXPECT_EQ(integer::get(r), 20);
    // The 20 is found, but nothing follows it to return.
    r = block::select(b, &twenty, {});
    EXPECT_TRUE(cell::is(r, type::none));
    // An existing key gets the value after it replaced; a missing key is appended together with
    // its value.
    block::put(b, &two, &five, false);
    EXPECT_EQ(molded(b), "[1 10 2 5]");
    block::put(b, &three, &five, false);
    EXPECT_EQ(molded(b), "[1 10 2 5 3 5]");
}

TEST_F(BlockTest, InsertAppendAndChange) {
    cell_t* b = ints({1, 2});
    cell_t x = integer(9);
    // Without append_q, insert moves b's own head past what it put in. The index is set back to 0
    // before molding, because a mold starts at the head.
    block::insert(b, &x, {});
    EXPECT_EQ(series::index_of(b), 1u);
    series::set_index(b, 0);
    EXPECT_EQ(molded(b), "[9 1 2]");
    block::insert(b, ints({3, 4}), {.append_q = true});
    EXPECT_EQ(molded(b), "[9 1 2 3 4]");
    // With only, the block goes in as a single nested value instead of being spread out.
    block::insert(b, ints({5, 6}), {.only = true, .append_q = true});
    EXPECT_EQ(molded(b), "[9 1 2 3 4 [5 6]]");
    cell_t* d = ints({});
    block::insert(d, &x, {.dup = 3, .append_q = true});
    EXPECT_EQ(molded(d), "[9 9 9]");
    block::insert(d, ints({7, 8}), {.part = 1, .append_q = true});
    EXPECT_EQ(molded(d), "[9 9 9 7]");
    block::insert(d, d, {.append_q = true});  // itself, while the buffer grows
    EXPECT_EQ(molded(d), "[9 9 9 7 9 9 9 7]");
    cell_t* c = ints({1, 2, 3});
    block::change(c, &x, {});
    EXPECT_EQ(series::index_of(c), 1u);
    series::set_index(c, 0);
    EXPECT_EQ(molded(c), "[9 2 3]");
    // Without a part, change overwrites as many values as it is given, two here, and leaves the
    // head after them.
    block::change(c, ints({7, 8}), {});
    EXPECT_EQ(series::index_of(c), 2u);
    series::set_index(c, 0);
    EXPECT_EQ(molded(c), "[7 8 3]");
    // The part of 2 sets how much is replaced, so 7 and 8 give way to a single 9 and the block
    // shrinks.
    block::change(c, &x, {.part = 2});
    series::set_index(c, 0);
    EXPECT_EQ(molded(c), "[9 3]");
}

TEST_F(BlockTest, TakeGivesAFreshValueEachTime) {
    cell_t* b = ints({1, 2, 3});
    // The results are copied out, so the checks below don't depend on where take leaves them.
    cell_t first = *block::take(b, nullptr, false, false);
    cell_t second = *block::take(b, nullptr, false, false);
    EXPECT_EQ(integer::get(&first), 1);
    EXPECT_EQ(integer::get(&second), 2);
    cell_t* c = ints({1, 2, 3, 4});
    cell_t* t1 = block::take(c, nullptr, false, true);
    EXPECT_EQ(integer::get(t1), 4);
    cell_t two = integer(2);
    // With a part the result is a block, even though a plain take gives the bare value.
    cell_t* t2 = block::take(c, &two, false, false);
    EXPECT_EQ(molded(t2), "[1 2]");
    EXPECT_EQ(molded(c), "[3]");
    // A block taken without /part (the one-value result of series! take) is its own buffer.
    cell_t* nested = ints({});
    block::append_cell(nested, ints({5}));
    block::append_cell(nested, ints({6}));
    cell_t* r1 = series::take(nested, nullptr, false, false);
    cell_t* r2 = series::take(nested, nullptr, false, false);
    // Both results are held at the same time: the second take must not reuse or overwrite the
    // buffer of the first.
    EXPECT_NE(series::node_of(r1), series::node_of(r2));
    EXPECT_EQ(molded(r1), "[[5]]");
    EXPECT_TRUE(cell::is(block::take(ints({}), nullptr, false, false), type::none));
    cell_t zero = integer(0);
    cell_t* d = ints({1, 2, 3});
    series::set_index(d, 2);
    // A part of zero takes nothing: the result is an empty block, not none, and the source stays
    // whole.
    EXPECT_EQ(molded(block::take(d, &zero, false, false)), "[]");
    series::set_index(d, 0);
    EXPECT_EQ(molded(d), "[1 2 3]");
}

TEST_F(BlockTest, SwapTrimAndCopy) {
    cell_t* a = ints({1, 2});
    cell_t* b = ints({3, 4});
    series::set_index(a, 1);
    // The values at the two heads change places, here the 2 at index 1 of a and the 3 at index 0
    // of b.
    block::swap(a, b);
    series::set_index(a, 0);
    EXPECT_EQ(molded(a), "[1 3]");
    EXPECT_EQ(molded(b), "[2 4]");
    cell_t* t = ints({1});
    block::append_cell(t, &none::value);
    block::append_cell(t, &logic::false_);
    block::append_cell(t, &none::value);
    // Trim drops none values but keeps false, although both count as false in logic.
    block::trim(t, {});
    EXPECT_EQ(molded(t), "[1 false]");
    cell_t* n = ints({1});
    block::append_cell(n, ints({2}));
    block::append_cell(n, str("s"));
    // A deep copy gives nested blocks and strings new buffers; the shallow copy below shares them
    // with the source.
    cell_t* deep = block::copy(n, stack::push(n), nullptr, true, nullptr);
    EXPECT_NE(series::node_of(block::ts_abs_at(deep, 1)), series::node_of(block::ts_abs_at(n, 1)));
    EXPECT_NE(series::node_of(block::ts_abs_at(deep, 2)), series::node_of(block::ts_abs_at(n, 2)));
    cell_t* shallow = block::copy(n, stack::push(n), nullptr, false, nullptr);
    EXPECT_EQ(series::node_of(block::ts_abs_at(shallow, 1)), series::node_of(block::ts_abs_at(n, 1)));
    // With a datatype, just the nested values of that type are duplicated: the string gets a new
    // buffer and the block stays shared.
    cell_t kind = {type::datatype, type::string, 0, 0};
    cell_t* typed = block::copy(n, stack::push(n), nullptr, false, &kind);
    EXPECT_EQ(series::node_of(block::ts_abs_at(typed, 1)), series::node_of(block::ts_abs_at(n, 1)));
    EXPECT_NE(series::node_of(block::ts_abs_at(typed, 2)), series::node_of(block::ts_abs_at(n, 2)));
    cell_t* self = ints({1});
    block::append_cell(self, self);
    // A deep copy of a block that holds itself would have no end, so it raises an error.
    EXPECT_EQ(error_code([&] { block::copy(self, stack::push(self), nullptr, true, nullptr); }),
              err::code_of(err::internal_no_cycle));
}

TEST_F(BlockTest, SeriesPositionsCopyPartMoveAndReverse) {
    cell_t* b = ints({1, 2, 3, 4});
    cell_t at3 = *b;
    series::set_index(&at3, 2);
    cell_t minus2 = integer(-2);
    // A negative part counts back from the head: from index 2 it copies the two values before it.
    cell_t* r = series::copy(&at3, stack::push(&at3), &minus2, false, nullptr);
    EXPECT_EQ(molded(r), "[1 2]");
    cell_t* e = ints({1, 2, 3, 4, 5});
    cell_t pair = {type::pair, 0, 2, 4};
    // The pair gives 1-based bounds with the end left out: from the second value up to, but not
    // including, the fourth.
    EXPECT_EQ(molded(series::copy(e, stack::push(e), &pair, false, nullptr)), "[2 3]");
    cell_t* m = ints({1, 2, 3, 4});
    cell_t target = *m;
    series::set_index(&target, 2);
    // The moved value ends up at the target's index, 2. With the target at the tail, as below, it
    // becomes the last value.
    series::move(m, &target, nullptr);
    EXPECT_EQ(molded(m), "[2 3 1 4]");
    cell_t* m2 = ints({1, 2, 3, 4});
    cell_t end = *m2;
    series::set_index(&end, 4);
    series::move(m2, &end, nullptr);
    EXPECT_EQ(molded(m2), "[2 3 4 1]");
    cell_t* rv = ints({1, 10, 2, 20});
    cell_t two = integer(2), three = integer(3);
    // With a skip of 2 the records change places while each keeps its inner order. A skip of 3
    // does not divide the four values and is refused.
    series::reverse(rv, nullptr, &two);
    EXPECT_EQ(molded(rv), "[2 20 1 10]");
    EXPECT_EQ(error_code([&] { series::reverse(rv, nullptr, &three); }),
              err::code_of(err::script_invalid_refine_arg));
    cell_t* k = ints({1, 10, 2, 20});
    cell_t key = integer(2);
    // The key goes together with the value after it, and the result stands where the key was,
    // which is now the tail.
    cell_t* kr = series::remove(k, nullptr, &key);
    EXPECT_EQ(series::index_of(kr), 2u);
    EXPECT_EQ(molded(k), "[1 10]");
    cell_t minus1 = integer(-1);
    // Position -1 is the value just before the head. There is no position 0: pick answers none for
    // it and poke raises an error.
    EXPECT_EQ(integer::get(series::pick(&at3, -1, &minus1)), 2);
    EXPECT_TRUE(cell::is(series::pick(&at3, 0, nullptr), type::none));
    EXPECT_EQ(error_code([&] { cell_t v = integer(0); series::poke(&at3, 0, &v, nullptr); }),
              err::code_of(err::script_out_of_range));
}

TEST_F(BlockTest, LogicAndNone) {
    cell_t zero = integer(0);
    // The two conversions disagree on zero: to gives true, make gives false.
    EXPECT_EQ(logic::to(nullptr, &zero, type::logic), &logic::true_);
    EXPECT_FALSE(logic::get(logic::make(nullptr, &zero, type::logic)));
    EXPECT_EQ(logic::to(nullptr, &none::value, type::logic), &logic::false_);
    EXPECT_EQ(molded(&none::value, true), "#(none)");
    EXPECT_EQ(molded(&unset::value), "unset");
    EXPECT_EQ(formed(&unset::value), "");
    EXPECT_EQ(molded(&logic::false_, true), "#(false)");
    EXPECT_EQ(none::length_q(&none::value), -1);
}

TEST_F(BlockTest, SortRecordsAndMixedTypes) {
    auto sorted = [&](cell_t* b, cell_t* skip, cell_t* compare, bool all, bool reverse, bool stable) {
        block::sort(b, {.skip = skip, .compare = compare, .all = all, .reverse = reverse,
                        .stable = stable});
        return molded(b);
    };
    // Both sorting paths must give the same results, so each case runs once unstable and once
    // stable.
    for (bool stable : {false, true}) {
        EXPECT_EQ(sorted(ints({3, 1, 2}), nullptr, nullptr, false, false, stable), "[1 2 3]");
        EXPECT_EQ(sorted(ints({3, 1, 2}), nullptr, nullptr, false, true, stable), "[3 2 1]");
        cell_t two = integer(2);
        EXPECT_EQ(sorted(ints({2, 1, 1, 9}), &two, nullptr, false, false, stable), "[1 9 2 1]");
        // The compare offset is 1-based within a record: the records (1 2) and (2 1) are ordered
        // by their second values.
        EXPECT_EQ(sorted(ints({1, 2, 2, 1}), &two, &two, false, false, stable), "[2 1 1 2]");
        // With all, later values break ties: (2 1) goes before (2 9), where the first value alone
        // could not decide.
        EXPECT_EQ(sorted(ints({2, 9, 2, 1, 1, 5}), &two, nullptr, true, false, stable), "[1 5 2 1 2 9]");
        cell_t* mixed = ints({2});
        block::append_cell(mixed, str("b"));
        block::append_cell(mixed, &none::value);
        cell_t one = integer(1);
        block::append_cell(mixed, &one);
        // Values of different types are ordered by type: none, then string, then integer.
        EXPECT_EQ(sorted(mixed, nullptr, nullptr, false, false, stable), "[none \"b\" 1 2]");
        cell_t* logics = ints({});
        block::append_cell(logics, &logic::true_);
        block::append_cell(logics, &logic::false_);
        EXPECT_EQ(sorted(logics, nullptr, nullptr, false, false, stable), "[false true]");
    }
    cell_t two = integer(2), three = integer(3);
    EXPECT_EQ(error_code([&] { block::sort(ints({1, 2, 3}), {.skip = &two}); }),
              err::code_of(err::script_invalid_refine_arg));
    EXPECT_EQ(error_code([&] { block::sort(ints({1, 2}), {.all = true}); }),
              err::code_of(err::script_bad_refines));
    // The compare offset 3 lies outside a record of two values.
    EXPECT_EQ(error_code([&] { block::sort(ints({1, 2}), {.skip = &two, .compare = &three}); }),
              err::code_of(err::script_out_of_range));
    // A negative part sorts the cells before the head.
    cell_t* p = ints({3, 2, 1, 0});
    series::set_index(p, 3);
    cell_t minus2 = integer(-2);
    // From index 3, a part of -2 covers indexes 1 and 2. The head moves back to 1, where the
    // sorted range starts.
    block::sort(p, {.part = &minus2});
    EXPECT_EQ(series::index_of(p), 1u);
    series::set_index(p, 0);
    EXPECT_EQ(molded(p), "[3 1 2 0]");
}

// A collection at every allocation for one test, off again however the test ends.
struct torture_on {
    torture_on() {
        collector::active_q = true;
        collector::set_torture(1);
    }
    ~torture_on() {
        collector::set_torture(0);
        collector::active_q = false;
    }
};

// Every allocation collects and moves every live buffer: stale buffer pointers fault at once.
TEST_F(BlockTest, UnderCollectorTorture) {
    // Declared first, so that the series built below are already allocated under torture.
    torture_on torture;
    cell_t* d = ints({1, 2});
    // Each pass appends the block to itself and doubles it: 2 values become 64 after five passes.
    for (int i = 0; i < 5; i++) block::insert(d, d, {.append_q = true});
    EXPECT_EQ(block::length(d), 64);
    cell_t* n = ints({1});
    block::append_cell(n, ints({2, 3}));
    block::append_cell(n, str("s\xCE\xB1"));
    nth(n, 1)->header |= cell::new_line_flag;
    EXPECT_EQ(molded(n), "[1\n[2 3] \"s\xCE\xB1\"]");
    EXPECT_EQ(formed(n), "1 2 3 s\xCE\xB1");
    cell_t* deep = block::copy(n, stack::push(n), nullptr, true, nullptr);
    EXPECT_EQ(molded(deep), molded(n));
    cell_t* c = ints({1, 2, 3});
    // The source is the very range being overwritten, and the block also has to grow from 3 values
    // to 6 in the meantime.
    block::change(c, c, {.dup = 2});
    series::set_index(c, 0);
    EXPECT_EQ(molded(c), "[1 2 3 1 2 3]");
    cell_t* t = block::take(c, nullptr, false, true);
    EXPECT_EQ(integer::get(t), 3);
    cell_t* s = str("ab");
    // The one character above 0xFF, at step 20, comes in the middle of one-byte text. With the
    // first two, 42 characters are joined to themselves, giving 84.
    for (int i = 0; i < 40; i++) string::append_char(s, i == 20 ? 0x3B1 : 'a' + i % 26);
    string::concatenate(s, s);
    EXPECT_EQ(string::total_length(s), 84);
    cell_t two = integer(2), five = integer(5);
    // d holds just 1s and 2s, so the key 5 is missing and both key and value are appended: 64 + 2.
    block::put(d, &five, &two, false);
    EXPECT_EQ(block::length(d), 66);
    cell_t* mixed = ints({3, 1});
    block::append_cell(mixed, str("z"));
    block::sort(mixed, {.stable = true});
    EXPECT_EQ(molded(mixed), "[\"z\" 1 3]");
    // Unlike form, this conversion joins the outer values without spaces; the nested block keeps
    // the space between its own.
    cell_t* ts = string::to(stack::push(n), n, type::string);
    EXPECT_EQ(text(ts), "12 3s\xCE\xB1");
}

// The callee holds what it is given while it grows: a series just made and dropped from the
// stack, known only to a C++ local, survives the collection its expansion runs (the collection
// freed it, and the next series took its node).
TEST_F(BlockTest, GrowthHoldsAValueNothingElseRoots) {
    torture_on torture;
    cell_t* appended = block::push_only(1);
    cell_t* inserted = block::push_only(1);
    cell_t* joined = str("");
    for (int i = 0; i < 20; i++) {
        cell_t v = *str(std::to_string(i).c_str());
        // After this pop v, a plain C++ local, is the one cell left that refers to the string. The
        // call below has to keep it alive while the target grows.
        stack::pop(1);
        block::append_cell(appended, &v);
        v = *str(std::to_string(i).c_str());
        stack::pop(1);
        // These flags insert at the head without moving it, so the values end up in reverse order.
        block::insert_cell(inserted, &v, false, true);
        v = *str(i % 2 ? "ab" : "\xCE\xB1");  // a wider text widens the target
        stack::pop(1);
        string::append(joined, &v, {.append_q = true});
    }
    std::string want, reversed, text_want;
    for (int i = 0; i < 20; i++) {
        want += (i ? " \"" : "[\"") + std::to_string(i) + "\"";
        // Each value is put in front with a leading space; substr(1) below removes the one left at
        // the very start.
        reversed = " \"" + std::to_string(i) + "\"" + reversed;
        text_want += i % 2 ? "ab" : "\xCE\xB1";
    }
    EXPECT_EQ(molded(appended), want + "]");
    EXPECT_EQ(molded(inserted), "[" + reversed.substr(1) + "]");
    EXPECT_EQ(text(joined), text_want);
}
