// The set-operation routines of the datatypes, and the /skip rule they share.
#include "datatypes/set-ops.h"

#include "runtime/raise.h"
#include "datatypes/words.h"
#include "datatypes/integer.h"

namespace set_ops {

namespace {
// Indexed by type id. An entry stays null until register_ fills it, which is how routine_of
// reports a type without set operations.
routine_t routines[type::max_types] = {};
}  // namespace

void register_(uint32_t type_id, routine_t routine) {
    if (type_id < type::max_types) routines[type_id] = routine;
}

routine_t routine_of(uint32_t type_id) { return type_id < type::max_types ? routines[type_id] : nullptr; }

int32_t record_size(const cell_t* skip) {
    if (!skip || cell::is(skip, type::none)) return 1;
    // A non-integer argument counts as 0, so it raises through the same branch as 0 or a negative
    // size.
    int32_t n = cell::is(skip, type::integer) ? integer::get(skip) : 0;
    if (n < 1) {
        cell_t w = *words::ref::skip;
        cell::set_type(&w, type::word);
        fire(err::script_invalid_refine_arg, &w, skip);
    }
    return n;
}

}  // namespace set_ops
