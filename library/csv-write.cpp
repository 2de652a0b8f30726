// The CSV writer's native core: to-csv hands it a block of records (blocks, or a flat block cut
// every size values). Each value is formed; a text holding a quotable character (the writer's
// set: space, line ends, the quote and the delimiter) is quoted, its quotes doubled; values are
// joined by the delimiter and each record ends with a line feed, as to-csv-line writes them.
// A record that is not a block of the first record's length is handed back, with nothing
// written, so the Tul functions answer it.
#include <charconv>
#include <string>

#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/string.h"
#include "evaluator/routines.h"
#include "runtime/stack.h"

namespace csv_write {

namespace {

void put_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

struct writer_t {
    cell_t* result;
    cell_t* scratch;
    cell_t* quotable;
    uint32_t quote = '"';
    std::string delimiter;
    std::string out;
    std::u32string text;

    // The characters of a text value from its index into text.
    void take_text(const cell_t* s, uint32_t from) {
        alloc::series_buffer_t* b = alloc::buffer_of(s->w2);
        uint32_t u = b->unit();
        uint32_t n = (b->tail - b->head) / u;
        const uint8_t* p = b->head_ptr();
        text.clear();
        for (uint32_t i = from; i < n; i++) text.push_back(string::get_char(p + i * u, u));
    }

    void write_value(cell_t* v) {
        uint32_t t = cell::type_of(v);
        if (t == type::string) {
            take_text(v, v->w1);
        } else if (t == type::integer) {
            char digits[16];
            auto r = std::to_chars(digits, digits + sizeof digits, static_cast<int32_t>(v->w2));
            text.assign(digits, r.ptr);
        } else {
            string::truncate_at(scratch, 0);
            cell_t* value = stack::push(v);
            actions::form_value(value, scratch, nullptr, 0x7FFFFFFF);
            stack::top = value;
            take_text(scratch, 0);
        }
        bool quoted = false;
        for (uint32_t c : text) {
            if (bitset::member_q(quotable, c)) {
                quoted = true;
                break;
            }
        }
        if (quoted) put_utf8(out, quote);
        for (uint32_t c : text) {
            put_utf8(out, c);
            if (quoted && c == quote) put_utf8(out, quote);
        }
        if (quoted) put_utf8(out, quote);
    }
};

// [output [string!] data [block!] size [integer!] delimiter [char! string!] quote [char!]
//  quotable [bitset!]]: size 0 reads data as a block of records, else as a flat block cut every
// size values. True when every record was written; false, with output as it was, when a record
// is not a block of the first one's length.
void write_entry(cell_t* args) {
    cell_t* base = stack::top;
    writer_t w;
    w.result = stack::push(&args[0]);
    uint32_t start = static_cast<uint32_t>(string::total_length(w.result));
    cell_t* data = stack::push(&args[1]);
    int32_t size = static_cast<int32_t>(args[2].w2);
    w.quotable = stack::push(&args[5]);
    w.quote = args[4].w2;
    if (cell::is(&args[3], type::char_)) put_utf8(w.delimiter, args[3].w2);
    else w.delimiter = string::to_utf8(&args[3]);
    w.scratch = stack::push_slot();
    *w.scratch = cell::unset();
    string::make_at(w.scratch, 64, 1);
    auto cells_in = [](const cell_t* b) {
        alloc::series_buffer_t* buf = alloc::buffer_of(b->w2);
        return static_cast<uint32_t>((buf->tail - buf->head) / sizeof(cell_t));
    };
    auto cell_at = [](const cell_t* b, uint32_t i) { return alloc::buffer_of(b->w2)->head_cell()[i]; };
    bool done = true;
    uint32_t n = cells_in(data);
    int32_t width = -1;
    for (uint32_t i = data->w1; i < n && done; ) {
        cell_t* record = stack::push_slot();
        uint32_t from, to;
        if (size > 0) {
            *record = *data;
            from = i;
            to = i + static_cast<uint32_t>(size) < n ? i + static_cast<uint32_t>(size) : n;
            i = to;
        } else {
            *record = cell_at(data, i++);
            if (!cell::is(record, type::block)) {
                done = false;
                break;
            }
            from = record->w1;
            to = cells_in(record);
            if (from > to) from = to;
            if (width < 0) width = static_cast<int32_t>(to - from);
            if (static_cast<int32_t>(to - from) != width) {
                done = false;
                break;
            }
        }
        for (uint32_t j = from; j < to; j++) {
            if (j > from) w.out += w.delimiter;
            cell_t* v = stack::push_slot();
            *v = cell_at(record, j);
            w.write_value(v);
            stack::top = v;
        }
        w.out.push_back('\n');
        stack::top = record;
        if (w.out.size() > 65536) {
            string::append_utf8(w.result, w.out);
            w.out.clear();
        }
    }
    if (done) {
        string::append_utf8(w.result, w.out);
    } else {
        string::truncate_at(w.result, start);
    }
    stack::top = base;
    args[0] = cell::logic(done);
}

}  // namespace

void init() {
    routines::add({"csv-write-records",
                   R"("Internal Use Only" output [string!] data [block!] size [integer!] delimiter [char! string!] quote [char!] quotable [bitset!])",
                   write_entry});
}

}  // namespace csv_write
