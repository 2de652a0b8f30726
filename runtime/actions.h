// The generic actions: the slot signatures every datatype module implements, the per-type
// action table, and the typed entry points C++ code calls (`actions::find_value` ...).
//
// Conventions for slot functions:
//   - cells are passed by pointer; an optional cell argument (a refinement's argument) is
//     nullptr when the refinement is absent;
//   - a refinement without argument is a bool;
//   - an action with many refinements takes them in one options struct (find_opts_t ...),
//     whose fields follow the spec order of the refinements and default to "absent";
//   - the 19 frame-reading actions (add, subtract, ..., tail?) take no arguments: they read
//     stack::arguments (cell 0 the first argument, cell 1 the second) and store the result in
//     cell 0;
//   - the others return the result cell; the dispatcher copies it into cell 0 of the frame
//     (returning cell 0 itself is fine).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/action-list.h"
#include "runtime/cell.h"

namespace act {
enum id : uint32_t {
    none_ = 0,
#define TUL_ACTION_ENUM(n, s) n,
    TUL_ACTIONS(TUL_ACTION_ENUM, TUL_ACTION_ENUM)
#undef TUL_ACTION_ENUM
    count_
};
static_assert(write == 62 && eval_path == 7 && compare == 9);
}  // namespace act

// Compare modes passed to every compare slot.
namespace cmp {
enum mode : int {
    equal = 0, not_equal = 1, strict_equal = 2, lesser = 3, lesser_or_equal = 4, greater = 5,
    greater_or_equal = 6, sort = 7, case_sort = 8, same = 9, parse_case = 10, parse = 11,
    find = 12
};
constexpr int incomparable = -2;
}  // namespace cmp

// How mold writes a value: its refinements, the part budget and the indentation. A mold slot
// takes it by value, spends from part and returns what is left; nested values are molded with
// a copy (only is the outer value's alone, indent grows with new-line markers).
struct mold_opts_t {
    bool only = false, all = false, flat = false;
    cell_t* part_arg = nullptr;  // /part's argument, nullptr when absent
    int part = 0x7FFFFFFF;       // characters still wanted
    int indent = 0;              // nesting depth of indented lines
};

// One step of a path, besides the parent and the element that selects in it.
struct path_step_t {
    cell_t* value = nullptr;         // the value to store (set-paths), nullptr when selecting
    cell_t* path = nullptr;          // the path, for errors; nullptr when there is none
    cell_t* gparent = nullptr;       // the parent's own parent
    cell_t* prev_element = nullptr;  // the element that selected the parent
    int index = -1;                  // the element's index in the path
    bool case_ = false, get = false, tail = false, notify = false;
};

// The refinements of find and select (select has no /tail or /match: it ignores them).
struct find_opts_t {
    cell_t* part = nullptr;
    bool only = false, case_ = false, same = false, any = false;
    cell_t* with = nullptr;
    cell_t* skip = nullptr;
    bool last = false, reverse = false, tail = false, match = false;
};

// The refinements of round: /to's scale, then the modes (none: half away from zero).
struct round_opts_t {
    cell_t* scale = nullptr;
    bool even = false, down = false, half_down = false, floor = false, ceiling = false,
         half_ceiling = false;
};

// append, insert and change: part -1 and dup 1 when absent; change ignores append_q.
struct insert_opts_t {
    int part = -1;
    bool only = false;
    int dup = 1;
    bool append_q = false;  // append rather than insert
};

struct sort_opts_t {
    bool case_ = false;
    cell_t* skip = nullptr;
    cell_t* compare = nullptr;
    cell_t* part = nullptr;
    bool all = false, reverse = false, stable = false;
};

struct trim_opts_t {
    bool head = false, tail = false, auto_ = false, lines = false, all = false;
    cell_t* with = nullptr;
};

// The port actions' refinements.
struct open_opts_t {
    bool new_ = false, read = false, write = false, seek = false;
    cell_t* allow = nullptr;
};

struct read_opts_t {
    cell_t* part = nullptr;
    cell_t* seek = nullptr;
    bool binary = false, lines = false, info = false;
    cell_t* as = nullptr;
};

struct write_opts_t {
    bool binary = false, lines = false, info = false, append = false;
    cell_t* part = nullptr;
    cell_t* seek = nullptr;
    cell_t* allow = nullptr;
    cell_t* as = nullptr;
};

// One signature per slot.
namespace slot {
using make = cell_t* (*)(cell_t* proto, cell_t* spec, int type);  // also `to`
using random = cell_t* (*)(cell_t* value, bool seed, bool secure, bool only);
using reflect = cell_t* (*)(cell_t* value, int field_symbol);
using form = int (*)(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
using mold = int (*)(cell_t* value, cell_t* buffer, mold_opts_t opts);
using eval_path = cell_t* (*)(cell_t* parent, cell_t* element, const path_step_t& step);
using compare = int (*)(cell_t* value, cell_t* other, int mode);
using frame = void (*)();  // absolute add divide multiply power remainder subtract and~ or~ xor~
                           // at back head head? index? next skip tail tail?
using unary = cell_t* (*)(cell_t* value);  // negate complement clear create close delete open? query update
using round = cell_t* (*)(cell_t* value, const round_opts_t& opts);
using predicate = bool (*)(cell_t* value);  // even? odd?
using insert = cell_t* (*)(cell_t* series, cell_t* value, const insert_opts_t& opts);  // also append
using change = cell_t* (*)(cell_t* series, cell_t* value, const insert_opts_t& opts);
using copy = cell_t* (*)(cell_t* value, cell_t* result, cell_t* part, bool deep, cell_t* kind);
using find = cell_t* (*)(cell_t* series, cell_t* value, const find_opts_t& opts);
using length_q = int (*)(cell_t* series);  // -1 gives none
using move = cell_t* (*)(cell_t* origin, cell_t* target, cell_t* part);
using pick = cell_t* (*)(cell_t* series, int index, cell_t* index_cell);
using poke = cell_t* (*)(cell_t* series, int index, cell_t* value, cell_t* index_cell);
using put = cell_t* (*)(cell_t* series, cell_t* key, cell_t* value, bool case_);
using remove = cell_t* (*)(cell_t* series, cell_t* part, cell_t* key);
using reverse = cell_t* (*)(cell_t* series, cell_t* part, cell_t* skip);
using select = cell_t* (*)(cell_t* series, cell_t* value, const find_opts_t& opts);
using sort = cell_t* (*)(cell_t* series, const sort_opts_t& opts);
using swap = cell_t* (*)(cell_t* series1, cell_t* series2);
using take = cell_t* (*)(cell_t* series, cell_t* part, bool deep, bool last);
using trim = cell_t* (*)(cell_t* series, const trim_opts_t& opts);
using modify = cell_t* (*)(cell_t* target, cell_t* field, cell_t* value, bool case_);
using open = cell_t* (*)(cell_t* port, const open_opts_t& opts);
using read = cell_t* (*)(cell_t* source, const read_opts_t& opts);
using rename = cell_t* (*)(cell_t* from, cell_t* to);
using write = cell_t* (*)(cell_t* dest, cell_t* data, const write_opts_t& opts);
// The slots after the actions: no word of the language reaches them; the run time calls them.
using mark = void (*)(const cell_t* value);  // marks what the value keeps alive (collector.h)
using hash = uint32_t (*)(const cell_t* value, bool case_sensitive);  // equal values hash alike
using cycle = const char* (*)(const cell_t* value);  // what mold writes for the value met inside itself
}  // namespace slot

// A datatype module's row of the action table, one typed field per action. A field left at its
// default inherits the parent's entry (empty for a type without parent); nullptr is empty.
template <class F>
inline F inherit_slot() { return reinterpret_cast<F>(static_cast<intptr_t>(-1)); }

// Whether the type is a reference type: its hash slot hashes what the value refers to (a node, an
// index), not its contents, so values equal by content can hash apart. The set operations compare
// such values one by one, and a hash! keyed by one is rehashed after a collection. Inherited by
// the slots' rule; empty_row() makes it no.
enum class reference_t : int8_t { inherit = -1, no = 0, yes = 1 };
#define TUL_SLOT(name, sig) slot::sig name = inherit_slot<slot::sig>();
struct action_row_t {
    TUL_SLOT(make, make) TUL_SLOT(random, random) TUL_SLOT(reflect, reflect) TUL_SLOT(to, make)
    TUL_SLOT(form, form) TUL_SLOT(mold, mold) TUL_SLOT(eval_path, eval_path)
    TUL_SLOT(set_path, eval_path) TUL_SLOT(compare, compare)
    TUL_SLOT(absolute, frame) TUL_SLOT(add, frame) TUL_SLOT(divide, frame)
    TUL_SLOT(multiply, frame) TUL_SLOT(negate, unary) TUL_SLOT(power, frame)
    TUL_SLOT(remainder, frame) TUL_SLOT(round, round) TUL_SLOT(subtract, frame)
    TUL_SLOT(even_q, predicate) TUL_SLOT(odd_q, predicate) TUL_SLOT(and_, frame)
    TUL_SLOT(complement, unary) TUL_SLOT(or_, frame) TUL_SLOT(xor_, frame)
    TUL_SLOT(append, insert) TUL_SLOT(at, frame) TUL_SLOT(back, frame) TUL_SLOT(change, change)
    TUL_SLOT(clear, unary) TUL_SLOT(copy, copy) TUL_SLOT(find, find) TUL_SLOT(head, frame)
    TUL_SLOT(head_q, frame) TUL_SLOT(index_q, frame) TUL_SLOT(insert, insert)
    TUL_SLOT(length_q, length_q) TUL_SLOT(move, move) TUL_SLOT(next, frame) TUL_SLOT(pick, pick)
    TUL_SLOT(poke, poke) TUL_SLOT(put, put) TUL_SLOT(remove, remove) TUL_SLOT(reverse, reverse)
    TUL_SLOT(select, select) TUL_SLOT(sort, sort) TUL_SLOT(skip, frame) TUL_SLOT(swap, swap)
    TUL_SLOT(tail, frame) TUL_SLOT(tail_q, frame) TUL_SLOT(take, take) TUL_SLOT(trim, trim)
    TUL_SLOT(create, unary) TUL_SLOT(close, unary) TUL_SLOT(delete_, unary)
    TUL_SLOT(modify, modify) TUL_SLOT(open, open) TUL_SLOT(open_q, unary) TUL_SLOT(query, unary)
    TUL_SLOT(read, read) TUL_SLOT(rename, rename) TUL_SLOT(update, unary) TUL_SLOT(write, write)
    // How the collector, the hash tables and the cycle stack treat the type's values; empty:
    // the value keeps nothing alive, hashes as 0, is elided as "...".
    TUL_SLOT(mark, mark) TUL_SLOT(hash, hash) TUL_SLOT(cycle, cycle)
    reference_t reference = reference_t::inherit;
};
#undef TUL_SLOT
constexpr int row_slots = 65;  // the 62 actions, then mark, hash and cycle
static_assert(offsetof(action_row_t, reference) == row_slots * sizeof(void*));

namespace datatype {

using action_fn = void (*)();  // an entry of the table, cast to its slot's signature

struct type_entry_t {
    const char* name;   // with its "!"
    int32_t length;     // of the name without its "!"
    cell_t* word;       // the word of the name, bound to the global context; null until built
    uint32_t parent;
};
extern type_entry_t type_table[type::max_types];
// A type's row of actions: 62 entries, so rows of 64 pack eight types to a page (start-up
// writes every registered type's row).
constexpr uint32_t action_stride = 64;
static_assert(act::count_ - 1 <= action_stride);
extern action_fn action_table[type::max_types * action_stride];
extern uint32_t top_id;  // highest id registered so far
extern bool words_built_q;

// The slots after the actions, one set per type (its row's mark, hash, cycle and reference).
struct value_slots_t {
    slot::mark mark = nullptr;
    slot::hash hash = nullptr;
    slot::cycle cycle = nullptr;
    bool reference = false;
};
extern value_slots_t value_slots[type::max_types];

// Registers one datatype; its parent must be registered first. With inherit = false, fields
// left at their default are empty even though a parent is given.
void register_(uint32_t id, uint32_t parent, const char* name, const action_row_t& row,
               bool inherit = true);
void build_words();
void init();  // datatype! itself

inline action_fn entry(uint32_t type, uint32_t action) {
    return action_table[type * action_stride + action - 1];
}
template <class F>
inline F slot_of(uint32_t type, uint32_t action) {
    return reinterpret_cast<F>(entry(type, action));
}

}  // namespace datatype

// A row with every slot empty: the type implements just the slots it then sets.
inline action_row_t empty_row() {
    action_row_t row;
    auto* slots = reinterpret_cast<datatype::action_fn*>(&row);
    for (int i = 0; i < row_slots; i++) slots[i] = nullptr;
    row.reference = reference_t::no;
    return row;
}

// Generic dispatch (runtime/action-dispatch.cpp): typed entry points C++ code calls with explicit
// arguments; each looks the action up in the table above.
namespace actions {

// The implementation of the action for the type; raises script expect-arg when empty. The typed
// form casts it to the slot's signature: get_action<slot::find>(t, act::find).
[[noreturn]] void no_action(uint32_t type);  // the error of a type without the action
// Inline: every action call asks.
inline datatype::action_fn get_action(uint32_t type, uint32_t action) {
    datatype::action_fn f = datatype::entry(type, action);
    if (!f) [[unlikely]] no_action(type);
    return f;
}
template <class F>
inline F get_action(uint32_t type, uint32_t action) {
    return reinterpret_cast<F>(get_action(type, action));
}

// Text: append the value's form or mold to the string buffer; return the part budget left.
may_allocate int form_value(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold_value(cell_t* value, cell_t* buffer, mold_opts_t opts);

// The value's copy (its type's copy action; deep and types as copy/deep/types), pushed on the
// value stack.
may_allocate cell_t* push_copy(const cell_t* value, bool deep, cell_t* types);

// Comparison: machine truth for op (cmp::mode 0-6, 9-12); raises invalid-compare when ordering
// incomparable values.
bool compare(cell_t* v1, cell_t* v2, int op);
// The slot's raw answer (-1, 0, 1 or -2); never raises.
int compare_value(cell_t* v1, cell_t* v2, int op);

}  // namespace actions
