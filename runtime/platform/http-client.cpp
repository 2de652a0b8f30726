// HTTP requests over libcurl. Redirects are followed here rather than by curl, which would
// follow https to http and send the caller's headers to whatever origin a reply names.
#include "runtime/platform/http-client.h"
#include "runtime/platform/curl-library.h"
#include "runtime/platform/interrupt.h"
#include "runtime/platform/prefault.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

namespace http_client {

namespace {

const curl_library::api_t* curl = nullptr;  // set by the first perform

// The most a series holds: a longer body ends the transfer rather than being cut.
constexpr uint64_t max_body = 0x7FFFFFFF;
constexpr int max_redirects = 20;

bool redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct transfer_t {
    CURL* h = nullptr;
    const request_t* request = nullptr;
    reply_t* reply = nullptr;
    uint64_t received = 0;
    bool too_large = false;
    long status = 0;        // of the reply whose headers came last
    bool location = false;  // that reply names another place: its body is not the caller's
    std::exception_ptr failure;  // thrown by the caller's sink: rethrown once curl has returned
    std::optional<platform::prefault_t> prefault;  // of reply->body, which outlives the transfer
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<transfer_t*>(user);
    size_t n = size * count;
    if (redirect_status(t->status) && t->location) return n;
    t->received += n;
    if (t->received > max_body) {
        t->too_large = true;
        return 0;  // ends the transfer
    }
    curl_off_t expected = -1;
    curl->easy_getinfo(t->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    // No exception may cross libcurl's C frames.
    try {
        if (t->request->on_body) {
            t->request->on_body(std::string_view(data, n), expected);
        } else {
            std::string& body = t->reply->body;
            if (uint64_t room = body_capacity(body.capacity(), body.size() + n, expected)) {
                t->prefault.reset();  // done before the old buffer goes
                body.reserve(static_cast<size_t>(room));
                t->prefault.emplace();
                t->prefault->start(body.data(), body.capacity());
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
    auto* t = static_cast<transfer_t*>(user);
    size_t n = size * count;
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        t->reply->headers.clear();
        const char* space = static_cast<const char*>(std::memchr(data, ' ', n));
        t->status = space ? std::strtol(space + 1, nullptr, 10) : 0;
        t->location = false;
    } else {
        t->reply->headers.append(data, n);
        if (n > 9 && strncasecmp(data, "Location:", 9) == 0) t->location = true;
    }
    return n;
}

struct easy_t {
    CURL* h = curl->easy_init();
    curl_slist* list = nullptr;
    ~easy_t() {
        curl->slist_free_all(list);
        if (h) curl->easy_cleanup(h);
    }
};

// The transfer of one easy handle, driven until it ends or a halt is asked for (the halt's
// descriptor is polled beside the transfer's sockets, so it is seen at once, whatever the
// server does). The handle leaves the multi handle on every way out.
struct multi_t {
    CURLM* m = curl->multi_init();
    CURL* added = nullptr;
    ~multi_t() {
        if (added) curl->multi_remove_handle(m, added);
        if (m) curl->multi_cleanup(m);
    }
};

enum class driven { done, halted, failed };

driven drive(CURL* h, CURLcode& rc, std::string& why) {
    multi_t multi;
    if (!multi.m || curl->multi_add_handle(multi.m, h) != CURLM_OK) {
        why = "out of memory";
        return driven::failed;
    }
    multi.added = h;
    for (;;) {
        int running = 0;
        CURLMcode mc;
        {
            // The resolver's thread, started in there, never takes Ctrl-C.
            platform::interrupt_blocked_t started_without;
            mc = curl->multi_perform(multi.m, &running);
        }
        if (mc != CURLM_OK) {
            why = curl->multi_strerror(mc);
            return driven::failed;
        }
        if (!running) break;
        curl_waitfd halt{platform::interrupt_fd(), CURL_WAIT_POLLIN, 0};
        mc = curl->multi_poll(multi.m, &halt, halt.fd >= 0 ? 1 : 0, 1000, nullptr);
        if (mc != CURLM_OK) {
            why = curl->multi_strerror(mc);
            return driven::failed;
        }
        if (halt.revents) return driven::halted;
    }
    rc = CURLE_OK;
    int left = 0;
    while (CURLMsg* msg = curl->multi_info_read(multi.m, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) rc = msg->data.result;
    return driven::done;
}

struct url_parts_t {
    std::string scheme;     // lower case
    std::string userinfo;   // before the "@", without it
    std::string authority;  // host and port, lower case
    size_t host_at = 0;     // where the authority starts in the URL
};

url_parts_t parts_of(const std::string& url) {
    url_parts_t p;
    size_t colon = url.find("://");
    if (colon == std::string::npos) return p;
    for (size_t i = 0; i < colon; i++) p.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= start) {
        p.userinfo = url.substr(start, at - start);
        start = at + 1;
    }
    p.host_at = start;
    for (size_t i = start; i < end; i++) p.authority += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    return p;
}

// Scheme, host and port: the default port written or not is one origin.
std::string origin_of(const url_parts_t& p) {
    std::string a = p.authority;
    const char* port = p.scheme == "https" ? ":443" : p.scheme == "http" ? ":80" : nullptr;
    if (port && a.size() > std::strlen(port) && a.compare(a.size() - std::strlen(port), std::string::npos, port) == 0)
        a.resize(a.size() - std::strlen(port));
    return p.scheme + "://" + a;
}

// One request of the chain; false when no reply came.
bool perform_one(const request_t& request, const std::string& url, const std::string& method,
                 const std::string* body, bool caller_headers, reply_t& reply, std::string& next) {
    easy_t e;
    if (!e.h) {
        reply.error = "out of memory";
        return false;
    }
    CURL* h = e.h;
    curl->easy_setopt(h, CURLOPT_URL, url.c_str());
    curl->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The certificates to trust, as the user's environment names them (a private authority);
    // the system's own otherwise. Checking stays on either way.
    if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle)
        curl->easy_setopt(h, CURLOPT_CAINFO, bundle);
    curl->easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
    curl->easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
    curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A halt while the host name is looked up leaves the resolver's thread to end on its own
    // (it frees what it holds then), rather than waiting for the lookup to give up.
    curl->easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    transfer_t transfer;
    transfer.h = h;
    transfer.request = &request;
    transfer.reply = &reply;
    curl->easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl->easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl->easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl->easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    char error[CURL_ERROR_SIZE] = {0};
    curl->easy_setopt(h, CURLOPT_ERRORBUFFER, error);

    if (method == "GET") {
        curl->easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl->easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST") curl->easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (body || method == "POST") {
            static const std::string empty;
            const std::string& b = body ? *body : empty;
            curl->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
            curl->easy_setopt(h, CURLOPT_POSTFIELDS, b.data());
        }
    }
    // The caller's headers only: an empty "Name:" removes one curl would add by itself.
    bool has_type = false, has_accept = false, has_expect = false;
    if (caller_headers) {
        for (const auto& [name, value] : request.headers) {
            std::string line = name + (value.empty() ? ";" : ": " + value);
            e.list = curl->slist_append(e.list, line.c_str());
            has_type |= strcasecmp(name.c_str(), "Content-Type") == 0;
            has_accept |= strcasecmp(name.c_str(), "Accept") == 0;
            has_expect |= strcasecmp(name.c_str(), "Expect") == 0;
        }
    }
    if (!has_type) e.list = curl->slist_append(e.list, "Content-Type:");
    if (!has_accept) e.list = curl->slist_append(e.list, "Accept:");
    if (!has_expect) e.list = curl->slist_append(e.list, "Expect:");
    curl->easy_setopt(h, CURLOPT_HTTPHEADER, e.list);

    CURLcode rc = CURLE_OK;
    std::string why;
    switch (drive(h, rc, why)) {
        case driven::done: break;
        case driven::halted:
            reply.halted = true;
            reply.error = "halted";
            return false;
        case driven::failed:
            reply.error = why;
            return false;
    }
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (transfer.too_large) {
        reply.error = "the reply is larger than a series holds";
        return false;
    }
    if (rc != CURLE_OK) {
        reply.error = error[0] ? error : curl->easy_strerror(rc);
        return false;
    }
    curl->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    next.clear();
    char* location = nullptr;
    if (redirect_status(reply.status) && transfer.location &&
        curl->easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        next = location;
    return true;
}

}  // namespace

uint64_t body_capacity(uint64_t capacity, uint64_t need, int64_t expected) {
    if (need <= capacity || expected <= 0 || static_cast<uint64_t>(expected) < need ||
        static_cast<uint64_t>(expected) > max_body)
        return 0;
    uint64_t room = std::max<uint64_t>(need * 16, uint64_t{8} << 20);
    return std::min<uint64_t>(room, static_cast<uint64_t>(expected));
}

std::string hide_password(const std::string& url) {
    url_parts_t p = parts_of(url);
    size_t colon = p.userinfo.find(':');
    if (colon == std::string::npos) return url;
    size_t user_at = p.host_at - 1 - p.userinfo.size();
    return url.substr(0, user_at + colon + 1) + "***" + url.substr(p.host_at - 1);
}

bool perform(const request_t& request, reply_t& reply) {
    const char* why = nullptr;
    curl = curl_library::get(&why);
    if (!curl) {
        reply.error = why;
        return false;
    }
    const url_parts_t first = parts_of(request.url);
    const std::string origin = origin_of(first);
    std::string url = request.url, method = request.method, next;
    const std::string* body = request.body;
    for (int hops = 0;; hops++) {
        url_parts_t here = parts_of(url);
        // The user information of the first URL still goes to its own origin (not to another).
        if (hops > 0 && here.userinfo.empty() && !first.userinfo.empty() && origin_of(here) == origin)
            url.insert(here.host_at, first.userinfo + "@");
        if (!perform_one(request, url, method, body, origin_of(here) == origin, reply, next)) return false;
        if (next.empty()) return true;
        if (hops == max_redirects) {
            reply.error = "more than 20 redirects";
            return false;
        }
        url_parts_t to = parts_of(next);
        if (to.scheme != "http" && to.scheme != "https") {
            reply.error = "a redirect to another protocol: " + hide_password(next);
            return false;
        }
        if (first.scheme == "https" && to.scheme != "https") {
            reply.error = "a redirect from https to http: " + hide_password(next);
            return false;
        }
        // As browsers do: 303 turns any request into GET, 301 and 302 turn POST into GET; 307
        // and 308 repeat the request as it was.
        if ((reply.status == 303 && method != "HEAD") || (reply.status <= 302 && method == "POST")) {
            method = "GET";
            body = nullptr;
        }
        url = next;
        reply.body.clear();
    }
}

}  // namespace http_client
