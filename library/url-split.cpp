// The URL parser's native core: parse-url hands it the URL text first. It follows url-parser's
// rules (scheme, then "//" authority and a path, or a path alone; query; fragment; the end) with
// the same character sets and the same choices, and answers the seven captured texts. Text the
// rules refuse it hands back, and the rules run on it (so the captured words end as they do).
#include <vector>

#include "datatypes/block.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "evaluator/routines.h"
#include "runtime/stack.h"

namespace url_split {

namespace {

enum : uint8_t { c_alpha = 1, c_digit = 2, c_hex = 4, c_scheme = 8, c_host = 16, c_user = 32, c_pchar = 64,
                 c_query = 128 };

struct table_t {
    uint8_t bits[128] = {};
    table_t() {
        auto add = [this](const char* s, uint8_t b) {
            for (; *s; s++) bits[static_cast<uint8_t>(*s)] |= b;
        };
        for (int c = 'a'; c <= 'z'; c++) bits[c] |= c_alpha;
        for (int c = 'A'; c <= 'Z'; c++) bits[c] |= c_alpha;
        for (int c = '0'; c <= '9'; c++) bits[c] |= c_digit | c_hex;
        add("abcdefABCDEF", c_hex);
        for (int c = 0; c < 128; c++)
            if (bits[c] & (c_alpha | c_digit)) bits[c] |= c_scheme | c_host | c_user | c_pchar | c_query;
        add("+-.", c_scheme);
        // unreserved and sub-delims make host characters; user info adds ":", path ":@",
        // query and fragment "/?" besides.
        add("-._~!$&'()*+,;=", c_host | c_user | c_pchar | c_query);
        add(":", c_user | c_pchar | c_query);
        add("@", c_pchar | c_query);
        add("/?", c_query);
    }
};
const table_t table;

struct splitter_t {
    const uint8_t* p;
    uint32_t unit;
    uint32_t end;

    uint32_t at(uint32_t i) const { return string::get_char(p + i * unit, unit); }
    bool is(uint32_t i, uint8_t set) const {
        if (i >= end) return false;
        uint32_t c = at(i);
        return c < 128 && (table.bits[c] & set) != 0;
    }
    bool pct(uint32_t i) const { return i < end && at(i) == '%' && is(i + 1, c_hex) && is(i + 2, c_hex); }
    // Text matched case-insensitively at i (the rules' literals; parse is not /case).
    bool lit(uint32_t i, const char* s) const {
        for (; *s; s++, i++) {
            if (i >= end) return false;
            uint32_t c = at(i);
            if (c >= 'a' && c <= 'z') c -= 32;
            if (c != static_cast<uint8_t>(*s)) return false;
        }
        return true;
    }
    // any [some set | pct-encoded]
    uint32_t run(uint32_t i, uint8_t set) const {
        for (;;) {
            if (is(i, set)) i++;
            else if (pct(i)) i += 3;
            else return i;
        }
    }
    // any ["/" segment]
    uint32_t segments(uint32_t i) const {
        while (i < end && at(i) == '/') i = run(i + 1, c_pchar);
        return i;
    }
};

struct span_t {
    bool set = false;
    uint32_t from = 0, to = 0;
};

// [text [string!]]: a block of the seven parts' texts (none where not captured), or none when
// the rules refuse the text.
void split_entry(cell_t* args) {
    cell_t text = args[0];
    alloc::series_buffer_t* b = series::buffer(&text);
    splitter_t s{b->head_ptr(), b->unit(), (b->tail - b->head) / b->unit()};
    uint32_t i = series::index_of(&text) < s.end ? series::index_of(&text) : s.end;
    span_t scheme, user, host, port, path, query, fragment;
    bool ok = false;
    do {
        // scheme-part
        if (!s.is(i, c_alpha)) break;
        uint32_t j = i + 1;
        while (s.is(j, c_scheme)) j++;
        if (j >= s.end || s.at(j) != ':') break;
        scheme = {true, i, j};
        i = j + 1;
        // hier-part
        if (s.lit(i, "//")) {
            i += 2;
            j = s.run(i, c_user);
            if (j < s.end && s.at(j) == '@') {
                user = {true, i, j};
                i = j + 1;
            }
            bool literal = false;
            uint32_t k = i;
            if (s.lit(k, "[")) k += 1;
            else if (s.lit(k, "%5B")) k += 3;
            else k = UINT32_MAX;
            if (k != UINT32_MAX) {
                for (; k <= s.end; k++) {
                    if (s.lit(k, "]")) { k += 1; literal = true; break; }
                    if (s.lit(k, "%5D")) { k += 3; literal = true; break; }
                }
            }
            if (literal) {
                host = {true, i, k};
                i = k;
            } else {
                j = s.run(i, c_host);
                host = {true, i, j};
                i = j;
            }
            if (i < s.end && s.at(i) == ':' && s.is(i + 1, c_digit)) {
                j = i + 1;
                while (j < i + 6 && s.is(j, c_digit)) j++;
                port = {true, i + 1, j};
                i = j;
            }
            j = s.segments(i);
            path = {true, i, j};
            i = j;
        } else if (i < s.end && s.at(i) == '/') {
            j = i + 1;
            uint32_t n = s.run(j, c_pchar);
            if (n > j) j = s.segments(n);
            path = {true, i, j};
            i = j;
        } else {
            j = s.run(i, c_pchar);
            if (j > i) {
                j = s.segments(j);
                path = {true, i, j};
                i = j;
            }
        }
        if (i < s.end && s.at(i) == '?') {
            j = s.run(i + 1, c_query);
            query = {true, i + 1, j};
            i = j;
        }
        if (i < s.end && s.at(i) == '#') {
            j = s.run(i + 1, c_query);
            fragment = {true, i + 1, j};
            i = j;
        }
        ok = i == s.end;
    } while (false);
    if (!ok) {
        args[0] = cell::none();
        return;
    }
    cell_t* base = stack::top;
    cell_t* source = stack::push(&text);
    cell_t* out = block::push_only(7);
    cell_t* v = stack::push_slot();
    for (const span_t& sp : {scheme, user, host, port, path, query, fragment}) {
        *v = cell::none();
        if (sp.set) {
            uint32_t n = sp.to - sp.from;
            uint32_t u = series::buffer(source)->unit();
            *v = cell::unset();
            string::make_at(v, n, u);
            alloc::series_buffer_t* d = series::buffer(v);
            std::memcpy(d->head_ptr(), series::buffer(source)->head_ptr() + sp.from * u, n * u);
            d->tail = d->head + n * u;
            cell::set_type(v, type::string);
        }
        block::append_cell(out, v);
    }
    args[0] = *out;
    stack::top = base;
}

}  // namespace

void init() {
    routines::add({"url-split-text", R"("Internal Use Only" text [string!])", split_entry});
}

}  // namespace url_split
