// The interpreter (being built): loud stand-ins until the bodies land.
#include "evaluator/interpreter.h"

#include "runtime/throw.h"

namespace interpreter {

cell_t current_code{};
int library_depth = 0;

void init() {}
code_t code_of(const cell_t*) { rt::not_built("interpreter::code_of"); }
void eval_block(const cell_t*, bool) { rt::not_built("interpreter::eval_block"); }
void eval_expression(code_t&, bool, bool, bool) { rt::not_built("interpreter::eval_expression"); }
void eval_next(code_t&, bool) { rt::not_built("interpreter::eval_next"); }
int32_t eval_next_index(const cell_t*) { rt::not_built("interpreter::eval_next_index"); }
void eval_code(const cell_t*, code_t&, bool, const cell_t*, const cell_t*, const cell_t*, int, bool) {
    rt::not_built("interpreter::eval_code");
}
void call_function(const cell_t*, const cell_t*) { rt::not_built("interpreter::call_function"); }
void eval_path(const cell_t*, code_t&, bool, bool, bool, bool) { rt::not_built("interpreter::eval_path"); }
cell_t* call_with(const cell_t*, const cell_t*, int) { rt::not_built("interpreter::call_with"); }
void eval_value(const cell_t*, bool) { rt::not_built("interpreter::eval_value"); }
void check_depth() {}
bool true_q(const cell_t*) { rt::not_built("interpreter::true_q"); }

}  // namespace interpreter
