// A run time brought up far enough for words, contexts and the values the evaluator calls:
// memory, the registry, symbols, the global context, the run-time words and empty stacks.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/words.h"
#include "evaluator/action-words.h"
#include "evaluator/lexer.h"
#include "program/init-list.h"
#include "runtime/memory.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace runtime {
void register_datatypes();
}

namespace wordtest {

inline void bring_up() {
    alloc::init_memory();
    runtime::register_datatypes();  // the real rows, for this test only
    static bool up = false;
    if (up) return;
    up = true;
    string::init_constants();
    lexer::init_tables();
    lexer::init();
    if (symbol::table == 0) symbol::init_table();
    if (context::global == 0) context::init_global();
    if (words::self < 0) {
        bool was = boot::loading_q;
        boot::loading_q = true;
        words::build();
        words::build_refinements();
        words::build_issues();
        boot::loading_q = was;
    }
}

// Other suites share the process and expect the registry as they left it: it is put back after
// every test.
struct Fixture : ::testing::Test {
    std::vector<datatype::type_entry_t> saved_types;
    std::vector<datatype::action_fn> saved_actions;
    uint32_t saved_top = 0;
    void SetUp() override {
        saved_types.assign(datatype::type_table, datatype::type_table + type::max_types);
        saved_actions.assign(datatype::action_table, datatype::action_table + type::max_types * datatype::action_stride);
        saved_top = datatype::top_id;
        bring_up();
        stack::init();
        rt::pending = 0;
    }
    void TearDown() override {
        stack::init();
        rt::pending = 0;
        std::copy(saved_types.begin(), saved_types.end(), datatype::type_table);
        std::copy(saved_actions.begin(), saved_actions.end(), datatype::action_table);
        datatype::top_id = saved_top;
    }
};

// The values of the text, as a block on the stack.
inline cell_t* load(const std::string& text) {
    cell_t* c = stack::push_slot();
    *c = cell_t{type::unset, 0, 0, 0};
    lexer::scan(c, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    return c;
}
// The first value of the text.
inline cell_t load_one(const std::string& text) {
    cell_t* b = load(text);
    return alloc::buffer_of(series::node_of(b))->cells()[series::index_of(b)];
}

inline std::string molded(cell_t v, bool form = false) {
    cell_t* buffer = string::push_utf8("");
    cell_t* held = stack::push(&v);
    if (form)
        actions::form_value(held, buffer, nullptr, 0x7FFFFFFF);
    else
        actions::mold_value(held, buffer, {});
    return string::to_utf8(buffer);
}

// The error code raised by f, or 0 when none is.
template <class F>
uint32_t error_of(F f) {
    cell_t e;
    try {
        if (stack::attempt(f, &e)) return 0;
    } catch (const rt::thrown&) {
        rt::pending = 0;
        return 1;
    }
    return error::code_of(&e);
}

inline cell_t int_cell(int32_t v) { return cell_t{type::integer, 0, static_cast<uint32_t>(v), 0}; }
inline cell_t datatype_of(uint32_t t) { return cell_t{type::datatype, t, 0, 0}; }

}  // namespace wordtest
