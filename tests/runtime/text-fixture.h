// A run time brought up far enough for symbols, hash tables and text loading: the error fixture
// (memory, registry rows, stacks, fire) plus integer! comparison and the symbol table.
#pragma once
#include <string>

#include "../datatypes/error-fixture.h"
#include "datatypes/error.h"
#include "datatypes/symbol.h"
#include "program/init-list.h"
#include "program/start.h"
#include "runtime/casefold.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace texttest {

inline void bring_up() {
    errtest::bring_up();
    static bool up = false;
    if (up) return;
    up = true;
    integer::init();
    float_::init();
    symbol::init();
    symbol::init_table();
}

// Hashing and marking go through the types' slots, so the whole registration comes up first.
struct Fixture : errtest::Fixture {
    void SetUp() override {
        start::boot_for_tests();
        errtest::Fixture::SetUp();
        bring_up();
    }
};

// The catalogue code of the error that f raises, or 0 when it raises none.
template <class F>
uint32_t raised_code(F&& f) {
    cell_t e{};
    if (stack::attempt(f, &e)) return 0;
    return error::code_of(&e);
}

// A string! of unit 1 holding Latin-1 bytes.
inline cell_t latin1(const std::string& text) {
    cell_t s{type::string, 0, alloc::alloc_bytes(static_cast<uint32_t>(text.size()) + 1), 0};
    alloc::series_buffer_t* b = alloc::buffer_of(s.w2);
    std::memcpy(b->data(), text.data(), text.size());
    b->tail = static_cast<uint32_t>(text.size());
    return s;
}

// The code points of a buffer.
inline std::u32string code_points(alloc::node_t n) {
    alloc::series_buffer_t* b = alloc::buffer_of(n);
    std::u32string out;
    for (uint32_t off = 0; off < b->tail; off += b->unit()) out += static_cast<char32_t>(unicode::read_unit(b->data() + off, b->unit()));
    return out;
}

}  // namespace texttest
