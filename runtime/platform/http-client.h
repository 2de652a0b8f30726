// One synchronous HTTP or HTTPS request over libcurl: certificates and host names checked,
// HTTP/1.1, redirects followed (http and https only), 60 s to connect, and 30 s without data
// end it. The reply's status, the header lines of the final reply and the body bytes.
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
};

// False when no reply came (the error says why); an HTTP error status is a reply.
bool perform(const request_t& request, reply_t& reply);

}  // namespace http_client
