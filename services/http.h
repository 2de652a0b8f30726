// HTTP requests for read and write of http and https URLs (over runtime/platform/http-client),
// and the reply as a value: its body as a string!, binary! or block of lines, or with info a
// block [status headers body] whose headers are a map!.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace http {

struct request_t {
    uint32_t method;               // a symbol: get and head send no body
    const cell_t* url;
    const cell_t* headers = nullptr;  // a block of name/value pairs; null: the three defaults
    const cell_t* data = nullptr;     // string! or binary!; null: none
    bool binary = false, lines = false, info = false;
};

// Pushes the reply's value. No reply raises access no-connect with the URL and the reason.
may_allocate cell_t* request(const request_t& r);
// The header lines as a map! (pushed): one entry per name, a block of strings for a repeated one.
may_allocate cell_t* headers_map(const std::string& text);

void init();  // installs url! read and write

}  // namespace http
