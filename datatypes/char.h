// char!: one Unicode code point (0 to 10FFFF) in w2. Shares integer!'s arithmetic kernel;
// results must stay code points.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace char_ {

constexpr uint32_t max_code_point = 0x10FFFF;

inline uint32_t get(const cell_t* c) {
    TUL_ASSERT(cell::is(c, type::char_));
    return c->w2;
}
inline void set(cell_t* c, uint32_t code_point) {
    TUL_ASSERT(cell::is(c, type::char_));
    c->w2 = code_point;
}

may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);  // make and to
may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* v1, cell_t* v2, int mode);
cell_t* do_math(int code);
void add();
void subtract();
void multiply();
void divide();
void remainder();
void and_();
void or_();
void xor_();

void init();

}  // namespace char_
