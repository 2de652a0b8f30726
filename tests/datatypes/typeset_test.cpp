// typeset!, triple! and handle!: membership, construction, set operations and text forms.
#include "datatypes/none.h"
#include "error-fixture.h"
#include "evaluator/support.h"

using namespace errtest;

namespace {

struct Typeset : Fixture {};

cell_t of(std::initializer_list<uint32_t> ids) {
    cell_t t{type::typeset, 0, 0, 0};
    for (uint32_t id : ids) typeset::set_member(&t, id);
    return t;
}

// Calls the mold entry for the value's own type on a fresh buffer. The budget takes effect only
// through part_arg: while that is null, the text is not limited by part.
std::string molded(cell_t v, bool only = false, int part = 0x7FFFFFFF, bool limit = false) {
    cell_t buf = new_string();
    cell_t lim = integer(part);
    datatype::slot_of<slot::mold>(cell::type_of(&v), act::mold)(
        &v, &buf, {.only = only, .part_arg = limit ? &lim : nullptr, .part = part});
    return text_of(&buf);
}

std::string molded_all(cell_t v) {
    cell_t buf = new_string();
    datatype::slot_of<slot::mold>(cell::type_of(&v), act::mold)(&v, &buf, {.all = true});
    return text_of(&buf);
}

std::string formed(cell_t v) {
    cell_t buf = new_string();
    datatype::slot_of<slot::form>(cell::type_of(&v), act::form)(&v, &buf, nullptr, 0x7FFFFFFF);
    return text_of(&buf);
}

// Runs f, expects it to raise, and returns the code of the error that attempt left in e. A call
// that does not raise is recorded as a failure, but the test goes on.
template <class F>
uint32_t raised_code(F&& f) {
    cell_t e{};
    EXPECT_FALSE(stack::attempt(f, &e));
    return error::code_of(&e);
}

TEST_F(Typeset, MembershipBitsFollowTheByteLayout) {
    cell_t t = of({1, 8});
    // The set is read as bytes because the layout is defined per byte: type id n is in byte n / 8
    // under the mask 0x80 >> (n % 8). Id 1 gives 0x40 in byte 0, id 8 gives 0x80 in byte 1.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&t.w1);
    EXPECT_EQ(bytes[0], 0x40);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_TRUE(typeset::member_q(&t, 8));
    EXPECT_FALSE(typeset::member_q(&t, 2));
}

TEST_F(Typeset, MoldAndForm) {
    cell_t t = of({type::integer, type::float_});
    EXPECT_EQ(molded(t), "make typeset! [integer! float!]");
    EXPECT_EQ(formed(t), "make typeset! [integer! float!]");
    EXPECT_EQ(molded(t, true), "integer! float!");
    cell_t empty = of({});
    EXPECT_EQ(molded(empty), "make typeset! []");
    EXPECT_EQ(molded(empty, true), "");
    // A limit reached stops at once: no closing bracket.
    EXPECT_EQ(molded(t, false, 15, true), "make typeset! [");
    // The opening text is 15 characters long. With a budget of 16 there is room for one more, so
    // the next name is written whole with its space: the limit is checked between pieces and the
    // text can run past it.
    EXPECT_EQ(molded(t, false, 16, true), "make typeset! [integer! ");
    // The default argument set and all types but unset! differ, yet mold alike.
    cell_t d{}, all = of({});
    typeset::make_default(&d);
    for (uint32_t id = 1; id <= datatype::top_id; id++)
        if (id != type::unset) typeset::set_member(&all, id);
    // Since the two sets mold alike, the difference found here is in bits that mold does not
    // print.
    EXPECT_NE(datatype::slot_of<slot::compare>(type::typeset, act::compare)(&d, &all, cmp::equal), 0);
    EXPECT_EQ(molded(d), molded(all));
}

TEST_F(Typeset, MakeFindAndCompare) {
    auto make = datatype::slot_of<slot::make>(type::typeset, act::make);
    cell_t t = of({type::integer});
    // No copy is made, so a change to the result would change the argument too.
    EXPECT_EQ(make(nullptr, &t, type::typeset), &t);  // that very typeset
    cell_t blk{type::block, 0, alloc::alloc_cells(2), 0};
    *alloc::block_tail_cell(&blk) = datatype_of(type::integer);
    *alloc::block_tail_cell(&blk) = of({type::string});
    cell_t* r = make(nullptr, &blk, type::typeset);
    // Names come out in the order of the type ids, not in the order of the block, where integer!
    // came first. A typeset inside the block adds its members to the set.
    EXPECT_EQ(molded(*r), "make typeset! [string! integer!]");
    cell_t one = integer(1);
    EXPECT_EQ(raised_code([&] { make(nullptr, &one, type::typeset); }), 354u);  // bad-to-arg
    *alloc::block_tail_cell(&blk) = one;
    EXPECT_EQ(raised_code([&] { make(nullptr, &blk, type::typeset); }), 309u);  // invalid-arg

    auto find = datatype::slot_of<slot::find>(type::typeset, act::find);
    cell_t dt = datatype_of(type::integer), dt2 = datatype_of(type::none);
    EXPECT_TRUE(logic::get(find(&t, &dt, {})));
    EXPECT_FALSE(logic::get(find(&t, &dt2, {})));
    // find takes a datatype; a typeset as the value to look for is an error.
    EXPECT_EQ(raised_code([&] { find(&t, &t, {}); }), 309u);

    auto compare = datatype::slot_of<slot::compare>(type::typeset, act::compare);
    cell_t two = of({type::integer, type::string});
    EXPECT_EQ(compare(&t, &two, cmp::sort), -1);
    // Typesets can be sorted but have no order for the lesser comparison, so that code is answered
    // with incomparable, as is another type.
    EXPECT_EQ(compare(&t, &two, cmp::lesser), cmp::incomparable);
    EXPECT_EQ(compare(&t, &one, cmp::equal), cmp::incomparable);
}

TEST_F(Typeset, SetOperationsAndComplement) {
    // With a = {11, 12} and b = {11, 7}: codes 5 and 9 give what is in either set, 6 and 10 the
    // shared 11, 7 and 12 what is in just one of them, and 11 what only the first holds.
    struct {
        int op;
        std::initializer_list<uint32_t> expected;
    } cases[] = {{5, {11, 12, 7}}, {6, {11}}, {7, {12, 7}}, {9, {11, 12, 7}},
                 {10, {11}}, {11, {12}}, {12, {12, 7}}};
    for (auto& k : cases) {
        cell_t a = of({11, 12}), b = of({11, 7});
        stack::init();
        stack::push(&a);
        stack::push(&b);
        // The operands are the first two cells of the frame, and the result replaces the first.
        // Resetting the stack each round keeps the previous result from being read as an operand.
        typeset::do_bitwise(k.op);
        cell_t want = of(k.expected);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(typeset::bits_of(stack::arguments, i), typeset::bits_of(&want, i)) << k.op << " " << i;
    }
    // A datatype counts as the set of its one type; unique leaves the first alone.
    cell_t a = of({11}), d = datatype_of(12), junk = integer(3);
    stack::init();
    stack::push(&a);
    stack::push(&d);
    typeset::do_bitwise(5);
    EXPECT_TRUE(typeset::member_q(stack::arguments, 12));
    stack::init();
    stack::push(&a);
    stack::push(&junk);
    // Code 8 does not look at the second operand, so an integer there does no harm. Code 6 below
    // needs it and raises invalid-arg.
    typeset::do_bitwise(8);
    EXPECT_EQ(typeset::bits_of(stack::arguments, 0), typeset::bits_of(&a, 0));
    EXPECT_EQ(raised_code([&] {
                  stack::push(&a);
                  stack::push(&junk);
                  typeset::do_bitwise(6);
              }),
              309u);
    cell_t* c = datatype::slot_of<slot::unary>(type::typeset, act::complement)(&a);
    // The complement is a new value: a must still hold its old bits for this comparison to
    // succeed. All 96 bits are flipped, including those that belong to no type, so the third word,
    // empty in a, becomes all ones.
    EXPECT_EQ(typeset::bits_of(c, 0), ~typeset::bits_of(&a, 0));
    EXPECT_EQ(typeset::bits_of(c, 2), 0xFFFFFFFFu);
}

TEST_F(Typeset, TripleAndHandleText) {
    cell_t t{};
    triple::make_at(&t, 1, -2, 3);
    EXPECT_EQ(formed(t), "make triple! [1 -2 3]");
    EXPECT_EQ(molded(t), "make triple! [1 -2 3]");
    cell_t h{}, n{}, h2{};
    handle::make_at(&h, 255, handle::monitor);
    handle::make_at(&n, 0, handle::null);
    handle::make_at(&h2, 255, handle::fd);
    EXPECT_EQ(formed(h), "000000FFh");
    // Only the all form names the class, and a null handle shows none. Plain mold gives neither
    // value nor class.
    EXPECT_EQ(molded_all(h), "#[handle! 000000FFh monitor]");
    EXPECT_EQ(molded(h), "handle!");
    EXPECT_EQ(molded_all(n), "#[handle! 00000000h]");
    cell_t neg{};
    handle::make_at(&neg, 0xFFFFFFFF, handle::fd);
    EXPECT_EQ(formed(neg), "FFFFFFFFh");
    auto compare = datatype::slot_of<slot::compare>(type::handle, act::compare);
    cell_t one = integer(1);
    EXPECT_EQ(compare(&h, &h2, cmp::equal), 0);  // classes are not compared
    EXPECT_EQ(compare(&neg, &h, cmp::sort), -1);  // signed values
    // Another type counts as a plain difference here, 1, not as incomparable.
    EXPECT_EQ(compare(&h, &one, cmp::equal), 1);
    EXPECT_EQ(h.w3, 0xFFFFFFFFu);
}

}  // namespace
