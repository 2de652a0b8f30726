// handle!: construction, text forms and comparison.
#include "datatypes/handle.h"

#include <cstdio>

#include "datatypes/error-text.h"
#include "runtime/actions.h"
#include "runtime/handle-table.h"
#include "runtime/hashtab.h"
#include "runtime/stack.h"

namespace handle {

namespace {
// Holds null pointers until init_names has run; init does not call it, so it needs a call of its
// own.
const char* names[class_count];

int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    std::string t = form_text(value);
    error_text::append_utf8(buffer, t);
    return part - static_cast<int>(t.size());
}
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    std::string t = mold_text(value, opts.all);
    error_text::append_utf8(buffer, t);
    return opts.part - static_cast<int>(t.size());
}
// Compares the values as signed integers and ignores the class: a window and a font with value 5
// are equal, and FFFFFFFFh sorts below 0. hash_payload uses the value alone too, so equal handles
// hash alike.
int compare(cell_t* a, cell_t* b, int) {
    if (!cell::is(b, type::handle)) return 1;
    int32_t x = static_cast<int32_t>(a->w2), y = static_cast<int32_t>(b->w2);
    return x < y ? -1 : x > y ? 1 : 0;
}
}  // namespace

void init_names() {
    // The order must follow class_id, since the class number is the index.
    const char* n[class_count] = {"null", "fd", "monitor", "window", "font", "rich-text"};
    for (uint32_t i = 0; i < class_count; i++) names[i] = n[i];
}

const char* class_name(uint32_t cls) { return cls < class_count ? names[cls] : nullptr; }

cell_t* make_at(cell_t* c, uint32_t value, uint32_t cls) {
    // Of the old header only the new-line flag survives.
    c->header = (c->header & cell::new_line_flag) | type::handle;
    c->w1 = cls;
    c->w2 = value;
    c->w3 = static_cast<uint32_t>(-1);  // no handle-table entry
    return c;
}

std::string form_text(const cell_t* c) {
    char buf[16];
    // Eight digits, the h and the terminator take 10 of the 16 bytes.
    std::snprintf(buf, sizeof buf, "%08Xh", c->w2);
    return buf;
}

std::string mold_text(const cell_t* c, bool all) {
    if (!all) return "handle!";
    std::string t = "#[handle! " + form_text(c);
    // Class 0 and classes outside the table are molded without a name.
    const char* n = c->w1 > 0 ? class_name(c->w1) : nullptr;
    if (n) t += std::string(" ") + n;
    return t + "]";
}

namespace {
// The handle table's entry, while the handle names one.
void mark_payload(const cell_t* c) {
    // Read as signed, the -1 from make_at marks nothing.
    if (static_cast<int32_t>(c->w3) >= 0) handle_table::mark(static_cast<int32_t>(c->w3), 0);
}
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_int(c->w2); }
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.mark = mark_payload;
    row.hash = hash_payload;
    datatype::register_(type::handle, type::integer, "handle!", row, false);
}

}  // namespace handle
