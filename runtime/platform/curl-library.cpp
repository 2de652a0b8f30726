#include "runtime/platform/curl-library.h"

#include <dlfcn.h>

#include <mutex>

namespace curl_library {

namespace {

api_t api;
const api_t* loaded = nullptr;
const char* failure = "the HTTP library (libcurl) could not be opened";

template <typename F>
bool entry(void* lib, const char* name, F& slot) {
    void* p = dlsym(lib, name);
    slot = reinterpret_cast<F>(p);
    return p != nullptr;
}

void open_library() {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    bool ok = entry(lib, "curl_global_init", api.global_init) &&
              entry(lib, "curl_easy_init", api.easy_init) &&
              entry(lib, "curl_easy_cleanup", api.easy_cleanup) &&
              entry(lib, "curl_easy_setopt", api.easy_setopt) &&
              entry(lib, "curl_easy_perform", api.easy_perform) &&
              entry(lib, "curl_easy_getinfo", api.easy_getinfo) &&
              entry(lib, "curl_easy_strerror", api.easy_strerror) &&
              entry(lib, "curl_slist_append", api.slist_append) &&
              entry(lib, "curl_slist_free_all", api.slist_free_all);
    if (!ok) {
        dlclose(lib);
        return;
    }
    api.global_init(CURL_GLOBAL_DEFAULT);
    loaded = &api;
}

}  // namespace

const api_t* get(const char** why) {
    static std::once_flag once;
    std::call_once(once, open_library);
    if (!loaded && why) *why = failure;
    return loaded;
}

}  // namespace curl_library
