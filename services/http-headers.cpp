// Parsing reply header lines.
#include "services/http-headers.h"

#include <unordered_map>

namespace http_headers {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

bool token_q(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::vector<header_t> parse(std::string_view text) {
    std::vector<header_t> out;
    std::unordered_map<std::string, size_t> index;  // lower-cased name -> its entry
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // A name that is no token (blanks around it included) is no header: its line is
        // skipped, as a line without a colon is.
        std::string_view name = line.substr(0, colon);
        if (!token_q(name)) continue;
        std::string_view value = trim(line.substr(colon + 1));
        auto [at, added] = index.emplace(lower(name), out.size());
        if (added) out.push_back({std::string(name), {}});
        out[at->second].values.emplace_back(value);
    }
    return out;
}

}  // namespace http_headers
