/*
 * Gives datatype! values their text, equality test and hash, and ties the named types to their
 * words. The methods work from the type id in w1: it indexes type_table for the text, and it alone
 * decides equality and hash. init fills the action row; build_words has to wait until words can be
 * loaded.
 */
#include "datatypes/datatype.h"

#include "datatypes/string.h"
#include "datatypes/word.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace datatype {

int form(cell_t* value, cell_t* buffer, cell_t*, int part) {
    const type_entry_t& e = type_table[value->w1];
    string::append_text_part(buffer, e.name, static_cast<uint32_t>(e.length));
    return part - e.length;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    const type_entry_t& e = type_table[value->w1];
    if (opts.all) string::append_text(buffer, "#(");
    string::append_text(buffer, e.name);
    if (opts.all) {
        string::append_text(buffer, ")");
        opts.part -= 3;
    }
    // What was written comes off the budget: the whole name counts as e.length + 1, one more than
    // the part form writes, and the wrapper for opts.all as 3.
    return opts.part - (e.length + 1);
}

int compare(cell_t* value, cell_t* other, int mode) {
    switch (mode) {
        case cmp::equal: case cmp::not_equal: case cmp::strict_equal: case cmp::same: case cmp::find:
            return (cell::is(other, type::datatype) && other->w1 == value->w1) ? 0 : 1;
        default:
            return cmp::incomparable;
    }
}

uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_int(c->w1); }

void init() {
    action_row_t row = empty_row();
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.hash = hash_payload;
    register_(type::datatype, 0, "datatype!", row);
}

// Once the symbol table and the global context exist, every registered type gets its word.
void build_words() {
    hooks::load_type_word = word::load;
    for (uint32_t id = 1; id <= top_id; id++) {
        type_entry_t& e = type_table[id];
        // Ids without a name and types that already have a word are passed over.
        if (e.name && !e.word) e.word = word::load(e.name);
    }
    words_built_q = true;
}

}  // namespace datatype
