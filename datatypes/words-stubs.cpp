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
