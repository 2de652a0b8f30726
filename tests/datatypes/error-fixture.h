// A run time brought up far enough for error values: memory, the registry rows of the types
// the tests touch, and empty stacks.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "datatypes/error.h"
#include "datatypes/handle.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/triple.h"
#include "datatypes/typeset.h"
#include "datatypes/words.h"
#include "evaluator/interpreter.h"
#include "runtime/actions.h"
#include "runtime/memory.h"
#include "runtime/print.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace errtest {

inline void bring_up() {
    static bool up = false;
    if (up) return;
    up = true;
    alloc::init_memory();
    action_row_t row = empty_row();
    // Every type the tests name, with an empty row unless its module registered it.
    const char* names[] = {nullptr,
#define TUL_TYPE_NAME(n, s) s,
                           TUL_DATATYPES(TUL_TYPE_NAME)
#undef TUL_TYPE_NAME
    };
    for (uint32_t id = 1; id < type::event; id++)  // event! is View's
        if (!datatype::type_table[id].name) datatype::register_(id, 0, names[id], row);
    symbol::init_table();  // error words are symbols
    words::name_frames();  // the `where` of errors raised outside any call
    print::init();         // the uncaught error's report is printed
    error::init();
    typeset::init_constants();
    typeset::init();
    triple::init();
    handle::init_names();
    handle::init();
}

struct Fixture : ::testing::Test {
    void SetUp() override {
        bring_up();
        stack::init();
        rt::pending = 0;
        interpreter::current_code = cell_t{type::none, 0, 0, 0};  // no code running: near is none
    }
    void TearDown() override {
        stack::init();
        rt::pending = 0;
    }
};

inline cell_t integer(int32_t v) { return cell_t{type::integer, 0, static_cast<uint32_t>(v), 0}; }
inline cell_t datatype_of(uint32_t t) { return cell_t{type::datatype, t, 0, 0}; }

// A new empty string! (unit 1) and its text.
inline cell_t new_string() { return cell_t{type::string, 0, alloc::alloc_bytes(64), 0}; }
inline std::string text_of(const cell_t* s) {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(s));
    uint32_t at = series::index_of(s);
    return std::string(reinterpret_cast<const char*>(b->data() + b->head + at), b->tail - b->head - at);
}
inline cell_t string_of(const char* text) {
    cell_t s = new_string();
    std::string t = text;
    uint8_t* p = alloc::series_tail_bytes(alloc::buffer_of(series::node_of(&s)), static_cast<uint32_t>(t.size()));
    std::memcpy(p, t.data(), t.size());
    return s;
}

}  // namespace errtest
