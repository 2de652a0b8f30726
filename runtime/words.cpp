// The run-time words: their slots and the three passes that fill them at start-up.
#include "runtime/words.h"

#include "runtime/init-list.h"

namespace words {

// Expands each word list into one variable per entry: a macro says what an entry becomes, then the
// list is invoked with it. Symbol slots start at -1 and cell pointers at null.
#define TUL_RT_DEFINE(n, s) int32_t n = -1;
#define TUL_RT_SKIP(n, s)
TUL_RT_SYMBOLS(TUL_RT_DEFINE, TUL_RT_SKIP)
#undef TUL_RT_DEFINE
int32_t changed_symbol = -1;

namespace w {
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

// Walks the same lists as the definitions, so a word added to a list gets its reset here too; the
// two slots outside the lists need their own lines.
void init_slots() {
#define TUL_RT_RESET(n, s) n = -1;
    TUL_RT_SYMBOLS(TUL_RT_RESET, TUL_RT_SKIP)
#undef TUL_RT_RESET
    changed_symbol = -1;
#define TUL_RT_RESET(n, s) w::n = nullptr;
    TUL_RT_GLOBAL_WORDS(TUL_RT_RESET, TUL_RT_SKIP)
    TUL_RT_LOADED_WORDS(TUL_RT_RESET)
#undef TUL_RT_RESET
#define TUL_RT_RESET(n, s) ref::n = nullptr;
    TUL_RT_REFINEMENTS(TUL_RT_RESET)
#undef TUL_RT_RESET
    issue_ooo = nullptr;
}
#undef TUL_RT_SKIP

}  // namespace words
