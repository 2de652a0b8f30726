// integer!: a signed 32-bit value in w2. Arithmetic never wraps: a result outside the range,
// and an inexact division, give a float!.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace integer {

constexpr int32_t min = INT32_MIN;

// Operation codes of the arithmetic kernels.
enum op : int { op_add = 0, op_subtract = 1, op_multiply = 2, op_divide = 3, op_remainder = 4,
                op_or = 5, op_and = 6, op_xor = 7 };
// The action word of a code (add ... xor~), which a refusal of mixed operands names: the
// caller's word may be an op's own spelling (- or /), which says less.
cell_t math_word(int code);
uint32_t math_action(int code);  // the action of a code (act::add ... act::xor_)

cell_t* make_at(cell_t* c, int32_t value);  // keeps the cell's upper header bits
cell_t* push(int32_t value);
// integer! or char!: both keep their number in w2, and integer math takes either operand.
inline int32_t get(const cell_t* c) {
    TUL_ASSERT(cell::is(c, type::integer) || cell::is(c, type::char_));
    return static_cast<int32_t>(c->w2);
}
inline void set(cell_t* c, int32_t value) {
    TUL_ASSERT(cell::is(c, type::integer) || cell::is(c, type::char_));
    c->w2 = static_cast<uint32_t>(value);
}
// w3 is no part of the number: a table of integers made for the evaluator's own use may keep a
// second count there (an argument list's last cell does).
inline uint32_t spare_of(const cell_t* c) {
    TUL_ASSERT(cell::is(c, type::integer));
    return c->w3;
}
inline void set_spare(cell_t* c, uint32_t value) {
    TUL_ASSERT(cell::is(c, type::integer));
    c->w3 = value;
}
int32_t absolute_checked(int32_t value);
bool float_out_of_range_q(const cell_t* f);
const char* to_decimal_text(int32_t value);  // static buffer, overwritten by the next call
int32_t from_binary(const cell_t* bin);
int32_t from_issue(const cell_t* iss);

// The kernel: with a result cell, an overflow or an inexact division turns the cell into a
// float! holding the exact result and gives 0; an integer result is stored in the cell's w2
// (its type kept). Without one (char! division), division truncates.
int32_t do_math_op(int32_t left, int32_t right, int code, cell_t* result);
may_allocate cell_t* do_math(int code);  // the current frame: cell 0 op cell 1

// Actions.
may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);
may_allocate cell_t* to(cell_t* proto, cell_t* spec, int type);
cell_t* random(cell_t* value, bool seed, bool secure, bool only);
may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* v1, cell_t* v2, int mode);
void add();
void subtract();
void multiply();
void divide();
void remainder();
void and_();
void or_();
void xor_();
void absolute();
cell_t* negate(cell_t* value);
cell_t* complement(cell_t* value);
void power();
cell_t* round(cell_t* value, const round_opts_t& opts);
bool even_q(cell_t* value);
bool odd_q(cell_t* value);

void init();

}  // namespace integer
