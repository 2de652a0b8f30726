// The services not built yet: each stops loudly rather than pretend to succeed.
#include "runtime/throw.h"
#include "services/services.h"

namespace simple_io {
cell_t* read(cell_t*, cell_t*, cell_t*, bool, bool) { rt::not_built("reading files"); }
void write(cell_t*, cell_t*, cell_t*, cell_t*, bool, bool, bool) { rt::not_built("writing files"); }
bool delete_(cell_t*) { rt::not_built("deleting files"); }
bool rename(cell_t*, cell_t*) { rt::not_built("renaming files"); }
cell_t* query_modified(cell_t*) { rt::not_built("file dates"); }
}  // namespace simple_io

namespace http {
cell_t* request(int, cell_t*, cell_t*, cell_t*, bool, bool, bool) { rt::not_built("HTTP requests"); }
}  // namespace http

namespace os {
cell_t* command_line(cell_t*) { rt::not_built("the command line as a string"); }
}  // namespace os
