// The routine registry and the calls of routine! values.
#include "evaluator/routines.h"

#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/top-level.h"
#include "evaluator/lexer.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace routines {

namespace {
// Filled by the modules' initialisers at start-up (never during static initialisation).
std::vector<routine_t> table_;
inline std::vector<routine_t>& table() { return table_; }
}  // namespace

// An entry's position in the table becomes its index: init stores that number in the routine!
// value and call_at looks it up again, so entries must keep their order once the values exist.
void add(const routine_t& r) { table().push_back(r); }
uint32_t count() { return static_cast<uint32_t>(table().size()); }
const routine_t& at(uint32_t index) { return table()[index]; }

void init() {
    // The specs as the build scanned them, when the program holds them: each spec block, then
    // its routine's word.
    cell_t* image = stack::push_slot();
    *image = cell::none();
    // A missing hook and a hook that returns false lead to the same place: each spec is then
    // scanned from its text in the table.
    bool from_image = boot::routine_specs_of_image && boot::routine_specs_of_image(image);
    // Each routine takes two cells of the image, so a table of 3 needs a length of 6. Entry 2 then
    // has its spec at offset 4 and its word at offset 5.
    if (from_image && block::length(image) != static_cast<int32_t>(2 * table().size())) boot::image_mismatch();
    for (size_t i = 0; i < table().size(); i++) {
        const routine_t& r = table()[i];
        cell_t* spec = stack::push_slot();
        *spec = cell::none();
        cell_t word = cell::none();
        if (from_image) {
            *spec = *block::ts_abs_at(image, static_cast<uint32_t>(2 * i));
            word = *block::ts_abs_at(image, static_cast<uint32_t>(2 * i + 1));
            if (!cell::is(spec, type::block)) boot::image_mismatch();
        } else {
            lexer::scan(spec, reinterpret_cast<const uint8_t*>(r.spec), static_cast<uint32_t>(std::strlen(r.spec)));
        }
        // What the value carries as its code is the registry index i, not an address; call reads
        // that integer back through more_code.
        cell_t* value = routine::push(spec, nullptr, static_cast<int32_t>(i), r.result_type, 0);
        uint32_t name = symbol::make(r.name);
        // Equal counts do not prove equal order. Comparing the word at each position stops an
        // image whose specs would be attached to other routines.
        if (from_image &&
            (!cell::is(&word, type::word) || static_cast<uint32_t>(word::symbol_of(&word)) != name))
            boot::image_mismatch();
        context::set_global(static_cast<int32_t>(name), value);
        // Drops this round's spec and value, so the stack does not grow with the table; the image
        // cell below them stays until the loop is done.
        stack::pop(2);
    }
    stack::top = image;
}

void call(const cell_t* r) {
    call_at(static_cast<uint32_t>(integer::get(function::more_of(r) + function::more_code)));
}

void call_at(uint32_t index) {
    if (index >= table_.size()) [[unlikely]] rt::unreachable();
    // Cell 0 doubles as the result, so it must exist even in a call without arguments. An empty
    // frame gets one unset cell, which is also the result if the entry writes nothing.
    if (stack::top == stack::arguments) {
        cell_t unset = cell::unset();
        stack::push(&unset);
    }
    table_[index].entry(stack::arguments);
}

}  // namespace routines
