// The routine registry and the calls of routine! values.
#include "evaluator/routines.h"

#include <cstring>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/symbol.h"
#include "evaluator/lexer.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace routines {

namespace {
// Filled by the modules' initialisers at start-up (never during static initialisation).
std::vector<routine_t> table_;
inline std::vector<routine_t>& table() { return table_; }
}  // namespace

void add(const routine_t& r) { table().push_back(r); }

void init() {
    for (size_t i = 0; i < table().size(); i++) {
        const routine_t& r = table()[i];
        cell_t* spec = stack::push_slot();
        *spec = cell::none();
        lexer::scan(spec, reinterpret_cast<const uint8_t*>(r.spec), static_cast<uint32_t>(std::strlen(r.spec)));
        cell_t* value = routine::push(spec, nullptr, static_cast<int32_t>(i), r.result_type, 0);
        context::set_global(static_cast<int32_t>(symbol::make(r.name)), value);
        stack::pop(2);
    }
}

void call(const cell_t* r) { call_at(function::more_of(r)[function::more_code].w2); }

void call_at(uint32_t index) {
    if (index >= table_.size()) [[unlikely]] rt::unreachable();
    if (stack::top == stack::arguments) {
        cell_t unset = cell::unset();
        stack::push(&unset);
    }
    table_[index].entry(stack::arguments);
}

}  // namespace routines
