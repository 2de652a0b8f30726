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
#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "evaluator/routines.h"
#include "library/text-builder.h"
#include "runtime/stack.h"

namespace csv_write {

namespace {

struct writer_t {
    cell_t* scratch;
    cell_t* quotable;
    uint32_t quote = '"';
    std::u32string delimiter;
    text_builder::builder_t out;
    std::u32string text;

    // The characters of a text value from its index into text.
    void take_text(const cell_t* s, uint32_t from) {
        alloc::series_buffer_t* b = series::buffer(s);
        uint32_t u = b->unit();
        uint32_t n = (b->tail - b->head) / u;
        const uint8_t* p = b->head_ptr();
        text.clear();
        for (uint32_t i = from; i < n; i++) text.push_back(string::get_char(p + i * u, u));
    }

    void write_value(cell_t* v) {
        uint32_t t = cell::type_of(v);
        if (t == type::string) {
            take_text(v, series::index_of(v));
        } else if (t == type::integer) {
            char digits[16];
            auto r = std::to_chars(digits, digits + sizeof digits, integer::get(v));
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
        if (quoted) out.put(quote);
        for (uint32_t c : text) {
            out.put(c);
            if (quoted && c == quote) out.put(quote);
        }
        if (quoted) out.put(quote);
    }
};

// [data [block!] size [integer!] delimiter [char! string!] quote [char!] quotable [bitset!]]:
// size 0 reads data as a block of records, else as a flat block cut every size values. A new
// string holding every record written, or none when a record is not a block of the first
// one's length.
void write_entry(cell_t* args) {
    cell_t* base = stack::top;
    writer_t w;
    cell_t* data = stack::push(&args[0]);
    int32_t size = integer::get(&args[1]);
    w.quotable = stack::push(&args[4]);
    w.quote = char_::get(&args[3]);
    if (cell::is(&args[2], type::char_)) {
        w.delimiter.push_back(char_::get(&args[2]));
    } else {
        cell_t* d = &args[2];
        alloc::series_buffer_t* b = series::buffer(d);
        uint32_t u = b->unit(), n = (b->tail - b->head) / u;
        for (uint32_t i = series::index_of(d); i < n; i++)
            w.delimiter.push_back(string::get_char(b->head_ptr() + i * u, u));
    }
    w.scratch = stack::push_slot();
    *w.scratch = cell::unset();
    string::make_at(w.scratch, 64, 1);
    auto cells_in = [](const cell_t* b) {
        alloc::series_buffer_t* buf = series::buffer(b);
        return static_cast<uint32_t>((buf->tail - buf->head) / sizeof(cell_t));
    };
    auto cell_at = [](const cell_t* b, uint32_t i) { return series::buffer(b)->head_cell()[i]; };
    bool done = true;
    uint32_t n = cells_in(data);
    int32_t width = -1;
    for (uint32_t i = series::index_of(data); i < n && done; ) {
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
            from = series::index_of(record);
            to = cells_in(record);
            if (from > to) from = to;
            if (width < 0) width = static_cast<int32_t>(to - from);
            if (static_cast<int32_t>(to - from) != width) {
                done = false;
                break;
            }
        }
        for (uint32_t j = from; j < to; j++) {
            if (j > from)
                for (uint32_t c : w.delimiter) w.out.put(c);
            cell_t* v = stack::push_slot();
            *v = cell_at(record, j);
            w.write_value(v);
            stack::top = v;
        }
        w.out.put('\n');
        stack::top = record;
    }
    if (done) {
        cell_t* result = stack::push_slot();
        w.out.make_string(result);
        args[0] = *result;
    } else {
        args[0] = cell::none();
    }
    stack::top = base;
}

}  // namespace

void init() {
    routines::add({"csv-write-records",
                   R"("Internal Use Only" data [block!] size [integer!] delimiter [char! string!] quote [char!] quotable [bitset!])",
                   write_entry});
}

}  // namespace csv_write
