// pick-stack hands the debugging tools copies of value-stack cells: only values of the
// language, never the raw cells of the run time's own types.
#include "tests/datatypes/words-fixture.h"

#include "datatypes/integer.h"
#include "library/runtime-routines.h"

namespace {

struct PickStack : wordtest::Fixture {
    // pick-stack's frame: its position argument at the top of the stack.
    cell_t pick(int32_t position) {
        cell_t* args = stack::push_slot();
        *args = cell::integer(position);
        runtime_routines::pick_stack(args);
        cell_t v = *args;
        stack::top = args;
        return v;
    }
};

TEST_F(PickStack, InternalCellsReadAsNone) {
    cell_t* base = stack::top;
    int32_t first = static_cast<int32_t>(base - stack::bottom) + 1;
    stack::push_slot()->header = type::symbol;
    stack::push_slot()->header = type::context;
    stack::push_slot()->header = type::series;
    stack::push_slot()->header = 0;
    stack::push_slot()->header = 200;
    *stack::push_slot() = cell::integer(42);
    for (int i = 0; i < 5; i++) {
        cell_t v = pick(first + i);
        EXPECT_TRUE(cell::is(&v, type::none)) << i;
    }
    cell_t v = pick(first + 5);
    EXPECT_TRUE(cell::is(&v, type::integer));
    EXPECT_EQ(integer::get(&v), 42);
}

TEST_F(PickStack, PositionsOutsideTheStackReadAsNone) {
    *stack::push_slot() = cell::integer(7);
    int32_t size = static_cast<int32_t>(stack::top - stack::bottom) + 1;  // with pick's own cell
    for (int32_t p : {0, -1, size, size + 1}) {
        cell_t v = pick(p);
        EXPECT_TRUE(cell::is(&v, type::none)) << p;
    }
}

}  // namespace
