// unset!, none! and logic!: the payload-free and one-bit datatypes, their shared cells and the
// truth test every condition uses.
//
// The shared cells (unset::value, none::value, logic::true_, logic::false_) hold their values
// from the start (the initialisers set them again) and are never written by anyone else: functions that answer nothing, none, true or false
// return them instead of making a value.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace unset {

extern cell_t value;

cell_t* make_at(cell_t* c);              // keeps the cell's new-line bit
cell_t* push();

// Actions.
cell_t* make(cell_t* proto, cell_t* spec, int type);  // make and to
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* value, cell_t* other, int mode);

void init();

}  // namespace unset

namespace none {

extern cell_t value;

cell_t* make_at(cell_t* c);
cell_t* box();
cell_t* push();

// Actions. none stands in for an empty series: clear, find, remove, select and take give none.
cell_t* make(cell_t* proto, cell_t* spec, int type);  // make and to
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* value, cell_t* other, int mode);
cell_t* clear(cell_t* value);
cell_t* find(cell_t* series, cell_t* value, const find_opts_t& opts);
cell_t* remove(cell_t* series, cell_t* part, cell_t* key);
cell_t* select(cell_t* series, cell_t* value, const find_opts_t& opts);
cell_t* take(cell_t* series, cell_t* part, bool deep, bool last);
int length_q(cell_t* series);  // -1: the dispatcher answers none

void init();

}  // namespace none

namespace logic {

extern cell_t true_;
extern cell_t false_;

inline cell_t* of(bool b) { return b ? &true_ : &false_; }

// Keeps the cell's new-line bit (inline: every predicate's answer is made by it).
inline cell_t* make_at(cell_t* c, bool b) {
    cell::set_type(c, type::logic);
    c->w1 = b ? 1 : 0;
    return c;
}
cell_t* box(bool b);
cell_t* push(bool b);
inline bool get(const cell_t* c) {  // as stored: 0/1
    TUL_ASSERT(cell::is(c, type::logic));
    return c->w1 != 0;
}
inline void set(cell_t* c, bool b) {
    TUL_ASSERT(cell::is(c, type::logic));
    c->w1 = b ? 1u : 0u;
}

// Truth: none! and a logic! whose w1 is not 1 are false; every other value is true.
inline bool false_q(const cell_t* c) {
    uint32_t t = cell::type_of(c);
    return t == type::none || (t == type::logic && c->w1 != 1);
}

// Actions.
cell_t* make(cell_t* proto, cell_t* spec, int type);
cell_t* to(cell_t* proto, cell_t* spec, int type);
cell_t* random(cell_t* value, bool seed, bool secure, bool only);
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* value, cell_t* other, int mode);
cell_t* complement(cell_t* value);
void and_();  // frame actions: cell 0 and cell 1
void or_();
void xor_();

void init();

}  // namespace logic
