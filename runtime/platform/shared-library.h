// Libraries opened on first use rather than linked (docs/platform.md says why).
#pragma once

namespace shared_library {

void* open(const char* name);  // nullptr when it cannot be opened
void close(void* lib);
void* symbol(void* lib, const char* name);

// Sets slot to the library's entry `name`; false when the library has none.
template <typename F>
bool entry(void* lib, const char* name, F& slot) {
    void* p = symbol(lib, name);
    slot = reinterpret_cast<F>(p);
    return p != nullptr;
}

// Opens the library and fills in its entries (fill answers false when one is missing): true
// when every entry was found; otherwise the library is closed again.
template <typename Fill>
bool open_with(const char* name, Fill fill) {
    void* lib = open(name);
    if (!lib) return false;
    if (fill(lib)) return true;
    close(lib);
    return false;
}

}  // namespace shared_library
