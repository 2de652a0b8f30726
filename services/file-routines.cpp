// The library's file routines: get-current-dir, set-current-dir, create-dir and exists?.
#include <string>

#include "datatypes/none.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "evaluator/routines.h"
#include "runtime/error.h"
#include "runtime/platform/files.h"
#include "runtime/platform/platform.h"
#include "services/simple-io.h"

namespace simple_io {

namespace {

void get_current_dir(cell_t* args) {
    cell_t* dir = string::push_utf8(platform::get_current_dir());
    cell::set_type(dir, type::file);
    args[0] = *dir;
}

void set_current_dir(cell_t* args) {
    std::string path = file::to_local_path(args, false);
    if (path.empty() || !platform::set_current_dir(path)) fire(err::access_cannot_open, args);
}

void create_dir(cell_t* args) {
    std::string path = file::to_local_path(args, false);
    if (path.empty() || !files::make_dir(path.c_str())) fire(err::access_no_create, args);
}

void exists_q(cell_t* args) {
    std::string path = file::to_local_path(args, false);
    logic::make_at(args, !path.empty() && files::exists_q(path.c_str()));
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
}

}  // namespace simple_io
