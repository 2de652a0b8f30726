// The native table and the helpers the native families share.
#include "evaluator/natives.h"

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace natives {

// Keeps the table through which natives are reached by number. Setting up fills it in the order of
// the native list, so an entry's slot matches its number, and installs the hook that tests whether
// a number is in use.
entry_t table[table_size + 1];
int count = 1;
bool last_lf_q = false;

void register_(const entry_t* entries, int n) {
    for (int i = 0; i < n && count <= table_size; i++) table[count++] = entries[i];
}

void init() {
    static const entry_t entries[] = {
#define TUL_NATIVE_ENTRY(n, s) n##_entry,
#define TUL_NATIVE_ENTRY_K(n, s) n##entry,
        TUL_NATIVES(TUL_NATIVE_ENTRY, TUL_NATIVE_ENTRY_K)
#undef TUL_NATIVE_ENTRY
#undef TUL_NATIVE_ENTRY_K
    };
    static_assert(sizeof entries / sizeof entries[0] == native_count);
    // Filling starts at 1, so slot 0 stays null.
    count = 1;
    register_(entries, native_count);
    hooks::native_q = [](int32_t n) { return n >= 1 && n < count && table[n]; };
}

void set_word(const cell_t* word, const cell_t* value) {
    cell_t w = *word;
    cell_t v = *value;
    context::set(&w, &v);
}

}  // namespace natives
