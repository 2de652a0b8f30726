// The system natives of the file system and the environment: size?, to-local-file, get-env and
// set-env.
#include <string>

#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "datatypes/word.h"
#include "evaluator/natives.h"
#include "runtime/platform/file-system.h"
#include "runtime/platform/os.h"
#include "runtime/platform/platform.h"
#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace natives {

namespace {

// The result: the value now on top of the stack, moved into cell 0 of the frame.
uint32_t result_from_top() {
    *arg(0) = stack::top[-1];
    stack::top = arg(1);
    return 0;
}

// A variable name: a string's text or a word's spelling.
std::string name_of(cell_t* var) {
    if (cell::is(var, type::string) || cell::type_of(var) == type::file ||
        cell::type_of(var) == type::url || cell::type_of(var) == type::tag ||
        cell::type_of(var) == type::email || cell::type_of(var) == type::ref)
        return file::to_local_bytes(var);
    cell_t* text = word::to_string(var);
    std::string s = string::to_utf8(text);
    stack::pop(1);
    return s;
}

}  // namespace

uint32_t size_q_entry(int, const int32_t*) {
    // file [file!]: none for a directory's form, a missing or unreadable file.
    std::string path = file::to_local_path(arg(0), false);
    int64_t size = file::dir_path_q(path) ? -1 : files::size_of(path.c_str());
    if (size < 0) none::push();
    else if (size > 0x7FFFFFFF) float_::push(static_cast<double>(size));
    else integer::push(static_cast<int32_t>(size));
    return result_from_top();
}

uint32_t to_local_file_entry(int, const int32_t* refs) {
    // path [file! string!]; refs: /full
    // The bytes go back to text as a listed name does, so U+DC80-U+DCFF stay what they were.
    file::push_local_name(file::to_local_path(arg(0), refs[0] >= 0), false);
    return result_from_top();
}

uint32_t get_env_entry(int, const int32_t*) {
    // var [any-string! any-word!]
    // The value is read as a listed name is, so what set-env gave comes back the same.
    std::string value;
    if (!platform::get_env(name_of(arg(0)).c_str(), value)) none::push();
    else file::push_local_name(value, false);
    return result_from_top();
}

uint32_t set_env_entry(int, const int32_t*) {
    // var [any-string! any-word!], value [string! none!]: the value.
    // A name with "=" or a NUL, or a value with a NUL, would set some other variable or a
    // cut value: refused, as is anything else the system will not set.
    std::string name = name_of(arg(0));
    if (name.empty() || name.find_first_of(std::string("=\0", 2)) != std::string::npos)
        fire(err::script_invalid_arg, arg(0));
    bool ok;
    if (cell::is(arg(1), type::none)) {
        ok = platform::set_env(name.c_str(), nullptr);
    } else {
        std::string value = file::to_local_bytes(arg(1));
        if (value.find('\0') != std::string::npos) fire(err::script_invalid_arg, arg(1));
        ok = platform::set_env(name.c_str(), value.c_str());
    }
    if (!ok) fire(err::script_invalid_arg, arg(0));
    *arg(0) = *arg(1);
    stack::top = arg(1);
    return 0;
}

uint32_t list_env_entry(int, const int32_t*) {
    // A map! of every variable's name to its value, both strings.
    auto make_map = datatype::slot_of<slot::make>(type::map, act::make);
    if (!make_map) fire(err::internal_not_done);  // map! is not built in this build
    auto vars = platform::environment();
    cell_t* block = block::push_only(static_cast<int32_t>(2 * vars.size()));
    for (const auto& [name, value] : vars) {
        for (const std::string* text : {&name, &value}) {
            cell_t* s = file::push_local_name(*text, false);
            cell_t v = *s;
            stack::pop(1);
            block::append_cell(block, &v);
        }
    }
    cell_t* result = stack::push_slot();
    *result = cell::none();
    cell_t* made = make_map(result, block, type::map);
    *arg(0) = *made;
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
