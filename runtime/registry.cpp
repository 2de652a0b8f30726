// The datatype registry: type names and the per-type action table.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/actions.h"
#include "runtime/hooks.h"

namespace datatype {

type_entry_t type_table[type::max_types];
action_fn action_table[type::max_types * action_stride];
value_slots_t value_slots[type::max_types];
uint32_t top_id = 0;
bool words_built_q = false;  // after start-up builds the type words, registrations load theirs

void register_(uint32_t id, uint32_t parent, const char* name, const action_row_t& row, bool inherit) {
    if (id >= static_cast<uint32_t>(type::max_types) || (parent && type_table[parent].name == nullptr)) {
        // Only a defective module can get here.
        std::printf("*** Datatype Error: invalid registration for type: %u\n", id);
        std::exit(1);
    }
    if (id > top_id) top_id = id;
    type_entry_t& e = type_table[id];
    e.name = name;
    e.length = static_cast<int32_t>(std::strlen(name)) - 1;
    e.parent = parent;
    if (words_built_q) e.word = hooks::load_type_word(name);
    // The row starts with 62 function pointers in action order.
    const action_fn* slots = reinterpret_cast<const action_fn*>(&row);
    const action_fn inherit_mark = inherit_slot<action_fn>();
    for (uint32_t a = 1; a < act::count_; a++) {
        action_fn f = slots[a - 1];
        if (f == inherit_mark) f = (parent && inherit) ? action_table[parent * action_stride + a - 1] : nullptr;
        action_table[id * action_stride + a - 1] = f;
    }
    // The slots after the actions inherit by the same rule.
    const value_slots_t& from = value_slots[parent];
    bool take = parent && inherit;
    auto pick = [&](auto mine, auto parents) {
        if (mine != inherit_slot<decltype(mine)>()) return mine;
        return take ? parents : decltype(mine){};
    };
    bool reference = row.reference == reference_t::inherit ? take && from.reference
                                                           : row.reference == reference_t::yes;
    value_slots[id] = {pick(row.mark, from.mark), pick(row.hash, from.hash), pick(row.cycle, from.cycle),
                       reference};
}

}  // namespace datatype
