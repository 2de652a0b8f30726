// Weak stand-ins for the value stack until runtime/stack.cpp lands: strong definitions win at
// link time, and this file can then be deleted.
#include "runtime/stack.h"
#include "runtime/throw.h"

#define TUL_WEAK __attribute__((weak))

namespace stack {
TUL_WEAK cell_t* bottom = nullptr;
TUL_WEAK cell_t* top = nullptr;
TUL_WEAK cell_t* arguments = nullptr;
TUL_WEAK cell_t* limit = nullptr;
TUL_WEAK cell_t* push_slot() { rt::not_built("stack::push_slot"); }
TUL_WEAK cell_t* push(const cell_t*) { rt::not_built("stack::push"); }
TUL_WEAK void pop(int) { rt::not_built("stack::pop"); }
}  // namespace stack
