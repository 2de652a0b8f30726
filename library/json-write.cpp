// The JSON writer's native core: to-json hands it the value first. It writes what the writer's
// Tul functions write for none, logic, integers, finite floats (mold's text), strings and the
// other text types (formed), blocks and maps, compact or indented, escaping as the writer does.
// Whatever else it meets (objects and the other types the writer molds or converts, infinities
// and NaN, a container that holds itself, very deep nesting) it hands back, having written
// nothing, and the Tul functions write the whole value.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/routines.h"
#include "library/text-builder.h"
#include "runtime/stack.h"

namespace json_write {

namespace {

struct give_up {};

constexpr int max_depth = 400;

struct writer_t {
    cell_t* scratch;   // a string for formed and molded text (a stack cell)
    text_builder::builder_t out;
    std::u32string indent;
    bool pretty = false, ascii = false;
    int level = 0, depth = 0;
    std::vector<uint64_t> in_progress;  // containers being written: node and index

    bool special(uint32_t c) const {
        if (c < 32 || c == '"' || c == '\\') return true;
        return ascii && c > 127;
    }

    void hex4(uint32_t n) {
        static const char digits[] = "0123456789ABCDEF";
        out.put_ascii("\\u");
        for (int shift = 12; shift >= 0; shift -= 4) out.put_ascii(digits[(n >> shift) & 15]);
    }

    // A character of a string's text, escaped as the writer escapes it.
    void write_char(uint32_t c) {
        if (!special(c)) {
            out.put(c);
            return;
        }
        switch (c) {
            case '"': out.put_ascii("\\\""); break;
            case '\\': out.put_ascii("\\\\"); break;
            case 8: out.put_ascii("\\b"); break;
            case 12: out.put_ascii("\\f"); break;
            case 10: out.put_ascii("\\n"); break;
            case 13: out.put_ascii("\\r"); break;
            case 9: out.put_ascii("\\t"); break;
            default:
                if (c <= 0xFFFF) {
                    hex4(c);
                } else {
                    hex4(((c - 0x10000) >> 10) + 0xD800);
                    hex4(((c - 0x10000) & 1023) + 0xDC00);
                }
        }
    }

    // The characters of a text value from its index, quoted and escaped.
    void write_text(const cell_t* s) {
        alloc::series_buffer_t* b = series::buffer(s);
        uint32_t u = b->unit();
        uint32_t n = (b->tail - b->head) / u;
        const uint8_t* p = b->head_ptr();
        out.put_ascii('"');
        for (uint32_t i = series::index_of(s); i < n; i++) write_char(string::get_char(p + i * u, u));
        out.put_ascii('"');
    }

    // form (or mold) of a value as text, then written as a JSON string or as it is.
    void write_formed(cell_t* v, bool mold, bool quoted) {
        string::truncate_at(scratch, 0);
        cell_t* value = stack::push(v);
        if (mold) actions::mold_value(value, scratch, mold_opts_t{});
        else actions::form_value(value, scratch, nullptr, 0x7FFFFFFF);
        stack::top = value;
        if (quoted) {
            write_text(scratch);
            return;
        }
        alloc::series_buffer_t* b = series::buffer(scratch);
        uint32_t u = b->unit();
        uint32_t n = (b->tail - b->head) / u;
        for (uint32_t i = 0; i < n; i++) out.put(string::get_char(b->head_ptr() + i * u, u));
    }

    void new_line(int change) {
        level += change;
        out.put_ascii('\n');
        for (int i = 0; i < level; i++)
            for (uint32_t c : indent) out.put(c);
    }

    void enter(const cell_t* v) {
        if (++depth > max_depth) throw give_up{};
        uint64_t key = (static_cast<uint64_t>(series::node_of(v)) << 32) | series::index_of(v);
        for (uint64_t k : in_progress)
            if (k == key) throw give_up{};
        in_progress.push_back(key);
    }
    void leave() {
        in_progress.pop_back();
        depth--;
    }

    void write_block(cell_t* v) {
        alloc::series_buffer_t* b = series::buffer(v);
        uint32_t n = (b->tail - b->head) / sizeof(cell_t);
        if (series::index_of(v) >= n) {
            out.put_ascii("[]");
            return;
        }
        enter(v);
        cell_t block = *v;
        out.put_ascii('[');
        if (pretty) new_line(1);
        for (uint32_t i = series::index_of(&block);; ) {
            cell_t e = series::buffer(&block)->head_cell()[i];
            write_value(&e);
            i++;
            if (i >= (series::buffer(&block)->tail - series::buffer(&block)->head) / sizeof(cell_t)) break;
            out.put_ascii(',');
            if (pretty) new_line(0);
        }
        if (pretty) new_line(-1);
        out.put_ascii(']');
        leave();
    }

    void write_key(cell_t* k) {
        uint32_t t = cell::type_of(k);
        if (t == type::string) {
            write_text(k);
        } else if (t == type::word || t == type::set_word || t == type::get_word ||
                   t == type::lit_word || t == type::refinement || t == type::issue) {
            // The word's text, read straight from the symbol table (nothing allocates here).
            uint32_t n = 0;
            const uint8_t* p = reinterpret_cast<const uint8_t*>(
                symbol::utf8_of(static_cast<uint32_t>(word::symbol_of(k)), &n));
            out.put_ascii('"');
            for (const uint8_t* end = p + n; p < end;) write_char(text_builder::next_char(p));
            out.put_ascii('"');
        } else {
            write_formed(k, true, true);
        }
    }

    void write_map(cell_t* v) {
        cell_t map = *v;
        auto count = [&]() { return series::buffer(&map)->tail / 16; };
        auto cells = [&]() { return series::buffer(&map)->cells(); };
        uint32_t i = 0;
        while (i + 1 < count() && cells()[i + 1].header == 0) i += 2;  // removed entries
        if (i + 1 >= count()) {
            out.put_ascii("{}");
            return;
        }
        cell_t whole = map;
        series::set_index(&whole, 0);
        enter(&whole);
        out.put_ascii('{');
        if (pretty) new_line(1);
        bool first = true;
        for (; i + 1 < count(); i += 2) {
            if (cells()[i + 1].header == 0) continue;
            if (!first) {
                out.put_ascii(',');
                if (pretty) new_line(0);
            }
            first = false;
            cell_t* kv = stack::push(&cells()[i]);
            stack::push(&cells()[i + 1]);
            write_key(kv);
            out.put_ascii(pretty ? ": " : ":");
            write_value(kv + 1);
            stack::top = kv;
        }
        if (pretty) new_line(-1);
        out.put_ascii('}');
        leave();
    }

    void write_value(cell_t* v) {
        switch (cell::type_of(v)) {
            case type::none: out.put_ascii("null"); break;
            case type::logic: out.put_ascii(logic::get(v) ? "true" : "false"); break;
            case type::integer: {
                char digits[16];
                auto r = std::to_chars(digits, digits + sizeof digits, integer::get(v));
                out.put_ascii(std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
                break;
            }
            case type::float_: {
                double d = cell::get_float(v);
                if (!std::isfinite(d)) throw give_up{};
                write_formed(v, true, false);
                break;
            }
            case type::string: write_text(v); break;
            case type::block: write_block(v); break;
            case type::map: write_map(v); break;
            default:
                if (series::string_like_q(cell::type_of(v))) {
                    write_formed(v, false, true);
                    break;
                }
                throw give_up{};
        }
    }
};

// [data [any-type!] indent [string! none!] ascii [any-type!]]: a new string holding the value
// written, or none when the Tul writer must write it.
void write_entry(cell_t* args) {
    cell_t* base = stack::top;
    writer_t w;
    w.scratch = stack::push_slot();
    *w.scratch = cell::unset();
    string::make_at(w.scratch, 64, 1);
    w.pretty = cell::is(&args[1], type::string);
    if (w.pretty) {
        alloc::series_buffer_t* b = series::buffer(&args[1]);
        uint32_t u = b->unit(), n = (b->tail - b->head) / u;
        for (uint32_t i = series::index_of(&args[1]); i < n; i++)
            w.indent.push_back(string::get_char(b->head_ptr() + i * u, u));
    }
    w.ascii = !cell::is(&args[2], type::none) && !(cell::is(&args[2], type::logic) && !logic::get(&args[2])) &&
              !cell::is(&args[2], type::unset);
    cell_t* data = stack::push(&args[0]);
    try {
        w.write_value(data);
    } catch (const give_up&) {
        stack::top = base;
        args[0] = cell::none();
        return;
    }
    cell_t* result = stack::push_slot();
    w.out.make_string(result);
    args[0] = *result;
    stack::top = base;
}

}  // namespace

void init() {
    routines::add({"json-write-value",
                   R"("Internal Use Only" data [any-type!] indent [string! none!] ascii [any-type!])",
                   write_entry});
}

}  // namespace json_write
