// os-info: the description of this Linux machine as an object! with the fields name, arch,
// version and build, in that order (docs/files.md says what each holds here).
#include "services/os-info.h"

#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "evaluator/routines.h"
#include "runtime/platform/os.h"
#include "runtime/stack.h"

namespace os_info {

namespace {

// Adds field: value (the value on top of the stack, popped) to the object in obj.
void add_field(cell_t* obj, const char* field) {
    cell_t value = stack::top[-1];
    stack::pop(1);
    cell_t w = cell::any_word(type::set_word, symbol::make(field));
    context::put(context::cell_of(object::context_of(obj)), &w, &value);
}

void os_info(cell_t* args) {
    platform::os_description_t d = platform::os_description();
    cell_t* obj = stack::push_slot();
    *obj = cell::none();
    object::make_at(obj, 8);
    string::push_utf8(d.name);
    add_field(obj, "name");
    cell_t arch = cell::word(symbol::make(d.arch.c_str()));
    stack::push(&arch);
    add_field(obj, "arch");
    tuple::push_components(d.version, 3);
    add_field(obj, "version");
    integer::push(d.build);
    add_field(obj, "build");
    args[0] = *obj;
    stack::pop(1);
}

}  // namespace

void init() {
    routines::add({"os-info", R"("Returns detailed operating system version information")", os_info,
                   type::object});
}

}  // namespace os_info
