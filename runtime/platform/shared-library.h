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

}  // namespace shared_library
