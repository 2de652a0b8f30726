// The CSV reader's native core: load-csv hands it the text when it reads plain rows (strict,
// one-character delimiter, no /trim, /header or /as-records). It builds the rows the reader's
// grammar builds: a field is a quoted value (the quote doubled inside) or, failing that, the
// characters up to a delimiter or line end; a record ends at CR LF, LF, CR or the end. Text the
// grammar would refuse (a quoted value followed by other characters, a record of another
// length) it hands back, and the grammar reads the whole text again for its error.
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "evaluator/routines.h"
#include "library/text-cursor.h"
#include "runtime/stack.h"

namespace csv_read {

namespace {

struct field_t {
    uint32_t from, to;  // the characters, quotes excluded
    bool doubled;       // a quoted value holding doubled quotes
};

struct reader_t : text_cursor::cursor_t {
    uint32_t delimiter = ',', quote = '"';
    std::vector<field_t> fields;

    // Scans one record's fields from at; false when the grammar would not take it.
    bool scan_record() {
        const uint8_t* p = base();
        fields.clear();
        for (;;) {
            field_t f{at, at, false};
            bool quoted = false;
            if (at < end && char_at(p, at) == quote) {
                uint32_t i = at + 1;
                bool doubled = false;
                while (i < end) {
                    uint32_t c = char_at(p, i);
                    if (c != quote) {
                        i++;
                    } else if (i + 1 < end && char_at(p, i + 1) == quote) {
                        doubled = true;
                        i += 2;
                    } else {
                        break;
                    }
                }
                if (i < end) {  // the closing quote
                    f = {at + 1, i, doubled};
                    at = i + 1;
                    quoted = true;
                }
            }
            if (!quoted) {
                uint32_t i = at;
                if (unit == 1) {
                    while (i < end) {
                        uint8_t c = p[i];
                        if (c == delimiter || c == '\n' || c == '\r') break;
                        i++;
                    }
                } else {
                    while (i < end) {
                        uint32_t c = char_at(p, i);
                        if (c == delimiter || c == '\n' || c == '\r') break;
                        i++;
                    }
                }
                f = {at, i, false};
                at = i;
            }
            fields.push_back(f);
            if (at < end && char_at(p, at) == delimiter) {
                at++;
                continue;
            }
            if (at >= end) return true;
            uint32_t c = char_at(p, at);
            if (c == '\r') {
                at++;
                if (at < end && char_at(p, at) == '\n') at++;
                return true;
            }
            if (c == '\n') {
                at++;
                return true;
            }
            return false;
        }
    }

    // A new string of the field's characters, a doubled quote read as one.
    void make_value(cell_t* out, const field_t& f) {
        uint32_t n = f.to - f.from;
        *out = cell::unset();
        string::make_at(out, n, unit);
        alloc::series_buffer_t* b = series::buffer(out);
        const uint8_t* p = base();
        uint8_t* d = b->head_ptr();
        uint32_t written = n;
        if (!f.doubled) {
            std::memcpy(d, p + f.from * unit, n * unit);
        } else {
            written = 0;
            for (uint32_t i = f.from; i < f.to; i++) {
                uint32_t c = char_at(p, i);
                std::memcpy(d + written * unit, p + i * unit, unit);
                written++;
                if (c == quote) i++;
            }
        }
        b->tail = b->head + written * unit;
        cell::set_type(out, type::string);
    }
};

// [text [string!] delimiter [char!] quote [char!] flat [logic!]]: a block of rows (of values
// with flat), or none when the grammar must read the text.
void read_entry(cell_t* args) {
    cell_t* base = stack::top;
    cell_t* text = stack::push(&args[0]);
    reader_t r;
    r.open(text);
    r.delimiter = char_::get(&args[1]);
    r.quote = char_::get(&args[2]);
    bool flat = logic::get(&args[3]);
    auto special = [](uint32_t c) { return c == '\n' || c == '\r'; };
    if (r.delimiter == r.quote || special(r.delimiter) || special(r.quote)) {
        args[0] = cell::none();
        return;
    }
    cell_t* output = block::push_only(static_cast<int32_t>(1 + (r.end - r.at) / 80));
    size_t longest = 0;
    bool first = true;
    while (r.at < r.end) {
        if (!r.scan_record() || (!first && r.fields.size() != longest)) {
            stack::top = base;
            args[0] = cell::none();
            return;
        }
        if (first) longest = r.fields.size();
        first = false;
        cell_t* row = flat ? output : block::push_only(static_cast<int32_t>(r.fields.size()));
        cell_t* v = stack::push_slot();
        for (const field_t& f : r.fields) {
            r.make_value(v, f);
            block::append_cell(row, v);
        }
        stack::top = v;
        if (!flat) {
            block::append_cell(output, row);
            stack::top = row;
        }
    }
    args[0] = *output;
    stack::top = base;
}

}  // namespace

void init() {
    routines::add({"csv-read-text",
                   R"("Internal Use Only" text [string!] delimiter [char!] quote [char!] flat [logic!])",
                   read_entry});
}

}  // namespace csv_read
