// The folders and files Tul keeps for the user (settings, the remote-file cache). Their parent
// may be a folder others can write (a shared home, HOME=/tmp), so each folder is checked to be
// the user's own and writable by nobody else, files are written under a fresh random name and
// renamed into place (never through a name someone else could have planted), and a file is read
// only when it is a regular file of the user's. Nothing here raises: a failure answers false
// and `why` says what was wrong.
#pragma once
#include <string>

namespace private_files {

// Makes the folder (mode 0700, its parent must exist) when missing; then true only when it is a
// folder (not a symbolic link) owned by the user with no group or other write bit, and it is
// left with mode 0700.
bool folder(const std::string& path, std::string& why);
// Writes the bytes to the file in a folder that passes `folder`: a private temporary file in that
// folder (mode 0600) renamed over the name.
bool write(const std::string& path, const void* data, size_t size, std::string& why);
// The whole content of the file, when it is a regular file (not a symbolic link) owned by the
// user; false when missing (why empty) or refused.
bool read(const std::string& path, std::string& out, std::string& why);

}  // namespace private_files
