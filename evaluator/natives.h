// The native table and the native entries.
//
// A native! value's first payload word is its 1-based index in natives::table. An entry reads
// its arguments from the current argument frame (stack::arguments: the mandatory arguments in
// spec order, then the arguments of each used refinement in the order they were named) and
// leaves its result in cell 0. It receives `check` (1 when the caller has not tested the
// argument types) and one position per refinement of its spec, in spec order: -1 when the
// refinement is absent, else the frame index of its first argument. It returns the pending
// non-local exit code it ends on (0 when none), which a C++ caller tests.
#pragma once
#include <cstdint>

#include "evaluator/native-list.h"
#include "runtime/cell.h"
#include "runtime/stack.h"

// Native numbers: a native! value's index in natives::table (nat::equal_q is `equal?`).
namespace nat {
enum id : uint32_t {
    none_ = 0,
#define TUL_NATIVE_ENUM(n, s) n,
    TUL_NATIVES(TUL_NATIVE_ENUM, TUL_NATIVE_ENUM)
#undef TUL_NATIVE_ENUM
    count_
};
static_assert(equal_q == 25 && greater_or_equal_q == 31 && apply == 107);
}  // namespace nat

namespace interpreter {
struct code_t;
}

namespace natives {

using entry_t = uint32_t (*)(int check, const int32_t* refs);

constexpr int table_size = 120;
constexpr int native_count = nat::count_ - 1;
extern entry_t table[table_size + 1];  // 1-based; slot 0 unused
extern int count;                      // the number of the next slot to fill (108 after init)
extern bool last_lf_q;                 // whether the last print ended with a line feed

void init();
void register_(const entry_t* entries, int n);

// The entries, one per native (natives::if_entry for `if`); a native without one fails the link.
#define TUL_NATIVE_DECL(n, s) uint32_t n##_entry(int check, const int32_t* refs);
#define TUL_NATIVE_DECL_K(n, s) uint32_t n##entry(int check, const int32_t* refs);
TUL_NATIVES(TUL_NATIVE_DECL, TUL_NATIVE_DECL_K)
#undef TUL_NATIVE_DECL
#undef TUL_NATIVE_DECL_K

// Helpers shared by the native families.
// Cell i of the current argument frame (inline: natives read their arguments through it).
inline cell_t* arg(int i) { return stack::arguments + i; }
// Sets the word (any word type) to the value in the context it is bound to (object fields fire
// their change handler); raises as setting a word does.
may_allocate void set_word(const cell_t* word, const cell_t* value);

// The rest of case's loop, from a condition's value on top of the stack (c just after it):
// the native's result in its frame; the pending exit code, or 0.
may_allocate uint32_t case_rest(interpreter::code_t& c, bool all);

// Entries used directly by other C++ code.
may_allocate void print_value(const cell_t* value, bool line_feed);
may_allocate void reduce_into(const cell_t* block, cell_t* out);  // out: a block positioned for insert/append
may_allocate bool same_value_q(const cell_t* a, const cell_t* b);

}  // namespace natives
