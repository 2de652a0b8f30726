// triple!: form and mold (one writer; mold ignores its options).
#include "datatypes/triple.h"

#include "datatypes/error-text.h"
#include "runtime/actions.h"
#include "runtime/hashtab.h"

namespace triple {

// Writes a cell of three signed integers as make triple! text, shared by form and mold, and hashes
// the value straight from its payload words.
std::string text(const cell_t* c) {
    return "make triple! [" + std::to_string(static_cast<int32_t>(c->w1)) + " " +
           std::to_string(static_cast<int32_t>(c->w2)) + " " +
           std::to_string(static_cast<int32_t>(c->w3)) + "]";
}

namespace {
int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    std::string t = text(value);
    error_text::append_utf8(buffer, t);
    // The text is plain ASCII, so its byte count is also its character count.
    return part - static_cast<int>(t.size());
}
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return form(value, buffer, opts.part_arg, opts.part);
}
}  // namespace

namespace {
// The 12 bytes starting at word 1 are w1 to w3, the entire value.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_cell_words(c, 1, 12); }
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.form = form;
    row.mold = mold;
    row.hash = hash_payload;
    datatype::register_(type::triple, 0, "triple!", row);
}

}  // namespace triple
