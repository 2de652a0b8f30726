// HTTP requests over libcurl.
#include "runtime/platform/http-client.h"
#include "runtime/platform/prefault.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>

namespace http_client {

namespace {

// The most a series holds: a longer body ends the transfer rather than being cut.
constexpr uint64_t max_body = 0x7FFFFFFF;

struct transfer_t {
    CURL* h = nullptr;
    const request_t* request = nullptr;
    reply_t* reply = nullptr;
    uint64_t received = 0;
    bool too_large = false;
    std::exception_ptr failure;  // thrown by the caller's sink: rethrown once curl has returned
    platform::prefault_t prefault;  // of reply->body, which outlives the transfer
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<transfer_t*>(user);
    size_t n = size * count;
    t->received += n;
    if (t->received > max_body) {
        t->too_large = true;
        return 0;  // ends the transfer
    }
    curl_off_t expected = -1;
    curl_easy_getinfo(t->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    // No exception may cross libcurl's C frames.
    try {
        if (t->request->on_body) {
            t->request->on_body(std::string_view(data, n), expected);
        } else {
            std::string& body = t->reply->body;
            if (body.empty() && expected > 0 && static_cast<uint64_t>(expected) <= max_body) {
                body.reserve(static_cast<size_t>(expected));
                t->prefault.start(body.data(), body.capacity());
            }
            body.append(data, n);
        }
    } catch (...) {
        t->failure = std::current_exception();
        return 0;
    }
    return n;
}

// Every reply's headers arrive here (redirects and interim 1xx replies too): a status line
// starts a reply afresh, so what remains is the final one's.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<reply_t*>(user);
    size_t n = size * count;
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) reply->headers.clear();
    else reply->headers.append(data, n);
    return n;
}

struct easy_t {
    CURL* h = curl_easy_init();
    curl_slist* list = nullptr;
    ~easy_t() {
        curl_slist_free_all(list);
        if (h) curl_easy_cleanup(h);
    }
};

}  // namespace

bool perform(const request_t& request, reply_t& reply) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    easy_t e;
    if (!e.h) {
        reply.error = "out of memory";
        return false;
    }
    CURL* h = e.h;
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    transfer_t transfer;
    transfer.h = h;
    transfer.request = &request;
    transfer.reply = &reply;
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply);
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

    const std::string& m = request.method;
    if (m == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (m != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
        if (request.body || m == "POST") {
            static const std::string empty;
            const std::string& body = request.body ? *request.body : empty;
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        }
    }
    // The caller's headers only: an empty "Name:" removes one curl would add by itself.
    bool has_type = false, has_accept = false, has_expect = false;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + (value.empty() ? ";" : ": " + value);
        e.list = curl_slist_append(e.list, line.c_str());
        has_type |= strcasecmp(name.c_str(), "Content-Type") == 0;
        has_accept |= strcasecmp(name.c_str(), "Accept") == 0;
        has_expect |= strcasecmp(name.c_str(), "Expect") == 0;
    }
    if (!has_type) e.list = curl_slist_append(e.list, "Content-Type:");
    if (!has_accept) e.list = curl_slist_append(e.list, "Accept:");
    if (!has_expect) e.list = curl_slist_append(e.list, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.list);

    CURLcode rc = curl_easy_perform(h);
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (transfer.too_large) {
        reply.error = "the reply is larger than a series holds";
        return false;
    }
    if (rc != CURLE_OK) {
        reply.error = error[0] ? error : curl_easy_strerror(rc);
        return false;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    return true;
}

}  // namespace http_client
