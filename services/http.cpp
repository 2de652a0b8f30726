// HTTP requests: the Tul values of a request and of its reply.
#include "services/http.h"

#include <optional>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/error-text.h"
#include "datatypes/map.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/url.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/platform/http-client.h"
#include "runtime/platform/prefault.h"
#include "runtime/stack.h"
#include "services/http-headers.h"
#include "services/simple-io.h"

namespace http {

namespace {

// The URL as the wire wants it: url! text is held decoded, so it is encoded again.
std::string wire_url(const cell_t* url) {
    std::string text = string::to_utf8(url);
    std::string out;
    out.reserve(text.size());
    for (unsigned char b : text) {
        uint8_t tmp[3];
        int k = url::encode_byte(url::encode_url, b, tmp);
        out.append(reinterpret_cast<const char*>(tmp), static_cast<size_t>(k));
    }
    return out;
}

// The text of a header name or value: a word's spelling, a string as it is, else the form.
std::string header_text(const cell_t* v) {
    uint32_t t = cell::type_of(v);
    if (t == type::word || t == type::set_word || t == type::lit_word || t == type::get_word)
        return symbol::utf8_of(static_cast<uint32_t>(word::symbol_of(v)));
    if (t == type::string) return string::to_utf8(v);
    cell_t copy = *v;
    cell_t* held = stack::push(&copy);
    cell_t* out = stack::push_slot();
    string::make_at(out, 32, 1);
    actions::form_value(held, out, nullptr, 0x7FFFFFFF);
    std::string text = string::to_utf8(out);
    stack::pop(2);
    return text;
}

// A header value holding a control character is refused, a tab aside: a line break would end
// the header and start another of the caller's choosing, and a NUL would cut it where the
// request is written. C1 controls (U+0080-U+009F) go as well.
void check_header_value(const std::string& text, const cell_t* value) {
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if ((c < 0x20 && c != '\t') || c == 0x7F || c1) fire(err::script_invalid_arg, value);
    }
}

std::string method_text(uint32_t method) {
    std::string m = symbol::utf8_of(symbol::resolve(method));
    for (char& c : m) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return m;
}

cell_t* body_value(std::string& body, bool binary, bool lines) {
    if (binary) return binary::load(body.data(), static_cast<uint32_t>(body.size()));
    if (lines) return simple_io::split_lines(body);
    return simple_io::string_from_bytes(body);
}

cell_t* read(cell_t* url, const read_opts_t& opts) {
    if (opts.part || opts.seek || opts.as) fire(err::internal_not_done);
    return request({.method = symbol::intern("get"), .url = url, .binary = opts.binary,
                    .lines = opts.lines, .info = opts.info});
}

cell_t* write(cell_t* url, cell_t* data, const write_opts_t& opts) {
    if (opts.seek || opts.allow || opts.as) fire(err::internal_not_done);
    request_t r{.method = symbol::intern("post"), .url = url, .binary = opts.binary,
                .lines = opts.lines, .info = opts.info};
    cell_t method, headers, body;
    if (cell::is(data, type::block)) {
        int32_t n = block::length(data);
        if (n == 0) {
            r.method = symbol::intern("get");
            r.data = data;
        } else {
            method = *block::ts_abs_at(data, series::index_of(data));
            if (!cell::is(&method, type::word)) fire(err::script_invalid_arg, &method);
            r.method = static_cast<uint32_t>(word::symbol_of(&method));
            if (n > 1) {
                headers = *block::ts_abs_at(data, series::index_of(data) + 1);
                if (!cell::is(&headers, type::block)) fire(err::script_invalid_arg, &headers);
                r.headers = &headers;
            }
            if (n > 2) {
                body = *block::ts_abs_at(data, series::index_of(data) + 2);
                r.data = &body;
            }
        }
    } else {
        r.data = data;
    }
    if (r.data) {
        uint32_t t = cell::type_of(r.data);
        if (t != type::block && t != type::string && t != type::binary) fire(err::script_invalid_arg, r.data);
    }
    return request(r);
}

}  // namespace

cell_t* headers_map(const std::string& text) {
    std::vector<http_headers::header_t> parsed = http_headers::parse(text);
    cell_t* pairs = block::push_only(static_cast<int32_t>(parsed.size() * 2));
    for (const http_headers::header_t& h : parsed) {
        cell_t* key = word::push_symbol(static_cast<int32_t>(symbol::make_from_utf8(
            reinterpret_cast<const uint8_t*>(h.name.data()), static_cast<uint32_t>(h.name.size()))));
        cell::set_type(key, type::set_word);
        cell_t k = *key;
        stack::pop(1);
        block::append_cell(pairs, &k);
        cell_t* value;
        if (h.values.size() == 1) {
            value = string::push_utf8(h.values[0]);
        } else {
            value = block::push_only(static_cast<int32_t>(h.values.size()));
            for (const std::string& v : h.values) {
                cell_t s = *string::push_utf8(v);
                stack::pop(1);
                block::append_cell(value, &s);
            }
        }
        cell_t v = *value;
        stack::pop(1);
        block::append_cell(pairs, &v);
    }
    cell_t* m = stack::push_slot();
    map::make_at(m, pairs, 0);
    *pairs = *m;
    stack::pop(1);
    return pairs;
}

cell_t* request(const request_t& r) {
    http_client::request_t req;
    req.method = method_text(r.method);
    req.url = wire_url(r.url);
    if (r.headers) {
        cell_t blk = *r.headers;
        cell_t* held = stack::push(&blk);
        int32_t n = block::length(held);
        for (int32_t i = 0; i + 1 < n; i += 2) {
            cell_t name = *block::ts_abs_at(held, series::index_of(held) + static_cast<uint32_t>(i));
            cell_t value = *block::ts_abs_at(held, series::index_of(held) + static_cast<uint32_t>(i) + 1);
            std::string name_text = header_text(&name);
            std::string value_text = header_text(&value);
            // A name is a token: no blank, colon or control character in it.
            if (!http_headers::token_q(name_text)) fire(err::script_invalid_arg, &name);
            check_header_value(value_text, &value);
            req.headers.emplace_back(std::move(name_text), std::move(value_text));
        }
        stack::pop(1);
    } else {
        req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept-Charset", "UTF-8"},
                       {"User-Agent", "Mozilla/5.0 (Windows NT 6.1; Win64; x64)"}};
    }
    std::string body;
    const bool sends = req.method != "GET" && req.method != "HEAD";
    if (sends && r.data) {
        // Block data has no byte form to send: refused rather than silently dropped.
        if (cell::is(r.data, type::block)) fire(err::script_invalid_arg, r.data);
        if (cell::is(r.data, type::binary))
            body.assign(reinterpret_cast<const char*>(binary::rs_head(r.data)),
                        static_cast<size_t>(binary::rs_length_q(r.data)));
        else
            body = string::to_utf8(r.data);
        req.body = &body;
    }
    // A binary reply fills its binary! as it arrives: no second copy of a large body. The
    // binary is a stack cell, re-read at every piece (appending may move its buffer). An
    // announced body gets room as the data bears the announcement out, with its pages faulted
    // in ahead of the copying (waited for on every way out, before the buffer can go).
    cell_t* bin = nullptr;
    std::optional<platform::prefault_t> prefault;
    uint64_t room = 0;
    if (r.binary) {
        bin = binary::load(nullptr, 0);
        req.on_body = [bin, &prefault, &room](std::string_view piece, int64_t expected) {
            uint64_t have = static_cast<uint64_t>(binary::rs_length_q(bin));
            if (uint64_t more = http_client::body_capacity(room, have + piece.size(), expected)) {
                prefault.reset();
                binary::reserve_bytes(bin, static_cast<uint32_t>(more - have));
                room = more;
                prefault.emplace();
                prefault->start(binary::rs_head(bin), static_cast<size_t>(more));
            }
            binary::append_bytes(bin, piece.data(), static_cast<uint32_t>(piece.size()));
        };
    }
    http_client::reply_t reply;
    if (!http_client::perform(req, reply)) {
        // Ctrl-C ended the transfer: the halt is taken here, not reported as a failed request.
        if (reply.halted) interpreter::check_halt();
        // The URL's password stays out of the message (the request used it as it was). The
        // text is decoded, so the password may hold "/": masked up to the URL's last "@".
        cell_t* url = string::push_utf8(error_text::hide_url_password(string::to_utf8(r.url)));
        cell::set_type(url, type::url);
        cell_t* reason = string::push_utf8(reply.error);
        fire(err::access_no_connect, url, reason);
    }
    if (!r.info) return bin ? bin : body_value(reply.body, r.binary, r.lines);
    cell_t* result = block::push_only(3);
    cell_t status = cell::integer(static_cast<int32_t>(reply.status));
    block::append_cell(result, &status);
    cell_t m = *headers_map(reply.headers);
    stack::pop(1);
    block::append_cell(result, &m);
    if (bin) {
        block::append_cell(result, bin);
    } else {
        cell_t b = *body_value(reply.body, r.binary, r.lines);
        stack::pop(1);
        block::append_cell(result, &b);
    }
    if (bin) {  // the binary sits below the result block
        *bin = *result;
        stack::pop(1);
        return bin;
    }
    return result;
}

void init() {
    hooks::url_read = read;
    hooks::url_write = write;
}

}  // namespace http
