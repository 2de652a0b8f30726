// Helpers shared by the series modules.
#include "datatypes/series-internal.h"

#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "runtime/error.h"

namespace series_internal {

cell_t* push_word(const char* name) {
    // Without a symbol table (a run time brought up only in part, as in unit tests) the name
    // goes into the error as a string.
    if (!symbol::table) return string::push_utf8(name);
    uint32_t sym = symbol::make(name);
    cell_t* c = stack::push_slot();
    *c = cell_t{type::word, 0, sym, static_cast<uint32_t>(-1)};
    return c;
}

// TODO(series): use the run time's cycle stack once it exists, so that objects and blocks
// share one.
namespace {
constexpr int cycle_capacity = 1000;
alloc::node_t cycles[cycle_capacity];
int cycle_top = 0;
}  // namespace

bool cycle_find(alloc::node_t n) {
    for (int i = 0; i < cycle_top; i++)
        if (cycles[i] == n) return true;
    return false;
}
void cycle_push(alloc::node_t n) {
    cycles[cycle_top++] = n;
    if (cycle_top >= cycle_capacity) {
        cycle_top = 0;
        fire(err::internal_too_deep);
    }
}
void cycle_pop() {
    if (cycle_top > 0) cycle_top--;
}
void cycle_reset() { cycle_top = 0; }

}  // namespace series_internal
