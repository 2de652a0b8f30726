// Helpers shared by the series modules.
#include "datatypes/series-internal.h"

#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "runtime/raise.h"

namespace series_internal {

cell_t* push_word(const char* name) {
    // Without a symbol table (a run time brought up only in part, as in unit tests) the name
    // goes into the error as a string.
    if (!symbol::table) return string::push_utf8(name);
    uint32_t sym = symbol::make(name);
    cell_t* c = stack::push_slot();
    *c = cell::word(sym);
    return c;
}

void bad_refine(const char* word, const cell_t* value) {
    cell_t* w = push_word(word);
    fire(err::script_invalid_refine_arg, w, value);
}

}  // namespace series_internal
