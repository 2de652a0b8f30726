// Weak stand-ins for the natives not built yet: each says which one is missing.
#include "evaluator/natives.h"
#include "runtime/throw.h"

namespace natives {

#define TUL_NATIVE_STUB(n, s) \
    __attribute__((weak)) uint32_t n##_entry(int, const int32_t*) { rt::not_built("native " s); }
#define TUL_NATIVE_STUB_K(n, s) \
    __attribute__((weak)) uint32_t n##entry(int, const int32_t*) { rt::not_built("native " s); }
TUL_NATIVES(TUL_NATIVE_STUB, TUL_NATIVE_STUB_K)
#undef TUL_NATIVE_STUB
#undef TUL_NATIVE_STUB_K

}  // namespace natives
