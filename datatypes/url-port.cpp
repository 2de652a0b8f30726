// url! as a way to a port: open, and read and write of every scheme but http(s), go through
// the URL's parts (`url-parser/parse-url`) to a port of the scheme registered for them in
// `system/schemes`. http and https URLs reach the HTTP service directly.
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/port.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/url.h"
#include "datatypes/word.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"

namespace url {

namespace {

// The URL's text starts with "http" (lower case, at its head): http and https.
bool http_q(cell_t* url) {
    static const char prefix[] = "http";
    if (string::ts_length_q(url) < 4) return false;
    for (int i = 0; i < 4; i++) {
        if (string::char_at(url, static_cast<int32_t>(url->w1) + i) != static_cast<uint8_t>(prefix[i])) return false;
    }
    return true;
}

// `url-parser/parse-url` of the URL, called as a function of its own; its result is pushed.
cell_t* parse_url(const cell_t* url) {
    cell_t* name = word::push_symbol(static_cast<int32_t>(symbol::intern("parse-url")));
    cell_t* parser = context::value_of_symbol(static_cast<int32_t>(symbol::intern("url-parser")), context::global);
    cell_t* fn = parser && cell::is(parser, type::object)
                     ? context::value_of_symbol(static_cast<int32_t>(symbol::intern("parse-url")),
                                                object::context_of(parser))
                     : nullptr;
    if (!fn || !cell::is(fn, type::function)) fire(err::script_no_value, name);
    cell_t f = *fn;
    return hooks::call_with(&f, url, 1, name, hooks::callback::untraced);
}

}  // namespace

cell_t* open_port(cell_t* url, const open_opts_t& opts, bool open) {
    cell_t u = *url;
    cell_t* held = stack::push(&u);
    cell_t* parts = parse_url(held);
    if (!cell::is(parts, type::object)) fire(err::script_invalid_arg, held);
    // No scheme registered under the URL's: said with the URL, not the parts made of it.
    cell_t scheme = object::get_size(parts) >= 1 ? *object::get_values(parts) : cell::none();
    if (cell::is(&scheme, type::word)) {
        cell_t* found = port::find_scheme(&scheme);
        if (!found || !cell::is(found, type::object)) fire(err::access_unknown_scheme, held);
    }
    cell_t* port = stack::push_slot();
    *port = cell::none();
    port = actions::get_action<slot::make>(type::port, act::make)(port, parts, type::port);
    if (open) {
        cell_t p = *port;
        port = stack::push(&p);
        actions::get_action<slot::open>(type::port, act::open)(port, opts);
    }
    *held = *port;
    stack::top = held + 1;
    return held;
}

cell_t* open(cell_t* url, const open_opts_t& opts) { return open_port(url, opts, true); }

cell_t* read(cell_t* url, const read_opts_t& opts) {
    if (http_q(url)) return hooks::url_read(url, opts);
    cell_t* port = open_port(url, {.seek = opts.seek != nullptr}, false);
    return actions::get_action<slot::read>(type::port, act::read)(port, opts);
}

cell_t* write(cell_t* url, cell_t* data, const write_opts_t& opts) {
    if (http_q(url)) return hooks::url_write(url, data, opts);
    cell_t d = *data;
    cell_t* held = stack::push(&d);
    cell_t* port = open_port(url, {.seek = opts.seek != nullptr}, false);
    return actions::get_action<slot::write>(type::port, act::write)(port, held, opts);
}

}  // namespace url
