// construct: an object from an unevaluated spec.
#include "datatypes/object.h"
#include "evaluator/natives.h"
#include "runtime/stack.h"

namespace natives {

uint32_t construct_entry(int, const int32_t* refs) {
    // refs: /with /only
    const cell_t* proto = refs[0] >= 0 ? arg(refs[0]) : nullptr;
    cell_t* made = object::construct(arg(0), proto, refs[1] >= 0);
    *arg(0) = *made;
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
