// The run-time words: their slots and the three passes that fill them at start-up.
#include "datatypes/words.h"

#include "datatypes/context.h"
#include "datatypes/issue.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/stack.h"

namespace words {

// Gives each listed symbol one definition starting at -1, the unfilled value.
#define TUL_RT_DEFINE(n, s) int32_t n = -1;
// Drops the AGAIN entries: `code` is listed twice in the symbols and `collect` twice in the global
// words, and defining a variable twice would not compile.
#define TUL_RT_SKIP(n, s)
TUL_RT_SYMBOLS(TUL_RT_DEFINE, TUL_RT_SKIP)
#undef TUL_RT_DEFINE
int32_t changed_symbol = -1;

namespace w {
// The nested namespace keeps names in both lists apart: `words::copy` is a symbol id,
// `words::w::copy` a cell.
#define TUL_RT_DEFINE(n, s) cell_t* n = nullptr;
TUL_RT_GLOBAL_WORDS(TUL_RT_DEFINE, TUL_RT_SKIP)
TUL_RT_LOADED_WORDS(TUL_RT_DEFINE)
#undef TUL_RT_DEFINE
}  // namespace w

namespace ref {
#define TUL_RT_DEFINE(n, s) cell_t* n = nullptr;
TUL_RT_REFINEMENTS(TUL_RT_DEFINE)
#undef TUL_RT_DEFINE
}  // namespace ref

cell_t* issue_ooo = nullptr;

// Only overwrites the slots with their starting values; nothing the cells point to is released
// here.
void init_slots() {
#define TUL_RT_RESET(n, s) n = -1;
    TUL_RT_SYMBOLS(TUL_RT_RESET, TUL_RT_SKIP)
#undef TUL_RT_RESET
    changed_symbol = -1;
// The `w::` prefix matters: a plain `copy` here would name the symbol id instead.
#define TUL_RT_RESET(n, s) w::n = nullptr;
    TUL_RT_GLOBAL_WORDS(TUL_RT_RESET, TUL_RT_SKIP)
    TUL_RT_LOADED_WORDS(TUL_RT_RESET)
#undef TUL_RT_RESET
#define TUL_RT_RESET(n, s) ref::n = nullptr;
    TUL_RT_REFINEMENTS(TUL_RT_RESET)
#undef TUL_RT_RESET
    issue_ooo = nullptr;
}

// Leaves the refinements and `issue_ooo` unfilled; they have their own functions. `changed_symbol`
// comes after pass 3 because it is read from the loaded cell `w::changed`.
void build() {
    // Pass 1: symbol ids.
#define TUL_RT_MAKE(n, s) n = static_cast<int32_t>(symbol::make(s));
    // Passing the same macro for both parameters makes `code` a second time, and the later id
    // lands in the same slot.
    TUL_RT_SYMBOLS(TUL_RT_MAKE, TUL_RT_MAKE)
#undef TUL_RT_MAKE
    // Pass 2: the platform names and parse keywords as words of the global context.
#define TUL_RT_ADD(n, s) w::n = context::add_global(static_cast<int32_t>(symbol::make(s)));
    TUL_RT_GLOBAL_WORDS(TUL_RT_ADD, TUL_RT_ADD)
#undef TUL_RT_ADD
    // Pass 3: loaded words (`end` by symbol, in its place).
#define TUL_RT_LOAD(n, s)                                                                         \
    w::n = &w::n == &w::end ? context::add_global(static_cast<int32_t>(symbol::make(s)))          \
                             : word::load(s);
    TUL_RT_LOADED_WORDS(TUL_RT_LOAD)
#undef TUL_RT_LOAD
    changed_symbol = word::symbol_of(w::changed);

    name_frames();
}

void name_frames() {
    stack::body_symbol = symbol::make("<body>");
    stack::named_catch_symbol = symbol::make("<named-catch>");
    stack::anon_symbol = symbol::make("<anon>");
    stack::not_found_symbol = symbol::make("<not-found>");
    stack::self_symbol = symbol::make("self");
}

void build_refinements() {
#define TUL_RT_MAKE(n, s) ref::n = refinement::load_in_root(s);
    TUL_RT_REFINEMENTS(TUL_RT_MAKE)
#undef TUL_RT_MAKE
}

void build_issues() { issue_ooo = issue::load("ooo"); }

#undef TUL_RT_SKIP

}  // namespace words
