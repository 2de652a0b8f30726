// The header lines of an HTTP reply, parsed line by line: the name runs to the first colon,
// the value is the rest with its blanks trimmed. Repeated names (compared without case) keep
// every value in order. A line without a colon, or whose name is not a token, is skipped.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace http_headers {

struct header_t {
    std::string name;  // as first spelled
    std::vector<std::string> values;
};

std::vector<header_t> parse(std::string_view text);

// A token: one or more of the letters, digits and !#$%&'*+-.^_`|~ (what a header name is).
bool token_q(std::string_view s);

}  // namespace http_headers
