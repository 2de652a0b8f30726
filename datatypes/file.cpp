// file!: a file path in the language's notation, which on this system is the POSIX path itself
// ("/" separates names, no drive letters; ":" and "\" are ordinary characters). The series
// actions come from url! and string!; reading, writing and the other file actions reach the
// file service through its hooks.
#include <string>

#include "datatypes/datatype.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/platform/platform.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace file {

// A character of the byte range below stands for a byte that was no part of valid UTF-8 in a
// name the system gave (U+DC80-U+DCFF for the bytes 0x80-0xFF): the name, and any text made with
// it (a command line, an environment value, what is written to a file), goes back out as the
// same bytes, so a listed file stays reachable whatever its name's encoding.
constexpr uint32_t raw_byte_base = 0xDC00;

void to_local_bytes(const cell_t* text, int32_t count, std::string& out) {
    cell_t v = *text;
    int32_t len = string::ts_length_q(&v);
    // One-byte units hold no character of that range: the plain UTF-8 writer serves them.
    if (series::unit_of(&v) == 1 && (count < 0 || count >= len)) {
        string::to_utf8(&v, out);
        return;
    }
    if (count >= 0 && count < len) len = count;
    int32_t start = static_cast<int32_t>(v.w1);
    out.reserve(out.size() + static_cast<size_t>(len));
    for (int32_t i = 0; i < len; i++) {
        uint32_t c = string::char_at(&v, start + i);
        if (c >= raw_byte_base + 0x80 && c <= raw_byte_base + 0xFF) {
            out += static_cast<char>(c - raw_byte_base);
            continue;
        }
        uint8_t bytes[4];
        int n = unicode::encode_utf8(static_cast<int32_t>(c), bytes);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
}

std::string to_local_bytes(const cell_t* text) {
    std::string out;
    to_local_bytes(text, -1, out);
    return out;
}

std::string to_local_path(const cell_t* file, bool full) {
    std::string path = to_local_bytes(file);
    // The system ends a name at NUL: a name cut there would reach another file.
    if (path.find('\0') != std::string::npos) fire(err::script_invalid_arg, file);
    if (full && (path.empty() || path[0] != '/')) path = platform::get_current_dir() + path;
    return path;
}

cell_t* push_local_name(const std::string& name, bool as_file) {
    cell_t* s = string::push_utf8("");
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name.data());
    const uint8_t* end = p + name.size();
    while (p < end) {
        int32_t cp;
        const uint8_t* next = unicode::fast_decode_utf8_char(p, end, &cp);
        // An encoded surrogate is no valid UTF-8 either: it would come back as another name.
        if (cp < 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
            string::append_char(s, raw_byte_base + *p);
            p++;
            continue;
        }
        string::append_char(s, static_cast<uint32_t>(cp));
        p = next;
    }
    if (as_file) cell::set_type(s, type::file);
    return s;
}

bool dir_path_q(const std::string& p) {
    if (p.empty()) return false;
    if (p.back() == '/' || p == "." || p == "..") return true;
    auto ends = [&](const char* s) {
        std::string t(s);
        return p.size() >= t.size() && p.compare(p.size() - t.size(), t.size(), t) == 0;
    };
    return ends("/.") || ends("/..");
}

namespace {
bool surrogate_q(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
}  // namespace

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    cell_t v = *value;
    int32_t len = string::ts_length_q(&v);
    int32_t start = static_cast<int32_t>(v.w1);
    if (opts.part_arg) {
        int32_t budget = opts.part < 0 ? 0 : opts.part;
        if (len > budget) len = budget;
    }
    string::append_char(buffer, '%');
    if (len == 0) {
        string::append_text(buffer, "\"\"");
        return opts.part - len - 1;
    }
    // Quoted when a character would end the token or read as something else: the URL escape
    // set (controls, space, " % ; < > [ \ ] ^ ` { | }) and ( ) @ :, which start another value.
    bool quoted = false;
    for (int32_t i = 0; i < len && !quoted; i++) {
        uint32_t c = string::char_at(&v, start + i);
        uint8_t tmp[3];
        quoted = c == 127 || c == '(' || c == ')' || c == '@' || c == ':' || surrogate_q(c) ||
                 (c < 127 && url::encode_byte(url::encode_url, static_cast<uint8_t>(c), tmp) != 1);
    }
    if (quoted) string::append_char(buffer, '"');
    for (int32_t i = 0; i < len; i++) {
        // Re-read through the cell: appending may move the file's buffer.
        uint32_t c = string::char_at(&v, start + i);
        if (!quoted) {
            string::append_char(buffer, c);
        } else if (c == '^') {
            string::append_text(buffer, "^^");
        } else if (c == '\n') {
            string::append_text(buffer, "^/");
        } else if (c == '"' || c < 32 || c == 127 || surrogate_q(c)) {
            // A quote would end the token, a line break or control is refused inside it, and a
            // surrogate (an undecodable byte of a name) has no UTF-8 form the lexer reads; the
            // quoted form reads escapes, so they go as ^(hex).
            static const char hex[] = "0123456789ABCDEF";
            char esc[8] = {'^', '('};
            int n = 2;
            if (c > 0xFF) {
                esc[n++] = hex[c >> 12 & 15];
                esc[n++] = hex[c >> 8 & 15];
            }
            esc[n++] = hex[c >> 4 & 15];
            esc[n++] = hex[c & 15];
            esc[n++] = ')';
            esc[n] = 0;
            string::append_text(buffer, esc);
        } else {
            string::append_char(buffer, c);
        }
    }
    if (quoted) string::append_char(buffer, '"');
    return opts.part - len - 1;
}

namespace {
cell_t* read(cell_t* file, const read_opts_t& opts) {
    if (opts.as) fire(err::internal_not_done);
    return hooks::file_read(file, opts);
}
cell_t* write(cell_t* file, cell_t* data, const write_opts_t& opts) {
    if (opts.allow || opts.as) fire(err::internal_not_done);
    return hooks::file_write(file, data, opts);
}
cell_t* delete_(cell_t* file) { return hooks::file_delete(file); }
cell_t* query(cell_t* file) { return hooks::file_query(file); }
cell_t* rename(cell_t* from, cell_t* to) {
    // A file takes another file's (or url's) name; a block or port names no path.
    if (!cell::is(to, type::file) && !cell::is(to, type::url)) {
        cell_t dt = cell::datatype(cell::type_of(to));
        cell_t* w = series_internal::push_word("rename");
        cell_t* d = stack::push(&dt);
        fire(err::script_expect_arg, w, d, series_internal::push_word("to"));
    }
    return hooks::file_rename(from, to);
}
}  // namespace

void init() {
    action_row_t row;  // url!'s
    row.mold = mold;
    row.delete_ = delete_;
    row.query = query;
    row.read = read;
    row.rename = rename;
    row.write = write;
    row.open = nullptr;
    datatype::register_(type::file, type::url, "file!", row);
}

}  // namespace file
