// issue!: a word written with a leading "#", bound to the global context and never looked up.
#include "datatypes/issue.h"

#include "datatypes/context.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/char.h"
#include "runtime/actions.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/root.h"
#include "runtime/stack.h"

namespace issue {

namespace {
// Builds issue cells from text, characters and other word-like values, and leaves most behaviour
// to the word module. Text is first turned into a symbol, which of_symbol wraps in a cell;
// word-like values already have one and are only copied and retyped. mold and compare are thin
// layers over their word counterparts, and init joins both sets in one action row.
cell_t of_symbol(uint32_t symbol) {
    return cell::any_word(type::issue, symbol, context::global);
}
}  // namespace

cell_t* make_at(cell_t* c, const char* text) {
    cell::set_type(c, type::unset);  // the symbol table may grow while the target is marked
    cell_t v = of_symbol(symbol::make(text));
    // The old cell's new-line flag must be taken before v replaces the cell.
    v.header |= c->header & cell::new_line_flag;
    *c = v;
    return c;
}

cell_t* load(const char* text) {
    if (boot::loading_q) {
        cell_t v = of_symbol(symbol::make(text));
        return boot::root_append(&v);
    }
    // The new slot is given a valid value first, because make_at reads its header and creating the
    // symbol may allocate.
    cell_t* c = stack::push_slot();
    *c = cell::unset();
    return make_at(c, text);
}

cell_t* make(cell_t* proto, cell_t* spec, int type) {
    uint32_t t = cell::type_of(spec);
    if (t == type::issue || t == type::refinement || t == type::lit_word || t == type::get_word ||
        t == type::set_word || t == type::word) {
        copy_cell(spec, proto);
        cell::set_type(proto, static_cast<uint32_t>(type));
        return proto;
    }
    if (t == type::string || t == type::char_) {
        uint32_t symbol;
        if (t == type::char_) {
            // A character is written to a temporary string first, since symbols are made from
            // text.
            cell_t* s = string::push_utf8("");
            string::append_char(s, char_::get(spec));
            symbol = symbol::make_from_string(s, -1);
        } else {
            symbol = symbol::make_from_string(spec, -1);
        }
        cell_t v = of_symbol(symbol);
        // The requested type replaces the one set by of_symbol.
        v.header = static_cast<uint32_t>(type);
        *proto = v;
        return proto;
    }
    return word::make(proto, spec, type);
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    string::append_char(buffer, '#');
    // The "#" has used one character of the room left.
    return word::form(value, buffer, opts.part_arg, opts.part - 1);
}

int compare(cell_t* v1, cell_t* v2, int mode) {
    if (!cell::is(v2, type::issue)) return cmp::incomparable;
    return word::compare(v1, v2, mode);
}

namespace {
// As a word: by the symbol's canonical form.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_int(hooks::canonical_symbol(c->w2)); }
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.make = make;
    // make and to share one function, so both conversions accept the same values.
    row.to = make;
    row.form = word::form;
    row.mold = mold;
    row.compare = compare;
    row.hash = hash_payload;
    datatype::register_(type::issue, type::word, "issue!", row, false);
}

}  // namespace issue
