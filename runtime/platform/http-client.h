// One synchronous HTTP or HTTPS request over libcurl: certificates and host names checked,
// HTTP/1.1, redirects followed (http and https only; from https to https only, and the caller's
// headers go to the first origin alone), 60 s to connect, and 30 s without data end it; so does a
// halt asked for meanwhile. The reply's status, the header lines of the final reply and the body
// bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http_client {

struct request_t {
    std::string method;  // upper case: GET, HEAD, POST or any other
    std::string url;
    // Sent as given. Without any, the client adds none of its own but Host (and the body's
    // Content-Length): no Accept, no Content-Type, no Expect.
    std::vector<std::pair<std::string, std::string>> headers;
    const std::string* body = nullptr;  // null: no body
    // Where the reply's body goes, piece by piece, with the size the reply announced (-1: none);
    // when empty, into reply_t::body.
    std::function<void(std::string_view piece, int64_t expected)> on_body;
};

struct reply_t {
    long status = 0;
    std::string headers;  // the final reply's header lines, status line excluded, CR LF ends
    std::string body;
    std::string error;  // why the request failed
    bool halted = false;  // a halt was asked for (Ctrl-C): the transfer was ended for it
};

// False when no reply came (the error says why); an HTTP error status is a reply. A halt asked
// for meanwhile ends the transfer at once (runtime/platform/interrupt.h): false, with `halted`.
bool perform(const request_t& request, reply_t& reply);

// The room to reserve for a body of which `need` bytes are to be held, when the reply announced
// `expected` bytes (-1: none) and `capacity` are reserved: 0 when no reservation is due. An
// announcement is trusted only as far as the data bears it out (sixteen times what arrived, at
// least 8 MB), so a short reply announcing gigabytes reserves little, and an honest large one
// grows its buffer two or three times.
uint64_t body_capacity(uint64_t capacity, uint64_t need, int64_t expected);

// The URL with the password of its user information shown as "***", for messages.
std::string hide_password(const std::string& url);

}  // namespace http_client
