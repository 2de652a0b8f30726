// The natives not built yet: each stops loudly, naming itself. They are ordinary definitions,
// so building a native means deleting its entry here; forgetting to fails the link on the
// duplicate rather than running the stand-in.
#include "evaluator/natives.h"
#include "runtime/throw.h"

namespace natives {

#define TUL_NATIVES_NOT_BUILT(X, K)

#define TUL_NATIVE_STUB(n, s) \
    uint32_t n##_entry(int, const int32_t*) { rt::not_built("native " s); }
#define TUL_NATIVE_STUB_K(n, s) \
    uint32_t n##entry(int, const int32_t*) { rt::not_built("native " s); }
TUL_NATIVES_NOT_BUILT(TUL_NATIVE_STUB, TUL_NATIVE_STUB_K)
#undef TUL_NATIVE_STUB
#undef TUL_NATIVE_STUB_K

}  // namespace natives
