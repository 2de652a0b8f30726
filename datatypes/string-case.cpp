// `uppercase` and `lowercase` on a char! or a string of the string family, in place.
#include "datatypes/string-case.h"

#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/words.h"
#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "runtime/casefold.h"
#include "runtime/raise.h"
#include "runtime/ownership.h"

namespace casefold {

namespace {
bool string_family(uint32_t t) {
    return t == type::string || t == type::file || t == type::url || t == type::tag ||
           t == type::email || t == type::ref;
}
}  // namespace

// A char! is mapped directly and ignores part_arg. For a string, the count comes from an integer
// or from the distance to another position in the same buffer, and anything else raises.
cell_t* change_case_series(cell_t* value, const cell_t* part_arg, bool upper) {
    if (cell::is(value, type::char_)) {
        char_::set(value, static_cast<uint32_t>(change_case(static_cast<int32_t>(char_::get(value)), upper)));
        return value;
    }
    int32_t length = string::ts_length_q(value);  // a head past the tail moves to the tail
    int32_t count = length;
    if (part_arg) {
        if (cell::is(part_arg, type::integer)) {
            count = integer::get(part_arg);
        } else if (cell::type_of(part_arg) == cell::type_of(value) && string_family(cell::type_of(part_arg)) &&
                   part_arg->w2 == value->w2) {
            count = static_cast<int32_t>(part_arg->w1) - static_cast<int32_t>(value->w1);
        } else {
            cell_t part = words::ref::part ? *words::ref::part
                                           : cell::refinement(symbol::make("part"));
            fire(err::script_invalid_refine_arg, &part, part_arg);
        }
    }
    // A /part before the head changes nothing, and one past the tail stops there. With 4
    // characters left, -1 becomes 0 and 9 becomes 4.
    if (count < 0) count = 0;
    if (count > length) count = length;
    int32_t head = static_cast<int32_t>(value->w1);
    for (int32_t i = 0; i < count; i++) {
        // Characters are read through the value each time, since a poke that widens can change the
        // buffer's unit. Unchanged characters are not written, so they cause no widening.
        uint32_t cp = string::char_at(value, head + i);
        uint32_t mapped = static_cast<uint32_t>(change_case(static_cast<int32_t>(cp), upper));
        if (mapped != cp) string::poke_char(value, static_cast<uint32_t>(head + i), mapped);  // may widen
    }
    const cell_t* action = upper ? words::w::uppercase : words::w::lowercase;
    // Runs once after the whole range is done, with the head and the clamped count, even if no
    // character changed.
    if (action) ownership::check(value, action, nullptr, head, count);
    return value;
}

}  // namespace casefold
