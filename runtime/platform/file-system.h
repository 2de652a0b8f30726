// Files and directories over POSIX: the primitives every file operation goes through. Paths are
// UTF-8 POSIX paths. Nothing here raises: a failure is -1 or false, and the callers turn it into
// the language's error. Every descriptor is opened close-on-exec.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace files {

// Open mode bits: read wins over everything else; write alone creates or truncates; write with
// append or seek keeps the file (creating it when missing).
constexpr int mode_read = 1, mode_write = 2, mode_append = 4, mode_seek = 8;

int open_file(const char* path, int mode);         // a descriptor, or -1
int64_t file_size(int fd);                         // bytes; -1 on failure; 0 for pipes and /proc
// The size of the file at path as file_size gives it, or -1 when it cannot be opened for reading
// or is a directory. Never waits: a pipe without a writer answers 0.
int64_t size_of(const char* path);
int64_t seek_file(int fd, int64_t offset);         // from the start; the new position or -1
int64_t seek_end(int fd);                          // the new position or -1
// Bytes read (0 at the end), -1 on failure; read_halted when a halt was asked for while a pipe
// or a terminal had nothing to give (runtime/platform/interrupt.h).
int64_t read_data(int fd, void* buffer, int64_t count);
constexpr int64_t read_halted = -2;
int64_t write_bytes(int fd, const void* buffer, int64_t count);  // all of them, or -1
bool close_file(int fd);

bool exists_q(const char* path);     // files and directories alike
bool dir_q(const char* path);        // an existing directory
bool make_dir(const char* path);     // the parent must exist
bool remove_file(const char* path);
bool remove_dir(const char* path);   // only an empty one
bool rename_file(const char* from, const char* to);
// The last modification time in seconds and nanoseconds since 1970 (UTC); false when missing.
bool modified(const char* path, int64_t& seconds, int32_t& nanoseconds);
// The names in a directory (without . and ..), folders ending in "/"; false when it cannot be
// listed.
bool list_dir(const char* path, std::vector<std::string>& names);

}  // namespace files
