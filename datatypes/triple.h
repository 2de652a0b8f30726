// triple!: three signed 32-bit integers in one cell (w1, w2, w3), written in place by their
// users (the parse engine's stacks); no constructor action.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/cell.h"

namespace triple {

void init();
inline cell_t* make_at(cell_t* c, int32_t a, int32_t b, int32_t d) {
    c->header = (c->header & cell::new_line_flag) | type::triple;
    c->w1 = static_cast<uint32_t>(a);
    c->w2 = static_cast<uint32_t>(b);
    c->w3 = static_cast<uint32_t>(d);
    return c;
}
inline int32_t first_of(const cell_t* c) {
    TUL_ASSERT(cell::is(c, type::triple));
    return static_cast<int32_t>(c->w1);
}
inline int32_t second_of(const cell_t* c) {
    TUL_ASSERT(cell::is(c, type::triple));
    return static_cast<int32_t>(c->w2);
}
inline int32_t third_of(const cell_t* c) {
    TUL_ASSERT(cell::is(c, type::triple));
    return static_cast<int32_t>(c->w3);
}
inline void set_first(cell_t* c, int32_t v) {
    TUL_ASSERT(cell::is(c, type::triple));
    c->w1 = static_cast<uint32_t>(v);
}
inline void set_second(cell_t* c, int32_t v) {
    TUL_ASSERT(cell::is(c, type::triple));
    c->w2 = static_cast<uint32_t>(v);
}
inline void set_third(cell_t* c, int32_t v) {
    TUL_ASSERT(cell::is(c, type::triple));
    c->w3 = static_cast<uint32_t>(v);
}
std::string text(const cell_t* c);  // "make triple! [1 -2 3]"

}  // namespace triple
