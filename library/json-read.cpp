// The JSON reader's native core: load-json hands it the text first. It builds exactly the
// values the reader's grammar and actions build (blocks, maps filled with put/case, strings,
// integers and floats as transcode reads them, logic and none) and asks the reader's own
// json-key function about each new key text. Whatever it does not take on (text that is not
// JSON, an escape that makes no character, a number the fast path cannot read exactly, very
// deep nesting) it hands back, and the grammar reads the whole text again, so errors and their
// messages stay the grammar's.
#include <charconv>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/map.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "evaluator/routines.h"
#include "library/text-cursor.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"

namespace json_read {

namespace {

struct give_up {};

// Deeper nesting is left to the grammar, which reports it.
constexpr int max_depth = 400;

struct reader_t : text_cursor::cursor_t {
    const cell_t* key_fn = nullptr;
    // Values of the open arrays and pairs of the open objects, each container's from where it
    // started: a container is made once, of its size, when it closes (no growth, no slack).
    cell_t* pending = nullptr;
    int depth = 0;
    std::vector<uint32_t> chars;  // the current string's characters
    std::string number;
    // Key texts already answered by json-key: a word cell, or none for "stays a string".
    std::unordered_map<std::u32string, cell_t> keys;
    std::u32string key_text;

    uint32_t peek() const { return at < end ? char_at(base(), at) : 0xFFFFFFFFu; }

    void skip_ws() {
        const uint8_t* p = base();
        while (at < end) {
            uint32_t c = char_at(p, at);
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
            at++;
        }
    }

    void expect_word(const char* w) {
        const uint8_t* p = base();
        for (; *w; w++, at++)
            if (at >= end || char_at(p, at) != static_cast<uint8_t>(*w)) throw give_up{};
    }

    static int hex(uint32_t c) {
        if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
        return -1;
    }

    uint32_t unit4(const uint8_t* p) {
        if (end - at < 4) throw give_up{};
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) {
            int h = hex(char_at(p, at++));
            if (h < 0) throw give_up{};
            v = v * 16 + static_cast<uint32_t>(h);
        }
        return v;
    }

    // The string after its opening quote, decoded into chars; the largest character to max.
    void scan_string(uint32_t& max) {
        const uint8_t* p = base();
        chars.clear();
        max = 0;
        for (;;) {
            if (at >= end) throw give_up{};
            uint32_t c = char_at(p, at++);
            if (c == '"') return;
            if (c < 32) throw give_up{};
            if (c == '\\') {
                if (at >= end) throw give_up{};
                c = char_at(p, at++);
                switch (c) {
                    case 'b': c = 8; break;
                    case 'f': c = 12; break;
                    case 'n': c = 10; break;
                    case 'r': c = 13; break;
                    case 't': c = 9; break;
                    case '"': case '\\': case '/': break;
                    case 'u': {
                        c = unit4(p);
                        if (c >= 0xD800 && c <= 0xDBFF) {
                            // Only a high half followed by a low half makes a character.
                            if (end - at < 6 || char_at(p, at) != '\\' || char_at(p, at + 1) != 'u')
                                throw give_up{};
                            at += 2;
                            uint32_t lo = unit4(p);
                            if (lo < 0xDC00 || lo > 0xDFFF) throw give_up{};
                            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                        } else if (c >= 0xDC00 && c <= 0xDFFF) {
                            throw give_up{};
                        }
                        break;
                    }
                    default: throw give_up{};
                }
            }
            if (c > max) max = c;
            chars.push_back(c);
        }
    }

    // A new string of the scanned characters into out.
    void make_string(cell_t* out, uint32_t max) {
        uint32_t u = max < 256 ? 1 : max < 65536 ? 2 : 4;
        uint32_t n = static_cast<uint32_t>(chars.size());
        *out = cell::unset();
        string::make_at(out, n, u);
        alloc::series_buffer_t* b = series::buffer(out);
        uint8_t* d = b->head_ptr();
        if (u == 1) {
            for (uint32_t i = 0; i < n; i++) d[i] = static_cast<uint8_t>(chars[i]);
        } else if (u == 2) {
            for (uint32_t i = 0; i < n; i++) {
                d[2 * i] = static_cast<uint8_t>(chars[i]);
                d[2 * i + 1] = static_cast<uint8_t>(chars[i] >> 8);
            }
        } else {
            std::memcpy(d, chars.data(), n * 4u);
        }
        b->tail = b->head + n * u;
        cell::set_type(out, type::string);
    }

    void read_number(cell_t* out) {
        const uint8_t* p = base();
        number.clear();
        auto digit = [&](uint32_t i) { return i < end && char_at(p, i) >= '0' && char_at(p, i) <= '9'; };
        auto take = [&]() { number.push_back(static_cast<char>(char_at(p, at++))); };
        if (at < end && char_at(p, at) == '-') take();
        if (!digit(at)) throw give_up{};
        if (char_at(p, at) == '0') take();
        else while (digit(at)) take();
        bool integer = true;
        if (at < end && char_at(p, at) == '.' && digit(at + 1)) {
            integer = false;
            take();
            while (digit(at)) take();
        }
        if (at < end && (char_at(p, at) == 'e' || char_at(p, at) == 'E')) {
            uint32_t save = at;
            size_t size = number.size();
            take();
            if (at < end && (char_at(p, at) == '+' || char_at(p, at) == '-')) take();
            if (digit(at)) {
                integer = false;
                while (digit(at)) take();
            } else {
                at = save;  // no exponent: the grammar leaves the letter for what follows
                number.resize(size);
            }
        }
        const char* s = number.data();
        const char* e = s + number.size();
        if (integer && number.size() <= 11) {
            int64_t v = 0;
            std::from_chars(s, e, v);
            if (v >= INT32_MIN && v <= INT32_MAX) {
                *out = cell::integer(static_cast<int32_t>(v));
                return;
            }
        }
        // Integers past 32 bits are read as floats, as the loader reads them.
        double d = 0;
        auto r = std::from_chars(s, e, d);
        if (r.ec != std::errc{} || r.ptr != e) throw give_up{};
        *out = cell::float_(d);
    }

    // The key of a property: json-key's answer for this text, asked once per text.
    void read_key(cell_t* out) {
        uint32_t max;
        scan_string(max);
        key_text.assign(chars.begin(), chars.end());
        auto found = keys.find(key_text);
        if (found != keys.end()) {
            if (cell::is(&found->second, type::word)) *out = found->second;
            else make_string(out, max);
            return;
        }
        make_string(out, max);
        cell_t* top = stack::top;
        cell_t* r = hooks::call_with(key_fn, out, 1, nullptr, hooks::callback::untraced);
        cell_t answer = *r;
        stack::top = top;
        if (cell::is(&answer, type::word)) {
            keys.emplace(key_text, answer);
            *out = answer;
        } else if (cell::is(&answer, type::string)) {
            keys.emplace(key_text, cell::none());
            *out = answer;
        } else {
            throw give_up{};
        }
    }

    void read_value(cell_t* out) {
        skip_ws();
        switch (peek()) {
            case 't': expect_word("true"); *out = cell::logic(true); break;
            case 'f': expect_word("false"); *out = cell::logic(false); break;
            case 'n': expect_word("null"); *out = cell::none(); break;
            case '"': {
                at++;
                uint32_t max;
                scan_string(max);
                make_string(out, max);
                break;
            }
            case '[': read_array(out); break;
            case '{': read_object(out); break;
            default: read_number(out); break;
        }
        skip_ws();
    }

    uint32_t pending_count() const { return static_cast<uint32_t>(block::length(pending)); }

    // The pending cells from start, as a new block of their number into out; then dropped.
    void close_block(cell_t* out, uint32_t start) {
        uint32_t n = pending_count() - start;
        cell_t* b = block::push_only(static_cast<int32_t>(n));
        alloc::series_buffer_t* d = series::buffer(b);
        std::memcpy(d->head_cell(), series::buffer(pending)->head_cell() + start, n * sizeof(cell_t));
        d->tail = d->head + n * static_cast<uint32_t>(sizeof(cell_t));
        block::truncate_at(pending, start);
        *out = *b;
        stack::top = b;
    }

    void read_array(cell_t* out) {
        if (++depth > max_depth) throw give_up{};
        at++;
        uint32_t start = pending_count();
        skip_ws();
        if (peek() != ']') {
            cell_t* v = stack::push_slot();
            for (;;) {
                *v = cell::none();
                read_value(v);
                block::append_cell(pending, v);
                uint32_t c = peek();
                if (c == ']') break;
                if (c != ',') throw give_up{};
                at++;
            }
            stack::top = v;
        }
        at++;
        close_block(out, start);
        depth--;
    }

    void read_object(cell_t* out) {
        if (++depth > max_depth) throw give_up{};
        at++;
        uint32_t start = pending_count();
        skip_ws();
        if (peek() != '}') {
            cell_t* k = stack::push_slot();
            cell_t* v = stack::push_slot();
            *v = cell::none();  // marked while the key is read
            for (;;) {
                skip_ws();
                if (peek() != '"') throw give_up{};
                at++;
                *k = cell::none();
                read_key(k);
                skip_ws();
                if (peek() != ':') throw give_up{};
                at++;
                *v = cell::none();
                read_value(v);
                block::append_cell(pending, k);
                block::append_cell(pending, v);
                uint32_t c = peek();
                if (c == '}') break;
                if (c != ',') throw give_up{};
                at++;
            }
            stack::top = k;
        }
        at++;
        // Keys that differ only in case stay apart, as put/case keeps them.
        cell_t* pairs = stack::push(pending);
        series::set_index(pairs, start);
        cell_t* m = stack::push_slot();
        *m = cell::none();
        map::make_at(m, nullptr, static_cast<int32_t>(pending_count() - start));
        map::extend(m, pairs, true);
        block::truncate_at(pending, start);
        *out = *m;
        stack::top = pairs;
        depth--;
    }
};

// [text [string!] key [any-function!]]: a block holding the value read, or none when the
// grammar must read the text.
void read_entry(cell_t* args) {
    cell_t* base = stack::top;
    cell_t* text = stack::push(&args[0]);
    reader_t r;
    r.open(text);
    r.key_fn = &args[1];
    r.pending = block::push_only(64);
    cell_t* out = stack::push_slot();
    *out = cell::none();
    try {
        r.read_value(out);
        if (r.at != r.end) throw give_up{};
    } catch (const give_up&) {
        stack::top = base;
        args[0] = cell::none();
        return;
    }
    cell_t* result = block::push_only(1);
    block::append_cell(result, out);
    args[0] = *result;
    stack::top = base;
}

}  // namespace

void init() {
    routines::add({"json-read-text", R"("Internal Use Only" text [string!] key [any-function!])", read_entry});
}

}  // namespace json_read
