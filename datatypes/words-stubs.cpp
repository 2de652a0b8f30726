// Loud stand-ins for the parts of the word and value modules not built yet: each says so and
// ends the process. Entries leave this file as their modules are built.
#include "datatypes/action.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/issue.h"
#include "datatypes/native.h"
#include "datatypes/op.h"
#include "datatypes/path.h"
#include "datatypes/word.h"
#include "runtime/throw.h"

using alloc::node_t;

alloc::node_t native::context_of(const cell_t* v) { rt::not_built("native::context_of"); }
cell_t* native::push(uint32_t type, const cell_t* spec_block, uint32_t index) { rt::not_built("native::push"); }
cell_t* native::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("native::make"); }
cell_t* native::reflect(cell_t* value, int field_symbol) { rt::not_built("native::reflect"); }
int native::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("native::form"); }
int native::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("native::mold"); }
int native::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("native::compare"); }
cell_t* action::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("action::make"); }
int action::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("action::form"); }
int action::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("action::mold"); }
int action::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("action::compare"); }
bool op::valid_spec_q(alloc::node_t spec) { rt::not_built("op::valid_spec_q"); }
cell_t* op::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("op::make"); }
int op::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("op::form"); }
int op::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("op::mold"); }
int op::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("op::compare"); }
cell_t* function::more_of(const cell_t* f) { rt::not_built("function::more_of"); }
cell_t* function::body_of(const cell_t* f) { rt::not_built("function::body_of"); }
node_t function::push(const cell_t* spec, const cell_t* body, node_t ctx, int32_t code, node_t owner, uint32_t flags) { rt::not_built("function::push"); }
cell_t* function::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("function::make"); }
uint32_t function::validate_spec(const cell_t* spec) { rt::not_built("function::validate_spec"); }
cell_t* function::collect_words(cell_t* spec, cell_t* body) { rt::not_built("function::collect_words"); }
int32_t function::count_locals(node_t spec, int32_t start, bool ask) { rt::not_built("function::count_locals"); }
void function::push_unused_refinement(int32_t n) { rt::not_built("function::push_unused_refinement"); }
cell_t* function::reflect(cell_t* value, int field_symbol) { rt::not_built("function::reflect"); }
int function::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("function::form"); }
int function::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("function::mold"); }
int function::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("function::compare"); }
cell_t* routine::push(const cell_t* spec, const cell_t* body, int32_t code, int32_t return_type, uint32_t flag) { rt::not_built("routine::push"); }
int routine::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("routine::form"); }
int routine::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("routine::mold"); }
int routine::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("routine::compare"); }
cell_t* path::push(cell_t* block) { rt::not_built("path::push"); }
int path::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("path::mold"); }
cell_t* path::make_at(cell_t* c, int capacity) { rt::not_built("path::make_at"); }
cell_t* path::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("path::make"); }
cell_t* path::to(cell_t* proto, cell_t* spec, int type) { rt::not_built("path::to"); }
int path::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("path::form"); }
cell_t* lit_path::push(cell_t* block) { rt::not_built("lit_path::push"); }
int lit_path::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("lit_path::mold"); }
cell_t* set_path::push(cell_t* block) { rt::not_built("set_path::push"); }
int set_path::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("set_path::mold"); }
cell_t* get_path::push(cell_t* block) { rt::not_built("get_path::push"); }
int get_path::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("get_path::mold"); }
cell_t* paren::push(cell_t* block) { rt::not_built("paren::push"); }
int paren::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("paren::mold"); }
