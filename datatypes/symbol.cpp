// The symbol table and the symbol! datatype.
#include "datatypes/symbol.h"

#include <cstring>
#include <string>
#include <vector>

#include "datatypes/symbol-tables.h"
#include "runtime/actions.h"
#include "runtime/casefold.h"
#include "runtime/collector.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/root.h"
#include "runtime/throw.h"
#include "runtime/unicode.h"

namespace symbol {

// Interns UTF-8 text as numbered symbols and gives symbol cells their compare, mark and hash
// actions. The functions that return an id end in a lookup through hash_table, whose entries live
// in the block held by table. That block and its hash table are built together on the first
// request if init_table has not run yet. A symbol's string form is made only when get or
// make_string asks for it, and is then kept in the cell.
alloc::node_t table = 0;
alloc::node_t hash_table = 0;

namespace {

// Both nodes live in plain globals, so the collector learns of them only through this callback.
void mark_table() {
    if (table) collector::mark_node(table);
    if (hash_table) hashtab::mark(hash_table);
}

// Code points of a symbol's UTF-8 text, one at a time.
struct reader {
    const uint8_t* p;
    const uint8_t* end;
    bool done() const { return p >= end; }
    int32_t next() {
        int32_t cp;
        p = unicode::fast_decode_utf8_char(p, end, &cp);
        return cp;
    }
};

}  // namespace

namespace {
// The symbol's text (w3) and its word's other node (w2).
void mark_payload(const cell_t* c) {
    // w2 stays 0 until make_string fills it, hence the test before marking.
    if (c->w3) collector::mark_node(c->w3);
    if (c->w2) collector::mark_node(c->w2);
}
// The text folded to lower case: symbols that differ in case alone hash alike.
uint32_t hash_payload(const cell_t* c, bool) {
    const uint8_t* text = alloc::buffer_of(c->w3)->data();
    uint32_t n = alloc::buffer_of(c->w3)->tail;
    return hashtab::hash_lower_ascii(text, n);
}
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.compare = compare;
    row.mark = mark_payload;
    row.hash = hash_payload;
    datatype::register_(type::symbol, 0, "symbol!", row, false);
}

void init_table() {
    // Set before the early return, so the hook is installed even when the tables already exist.
    hooks::canonical_symbol = resolve;
    if (table) return;
    table = alloc::alloc_cells(4000);
    // The tail counts bytes, so 0 makes the block empty while its room for 4000 cells stays.
    alloc::buffer_of(table)->tail = 0;
    cell_t block = cell::block(table);
    boot::root_append(&block);  // the block value lives in the root block
    hash_table = hashtab::make(4000, &block, hashtab::kind_symbols, 0);
    collector::add_mark_callback(mark_table);
}

uint32_t make_from_utf8(const uint8_t* bytes, uint32_t n) {
    if (!table) init_table();
    return hashtab::intern_symbol(hash_table, bytes, n, false);
}

uint32_t make(const char* text) {
    return make_from_utf8(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

uint32_t make_any_case(const char* text) {
    if (!table) init_table();
    return hashtab::intern_symbol(hash_table, reinterpret_cast<const uint8_t*>(text),
                                  static_cast<uint32_t>(std::strlen(text)), true);
}

uint32_t make_from_string(const cell_t* str, int32_t part) {
    uint32_t unit, chars;
    unicode::string_head(str, &unit, &chars);
    // A negative part, or one at or past the character count, takes the whole string.
    if (part >= 0 && static_cast<uint32_t>(part) < chars) chars = static_cast<uint32_t>(part);
    // A code point needs at most four bytes in UTF-8, so 10 characters reserve 41 bytes.
    std::vector<uint8_t> utf8(4 * static_cast<size_t>(chars) + 1);
    uint32_t n = unicode::to_utf8_buffer(str, utf8.data(), static_cast<int32_t>(chars), false);
    return make_from_utf8(utf8.data(), n);
}

// sym must point into the table's block, since the id is worked out from its distance to the first
// cell. A symbol that already has its string is left as it is.
void make_string(cell_t* sym) {
    if (sym->w2) return;
    // The bytes are copied out first: loading allocates, and the symbol's cell and bytes move.
    uint32_t id = static_cast<uint32_t>(sym - alloc::buffer_of(table)->cells()) + 1;
    alloc::series_buffer_t* u = alloc::buffer_of(sym->w3);
    std::string text(reinterpret_cast<const char*>(u->data()), u->tail);
    alloc::node_t s = unicode::load_utf8(reinterpret_cast<const uint8_t*>(text.data()),
                                         static_cast<uint32_t>(text.size()), 0, nullptr, false);
    // sym may be stale by now, so the cell is found again from its id.
    cell_of(id)->w2 = s;
}

// The cell is looked up a second time because make_string can move the block.
cell_t* get(uint32_t id) {
    make_string(cell_of(id));
    return cell_of(id);
}

const char* utf8_of(uint32_t id, uint32_t* length) {
    alloc::series_buffer_t* u = alloc::buffer_of(cell_of(id)->w3);
    if (length) *length = u->tail;
    return reinterpret_cast<const char*>(u->data());
}

// A cell takes 16 bytes, so a tail of 48 means 3 symbols.
uint32_t count() { return table ? alloc::buffer_of(table)->tail / 16 : 0; }

int compare(cell_t* a, cell_t* b, int mode) {
    bool fold = !(mode == cmp::strict_equal || mode == cmp::case_sort || mode == cmp::same ||
                  mode == cmp::parse_case);
    // Identity looks at the text nodes alone; the sign follows node order, not the alphabet.
    if (mode == cmp::same) return a->w3 == b->w3 ? 0 : (a->w3 < b->w3 ? -1 : 1);
    alloc::series_buffer_t* ua = alloc::buffer_of(a->w3);
    alloc::series_buffer_t* ub = alloc::buffer_of(b->w3);
    reader ra{ua->data(), ua->data() + ua->tail}, rb{ub->data(), ub->data() + ub->tail};
    while (!ra.done() && !rb.done()) {
        int32_t x = ra.next(), y = rb.next();
        if (fold) {
            x = casefold::change_case(x, true);
            y = casefold::change_case(y, true);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text is the start of the other, the shorter sorts first: ab against abc gives -1.
    if (ra.done() && rb.done()) return 0;
    return ra.done() ? -1 : 1;
}

}  // namespace symbol
