// The routine registry: definitions of the library written in C++ and bound to their words as
// routine! values (routine? :exists? holds). Each entry names its word, its spec text, its entry
// and its result type; a module adds its entries in its initialiser, and routines::init makes
// the values before the library's source is evaluated. Later issues only add entries.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace routines {

// args: the call's argument cells in spec order, type-checked already. Cell 0 is the result:
// it holds the first argument (unset without one) until the entry writes another value there.
using entry_t = void (*)(cell_t* args);

struct routine_t {
    const char* name;         // the word it is bound to
    const char* spec;         // the spec block's text, without its brackets
    entry_t entry;
    int32_t result_type = -1;  // a datatype id, -1: none declared
    // A predicate of one type (true when its one argument is of this datatype id, no other
    // effect): prepared code may answer it without calling it. -1: any other routine.
    int32_t tested_type = -1;
};

void add(const routine_t& r);  // before init
uint32_t count();               // the registry: its entries in the order they were added
const routine_t& at(uint32_t index);
void init();                   // makes the values and binds their words
// Runs the routine whose arguments the current frame holds (the interpreter's call).
may_allocate void call(const cell_t* routine);
may_allocate void call_at(uint32_t index);  // the same, by its index in the registry

}  // namespace routines
