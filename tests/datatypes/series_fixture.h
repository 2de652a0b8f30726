// A run time with memory, the value stack and the series datatypes registered, for the tests of
// blocks and strings. Integers get a small stand-in form, mold and compare when their own module
// has none yet, so blocks of numbers can be molded.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datatypes/block.h"
#include "datatypes/error.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "evaluator/action-words.h"
#include "runtime/actions.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace series_test {

inline int int_form(cell_t* v, cell_t* buffer, cell_t*, int part) {
    std::string t = std::to_string(integer::get(v));
    string::append_text(buffer, t.c_str());
    return part - static_cast<int>(t.size());
}
inline int int_mold(cell_t* v, cell_t* buffer, mold_opts_t opts) {
    return int_form(v, buffer, opts.part_arg, opts.part);
}
inline int int_compare(cell_t* a, cell_t* b, int) {
    if (!cell::is(b, type::integer)) return cmp::incomparable;
    int32_t x = integer::get(a), y = integer::get(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

struct SeriesTest : ::testing::Test {
    static void SetUpTestSuite() {
        static bool up = false;
        if (!up) {
            alloc::init_memory();
            hooks::fire = error::fire_code;  // errors are error! values
            up = true;
        }
        // The registry is process-wide: keep it as the other suites expect it.
        std::memcpy(saved_types, datatype::type_table, sizeof saved_types);
        std::memcpy(saved_actions, datatype::action_table, sizeof saved_actions);
        saved_top = datatype::top_id;
        unset::init();
        none::init();
        logic::init();
        series::init();
        block::init();
        string::init();
        auto& table = datatype::action_table;
        auto entry = [&](uint32_t t, uint32_t a) -> datatype::action_fn& { return table[t * datatype::action_stride + a - 1]; };
        // Typed first, so a stand-in whose signature drifts from its slot does not compile.
        entry(type::integer, act::form) = reinterpret_cast<datatype::action_fn>(slot::form{&int_form});
        entry(type::integer, act::mold) = reinterpret_cast<datatype::action_fn>(slot::mold{&int_mold});
        entry(type::integer, act::compare) =
            reinterpret_cast<datatype::action_fn>(slot::compare{&int_compare});
    }
    static void TearDownTestSuite() {
        std::memcpy(datatype::type_table, saved_types, sizeof saved_types);
        std::memcpy(datatype::action_table, saved_actions, sizeof saved_actions);
        datatype::top_id = saved_top;
    }
    static inline datatype::type_entry_t saved_types[type::max_types];
    static inline datatype::action_fn saved_actions[type::max_types * datatype::action_stride];
    static inline uint32_t saved_top;
    void SetUp() override {
        stack::init();
        rt::pending = 0;
    }

    // The catalogue code of the error f raises (0 when it raises none).
    template <class F>
    static uint32_t error_code(F f) {
        cell_t name = {type::word, 0, 0, 0xFFFFFFFF};
        stack::call_frame_t* saved = stack::frame_top;
        stack::mark_try(&name);
        try {
            f();
        } catch (rt::thrown&) {
            rt::pending = 0;
            stack::frame_top = saved;
            return error::code_of(stack::top - 1);
        }
        stack::frame_top = saved;
        return 0;
    }

    static cell_t integer(int32_t v) { return cell_t{type::integer, 0, static_cast<uint32_t>(v), 0}; }
    // A block of integers on the stack.
    static cell_t* ints(std::initializer_list<int32_t> values) {
        cell_t* b = block::push_only(static_cast<int32_t>(values.size()));
        for (int32_t v : values) {
            cell_t c = integer(v);
            block::append_cell(b, &c);
        }
        return b;
    }
    static cell_t* str(const char* utf8) { return string::push_utf8(utf8); }
    static std::string text(const cell_t* s) { return string::to_utf8(s); }
    static std::string molded(cell_t* v, bool all = false) {
        cell_t* buf = str("");
        actions::mold_value(v, buf, {.all = all});
        return text(buf);
    }
    static std::string formed(cell_t* v) {
        cell_t* buf = str("");
        actions::form_value(v, buf, nullptr, 0x7FFFFFFF);
        return text(buf);
    }
};

}  // namespace series_test
