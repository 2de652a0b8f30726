/*
 * Looks up the libcurl functions that api_t lists in the shared library and hands them out as one
 * table. The first call of get runs open_library under a once flag; calls made meanwhile wait for
 * it, and later ones reuse its outcome, a failure included. The table is filled in place, and
 * loaded points to it only after open_with has reported success, so callers never receive a
 * half-filled one.
 */
#include "runtime/platform/curl-library.h"
#include "runtime/platform/shared-library.h"


#include <mutex>

namespace curl_library {

namespace {

api_t api;
const api_t* loaded = nullptr;
const char* failure = "the HTTP library (libcurl) could not be opened";

void open_library() {
    bool ok = shared_library::open_with("libcurl.so.4", [](void* lib) {
        return shared_library::entry(lib, "curl_global_init", api.global_init) &&
               shared_library::entry(lib, "curl_easy_init", api.easy_init) &&
               shared_library::entry(lib, "curl_easy_cleanup", api.easy_cleanup) &&
               shared_library::entry(lib, "curl_easy_setopt", api.easy_setopt) &&
               shared_library::entry(lib, "curl_easy_getinfo", api.easy_getinfo) &&
               shared_library::entry(lib, "curl_easy_strerror", api.easy_strerror) &&
               shared_library::entry(lib, "curl_slist_append", api.slist_append) &&
               shared_library::entry(lib, "curl_slist_free_all", api.slist_free_all) &&
               shared_library::entry(lib, "curl_multi_init", api.multi_init) &&
               shared_library::entry(lib, "curl_multi_cleanup", api.multi_cleanup) &&
               shared_library::entry(lib, "curl_multi_add_handle", api.multi_add_handle) &&
               shared_library::entry(lib, "curl_multi_remove_handle", api.multi_remove_handle) &&
               shared_library::entry(lib, "curl_multi_perform", api.multi_perform) &&
               shared_library::entry(lib, "curl_multi_poll", api.multi_poll) &&
               shared_library::entry(lib, "curl_multi_info_read", api.multi_info_read) &&
               shared_library::entry(lib, "curl_multi_strerror", api.multi_strerror);
    });
    if (!ok) return;
    api.global_init(CURL_GLOBAL_DEFAULT);
    // Set last, after global_init has run: get takes a non-null pointer as the sign that the table
    // can be used.
    loaded = &api;
}

}  // namespace

const api_t* get(const char** why) {
    static std::once_flag once;
    std::call_once(once, open_library);
    // A caller that does not want the reason may pass null.
    if (!loaded && why) *why = failure;
    return loaded;
}

}  // namespace curl_library
