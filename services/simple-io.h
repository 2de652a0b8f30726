// simple-io: whole-file reading and writing, directories, deleting, renaming and modification
// times: the file! actions reach it through the hooks it installs (runtime/hooks.h).
#pragma once
#include <string>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace simple_io {

// The bytes of a file, or false when it cannot be opened or read. A file that reports no size
// (a pipe, a /proc file) is read once into a growing buffer.
bool read_all(const char* path, int64_t seek, int64_t part, std::string& out);
// A string! made from UTF-8 bytes, CR LF folded to LF; a block of the lines split at LF (one
// CR before each dropped). Both pushed; a byte-order mark that starts the bytes is dropped.
may_allocate cell_t* string_from_bytes(std::string& bytes);  // folds the bytes in place
may_allocate cell_t* split_lines(const std::string& bytes);

may_allocate cell_t* read(cell_t* file, const read_opts_t& opts);
may_allocate cell_t* write(cell_t* file, cell_t* data, const write_opts_t& opts);
cell_t* delete_(cell_t* file);
may_allocate cell_t* query(cell_t* file);
cell_t* rename(cell_t* from, cell_t* to);

// Writes a value's bytes (as write does to a file) to standard output, in order with print.
may_allocate void write_stdout(cell_t* data);

// Adds the file routines (get-current-dir, set-current-dir, create-dir, exists?) to the registry.
void add_routines();
void init();

}  // namespace simple_io
