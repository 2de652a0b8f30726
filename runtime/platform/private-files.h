// The folders and files Tul keeps for the user (settings, the remote-file cache). Their parent
// may be a folder others can write (a shared home), and any of them may be swapped for a
// symbolic link while Tul runs, so nothing below the root is ever resolved by path: every use
// opens the root (only its owner is checked), then each folder one step at a time relative to
// the last one checked, without following a link, and checks each by its descriptor (the user's
// own, no group or other write bit). Files are then read, made and renamed relative to the last
// folder's descriptor. Nothing here raises: a failure answers false, `why` says what was wrong
// and `where` names the folder or file that failed.
#pragma once
#include <string>

namespace private_files {

// A place below a root: `path` is relative ("a/b/" for a folder, "a/b/f" for a file); each of
// its names is a plain name (not empty, "." or "..").
struct place_t {
    std::string root;
    std::string path;
};

// Walks to the folder `path` names (missing folders made, mode 0700; every folder left 0700).
bool folder(const place_t& at, std::string& where, std::string& why);
// Writes the bytes to the file `path` names, its folders walked as `folder` does: a fresh file
// (mode 0600, made with O_EXCL under a random name) renamed over the name, so a link or file
// planted at the name is replaced, never written through.
bool write(const place_t& at, const void* data, size_t size, std::string& where, std::string& why);
// The whole content of the file, when it is a regular file with one link, owned by the user, in
// folders that pass the checks; missing folders are not made. False when missing (why empty)
// or refused.
bool read(const place_t& at, std::string& out, std::string& where, std::string& why);
// True exactly when `read` would give the file's content.
bool readable(const place_t& at);
// Renames the file, when `read` would take it, to a free name beside it (its name and ".bad",
// then ".bad-2" ... ".bad-99"), never over another file; `kept` is the new name.
bool set_aside(const place_t& at, std::string& kept, std::string& where, std::string& why);

}  // namespace private_files
