/*
 * Hands library loading to the system's dynamic loader.
 */
#include "runtime/platform/shared-library.h"

#include <dlfcn.h>

namespace shared_library {

// RTLD_NOW: unresolved functions fail here, not at their first call.
void* open(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void close(void* lib) { dlclose(lib); }

void* symbol(void* lib, const char* name) { return dlsym(lib, name); }

}  // namespace shared_library
