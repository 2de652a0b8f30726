// What the run time and the core datatypes need of the services: files, HTTP, the command line,
// compression method words and the process runner. Parts not built yet stop loudly.
#pragma once
#include "runtime/cell.h"

namespace simple_io {
// A directory listing, or the file's content as binary! (binary), a block of lines (lines) or a
// string!; access cannot-open when the file cannot be opened.
may_allocate cell_t* read(cell_t* file, cell_t* part, cell_t* seek, bool binary, bool lines);
may_allocate void write(cell_t* file, cell_t* data, cell_t* part, cell_t* seek, bool binary,
                        bool append, bool lines);
bool delete_(cell_t* file);
bool rename(cell_t* file, cell_t* new_name);
may_allocate cell_t* query_modified(cell_t* file);  // date! of the last write, or none
}  // namespace simple_io

namespace http {
// One synchronous request; the reply body, or with info a block of status, headers and body;
// none when no connection could be made.
may_allocate cell_t* request(int method_symbol, cell_t* url, cell_t* headers, cell_t* data,
                             bool binary, bool lines, bool info);
}  // namespace http

namespace os {
may_allocate cell_t* command_line(cell_t* result);  // the process command line as a string!
}  // namespace os
