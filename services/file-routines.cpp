// The library's file routines: get-current-dir, set-current-dir, create-dir and exists?.
// set-current-dir keeps system/options/path naming the current directory. The private-file
// routines serve the folders and files Tul keeps for the user (settings, remote-file cache).
#include <string>

#include "datatypes/binary.h"

#include "datatypes/context.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/url.h"
#include "evaluator/routines.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/ownership.h"
#include "runtime/platform/file-system.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/private-files.h"
#include "runtime/stack.h"
#include "services/simple-io.h"

namespace simple_io {

namespace {

void get_current_dir(cell_t* args) {
    cell_t* dir = file::push_local_name(platform::get_current_dir(), true);
    args[0] = *dir;
}

// The field of an object (or of the global context) named so, or nullptr.
cell_t* field_of(alloc::node_t ctx, const char* name) {
    int32_t sym = static_cast<int32_t>(symbol::make(name));
    int32_t i = context::find_word(context::cell_of(ctx), sym, true);
    return i < 0 ? nullptr : context::value_at(ctx, i);
}

// system/options/path names the process's current directory whichever way it changed: it
// gets a new file! of it, owned by the options object (so changing it in place moves the
// process), set without calling the watchers.
void sync_options_path() {
    cell_t* dir = file::push_local_name(platform::get_current_dir(), true);  // may collect
    cell_t* sys = field_of(context::global, "system");
    cell_t* options =
        sys && cell::is(sys, type::object) ? field_of(object::context_of(sys), "options") : nullptr;
    if (options && cell::is(options, type::object)) {
        collector::held_cell owner(*options);
        cell_t* slot = field_of(object::context_of(&owner.value), "path");
        if (slot) {
            // The value replaced no longer speaks for path (a value a script assigned was never
            // bound here, and may belong to another owner).
            cell_t old = *slot;
            const cell_t* was =
                cell::is(&old, type::file) ? ownership::owner_of(series::node_of(&old)) : nullptr;
            if (was && cell::is(was, type::object) &&
                object::context_of(was) == object::context_of(&owner.value))
                ownership::unbind(&old);
            *slot = *dir;
            cell_t word = cell::word(symbol::make("path"));
            ownership::bind_owner(dir, &owner.value, &word);
        }
    }
    stack::pop(1);
}

void set_current_dir(cell_t* args) {
    std::string path = file::to_local_path(args, false);
    bool ok = !path.empty() && platform::set_current_dir(path);
    cell_t file = *args;
    collector::held_cell held(file);
    sync_options_path();
    if (!ok) fire(err::access_cannot_open, &held.value);
}

void create_dir(cell_t* args) {
    std::string path = file::to_local_path(args, false);
    if (path.empty() || !files::make_dir(path.c_str())) fire(err::access_no_create, args);
}

void exists_q(cell_t* args) {
    std::string path = file::to_local_path(args, false);
    logic::make_at(args, !path.empty() && files::exists_q(path.c_str()));
}

// A private folder or file refused: access cannot-open with the name and the reason.
[[noreturn]] void refuse(const std::string& where, const std::string& why) {
    cell_t* text = string::push_utf8(where + " (" + why + ")");
    fire(err::access_cannot_open, text);
}

// The place of a private folder or file: `base` is the folder Tul keeps (system/options/cache),
// walked into from its parent as the folders below it are; `path` is relative to it.
private_files::place_t place_of(cell_t* base, cell_t* path) {
    std::string b = file::to_local_path(base, false);
    std::string rel = file::to_local_path(path, false);
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    size_t slash = b.find_last_of('/');
    size_t name = slash == std::string::npos ? 0 : slash + 1;
    private_files::place_t at{name == 0 ? std::string(".") : b.substr(0, name), b.substr(name)};
    at.path = at.path.empty() ? rel : at.path + "/" + rel;
    return at;
}

void private_dir(cell_t* args) {
    std::string where, why;
    if (!private_files::folder(place_of(&args[0], &args[1]), where, why)) refuse(where, why);
    args[0] = cell::unset();
}

void private_write(cell_t* args) {
    std::string where, why;
    if (!private_files::write(place_of(&args[0], &args[1]), binary::rs_head(&args[2]),
                              static_cast<size_t>(binary::rs_length_q(&args[2])), where, why))
        refuse(where, why);
    args[0] = cell::unset();
}

// A file that is missing, or that the user does not own alone, reads as none: what someone else
// planted is never taken.
void private_read(cell_t* args) {
    std::string bytes, where, why;
    if (!private_files::read(place_of(&args[0], &args[1]), bytes, where, why)) {
        none::make_at(args);
    } else if (logic::false_q(&args[2])) {
        args[0] = *binary::load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else {
        args[0] = *string_from_bytes(bytes);
    }
}

// The file renamed beside itself (see private_files::set_aside): its new name, a file! of the
// name alone. Raises cannot-open when it cannot be kept so.
void private_set_aside(cell_t* args) {
    std::string kept, where, why;
    if (!private_files::set_aside(place_of(&args[0], &args[1]), kept, where, why)) refuse(where, why);
    args[0] = *file::push_local_name(kept, true);
}

void private_exists_q(cell_t* args) {
    logic::make_at(args, private_files::readable(place_of(&args[0], &args[1])));
}

}  // namespace

void add_routines() {
    routines::add({"get-current-dir", R"("Returns the platform's current directory for the process")",
                   get_current_dir, type::file});
    routines::add({"set-current-dir", R"("Sets the platform's current process directory" path [file!])",
                   set_current_dir});
    routines::add({"create-dir", R"("Create the given directory" path [file!])", create_dir});
    routines::add({"exists?", R"("Returns TRUE if the file exists" path [file!] return: [logic!])",
                   exists_q, type::logic});
    routines::add({"_private-dir", R"("Internal Use Only" base [file!] path [file!])", private_dir});
    routines::add({"_private-write",
                   R"("Internal Use Only" base [file!] path [file!] data [binary!])", private_write});
    routines::add({"_private-read", R"("Internal Use Only" base [file!] path [file!] text [logic!])",
                   private_read});
    routines::add({"_private-set-aside", R"("Internal Use Only" base [file!] path [file!])",
                   private_set_aside, type::file});
    routines::add({"_private-exists?", R"("Internal Use Only" base [file!] path [file!])",
                   private_exists_q, type::logic});
}

}  // namespace simple_io
