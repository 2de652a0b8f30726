// construct, and the services object! asks of the evaluator (evaluating a spec block, calling
// a change handler).
#include "datatypes/object.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "runtime/stack.h"

namespace natives {

void init_object_services() {
    object::evaluator.eval_block = [](const cell_t* block) { interpreter::eval_block(block, false); };
    object::evaluator.call = [](const cell_t* fn, const cell_t* args, int count, const cell_t* name) {
        interpreter::call_with(fn, args, count, name);
    };
}

uint32_t construct_entry(int, const int32_t* refs) {
    // refs: /with /only
    const cell_t* proto = refs[0] >= 0 ? arg(refs[0]) : nullptr;
    cell_t* made = object::construct(arg(0), proto, refs[1] >= 0);
    *arg(0) = *made;
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
