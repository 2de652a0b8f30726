// typeset!: sets of datatypes in one cell, their construction, set operations and text form.
#include "datatypes/typeset.h"

#include <string>

#include "datatypes/context.h"
#include "datatypes/error-text.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace typeset {

namespace {
// Builds and combines sets of datatypes held as bits in a single cell, and writes them out as text
// or as a block of words. Specs and second operands pass through merge_or_add, which takes a
// typeset or a datatype; add_type first replaces a word by its value. The loops over members run
// from id 1 to datatype::top_id, while comparison and the set operations work on the raw words.
// make, complement and find answer through one shared cell, whereas do_bitwise leaves its result
// in the frame.
cell_t object_datatype;  // the type a word-valued spec entry stands for

const cell_t* word_value(const cell_t* word) {
    if (!context::global) rt::not_built("word values (typeset! specs)");
    const cell_t* v = context::value_of_symbol(::word::symbol_of(word), ::word::context_of(word));
    if (!v || cell::is(v, type::unset)) fire(err::script_no_value, word);
    return v;
}

// Merging is a bitwise or, so a member given twice changes nothing. Any other kind of value
// answers false and leaves ts untouched, which lets each caller raise its own error.
bool merge_or_add(cell_t* ts, const cell_t* v) {
    if (cell::is(v, type::typeset)) {
        ts->w1 |= v->w1;
        ts->w2 |= v->w2;
        ts->w3 |= v->w3;
        return true;
    }
    if (cell::is(v, type::datatype)) {
        set_member(ts, v->w1);
        return true;
    }
    return false;
}

// The second operand of the set operations: a typeset, or a datatype as the set of one type.
cell_t operand(const cell_t* v) {
    // Starting from the empty set turns a lone datatype into a set of one and copies a typeset
    // unchanged.
    cell_t t = cell::typeset(0, 0, 0);
    if (!merge_or_add(&t, v)) fire(err::script_invalid_arg, v);
    return t;
}

// Overwritten by the next make, complement or find, so a result that must outlive that call has to
// be copied out of here.
cell_t result_cell;
}  // namespace

cell_t* make_at(cell_t* c, uint32_t w1, uint32_t w2, uint32_t w3) {
    c->header = (c->header & cell::new_line_flag) | type::typeset;
    c->w1 = w1;
    c->w2 = w2;
    c->w3 = w3;
    return c;
}
cell_t* make_empty(cell_t* c) { return make_at(c, 0, 0, 0); }
cell_t* make_default(cell_t* c) {
    make_at(c, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    // The bit is cleared through the byte view that member_q reads, so it is the right one in
    // either byte order. An id of 10, for instance, is byte 1 with mask 0x20.
    reinterpret_cast<uint8_t*>(&c->w1)[type::unset >> 3] &= static_cast<uint8_t>(~(0x80u >> (type::unset & 7)));
    return c;
}

void add_type(cell_t* ts, const cell_t* value) {
    const cell_t* v = cell::is(value, type::word) ? word_value(value) : value;
    // The error carries the value as it was given, so a word with an unsuitable value is reported
    // as the word.
    if (!merge_or_add(ts, v)) fire(err::script_invalid_arg, value);
}

int count(const cell_t* ts) {
    int n = 0;
    // Bits outside the registered ids, which make_default and complement also set, are left out of
    // the number.
    for (uint32_t id = 1; id <= datatype::top_id; id++) n += member_q(ts, id);
    return n;
}

void to_block(const cell_t* ts, cell_t* result) {
    // Copied before result is written, since ts and result may be the same cell and the block
    // would then replace the bits still to be read.
    cell_t t = *ts;
    alloc::node_t n = alloc::alloc_cells(4);
    *result = cell::block(n);
    for (uint32_t id = 1; id <= datatype::top_id; id++) {
        if (!member_q(&t, id)) continue;
        const cell_t* w = datatype::type_table[id].word;
        if (!w) rt::not_built("datatype words (typeset to block)");
        cell_t word = *w;
        *alloc::block_tail_cell(result) = word;
    }
}

// The first argument must already be a typeset, as its words are read without a check; only the
// second goes through operand. With ids 1 and 2 (first byte 0x60) against 2 and 3 (0x30), or gives
// 0x70, and 0x20, xor 0x50 and exclude 0x40.
void do_bitwise(int op) {
    cell_t* a = stack::arguments;
    if (op == 8) return;  // unique: the first argument as it is
    cell_t b = operand(stack::arguments + 1);
    cell_t r = cell::typeset(0, 0, 0);
    switch (op) {
        case 5: case 9: r.w1 = a->w1 | b.w1; r.w2 = a->w2 | b.w2; r.w3 = a->w3 | b.w3; break;
        case 6: case 10: r.w1 = a->w1 & b.w1; r.w2 = a->w2 & b.w2; r.w3 = a->w3 & b.w3; break;
        case 7: case 12: r.w1 = a->w1 ^ b.w1; r.w2 = a->w2 ^ b.w2; r.w3 = a->w3 ^ b.w3; break;
        case 11: r.w1 = a->w1 & ~b.w1; r.w2 = a->w2 & ~b.w2; r.w3 = a->w3 & ~b.w3; break;
        default: rt::unreachable();
    }
    stack::set_last(&r);
}

// ---- action slots --------------------------------------------------------------------------

namespace {

cell_t* make(cell_t* proto, cell_t* spec, int type_) {
    if (cell::is(spec, type::typeset)) return spec;
    if (!cell::is(spec, type::block)) {
        cell_t dt = cell::datatype(type::typeset);
        fire(err::script_bad_to_arg, &dt, spec);
    }
    cell_t ts = cell::typeset(0, 0, 0);
    cell_t s = *spec;
    for (uint32_t i = 0;; i++) {
        alloc::series_buffer_t* b = alloc::buffer_of(s.w2);
        // w1 is the block's position, so cells before it are ignored. The buffer is looked up
        // again on each turn, and no pointer into it is kept across add_type.
        const cell_t* c = b->cells() + s.w1 + i;
        if (c >= b->tail_cell()) break;
        cell_t v = *c;
        add_type(&ts, &v);
    }
    // Stored only after the whole spec has been read; a bad entry raises earlier and leaves the
    // previous result in place.
    result_cell = ts;
    return &result_cell;
}

// Writes the member names; returns the budget left.
int serialize(cell_t* value, cell_t* buffer, bool only, cell_t* part_arg, int part) {
    std::string out = only ? "" : "make typeset! [";
    part -= static_cast<int>(out.size());
    bool any = false, stopped = false;
    for (uint32_t id = 1; id <= datatype::top_id; id++) {
        if (!member_q(value, id)) continue;
        // The budget is tested before a name, never inside one, so the last name is written whole
        // and the answer can be negative. With part 20 the 15 opening characters leave 5, "block!
        // " takes 7, and the next member stops the loop at -2.
        if (part_arg && part <= 0) {
            stopped = true;
            break;
        }
        const char* name = datatype::type_table[id].name;
        if (!name) continue;
        out += name;
        out += ' ';
        part -= static_cast<int>(std::char_traits<char>::length(name)) + 1;
        any = true;
    }
    if (!stopped) {
        if (any) {
            // The space after the last name goes, and its character is given back to the budget.
            // After an early stop both the space and the missing bracket stay as they are.
            out.pop_back();
            part++;
        }
        if (!only) {
            out += ']';
            part--;
        }
    }
    error_text::append_utf8(buffer, out);
    return part;
}

int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    return serialize(value, buffer, false, part_arg, part);
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return serialize(value, buffer, opts.only, opts.part_arg, opts.part);
}

int compare(cell_t* a, cell_t* b, int mode) {
    if (!cell::is(b, type::typeset)) return cmp::incomparable;
    switch (mode) {
        case cmp::equal: case cmp::not_equal: case cmp::strict_equal: case cmp::same: case cmp::find:
            return (a->w1 == b->w1 && a->w2 == b->w2 && a->w3 == b->w3) ? 0 : 1;
        case cmp::sort: case cmp::case_sort: {
            // Sorting ranks sets by size alone, so two different sets of three types tie here
            // although the equality modes tell them apart.
            int x = count(a), y = count(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default:
            return cmp::incomparable;
    }
}

void or_() { do_bitwise(5); }
void and_() { do_bitwise(6); }
void xor_() { do_bitwise(7); }

cell_t* complement(cell_t* value) {
    // All 96 bits flip, registered or not, so complementing twice gives back the same words.
    result_cell = cell::typeset(~value->w1, ~value->w2, ~value->w3);
    return &result_cell;
}

cell_t* find(cell_t* series, cell_t* value, const find_opts_t&) {
    if (!cell::is(value, type::datatype)) fire(err::script_invalid_arg, value);
    // Answers whether the type is a member, as a logic value and not a position.
    result_cell = cell::logic(member_q(series, value->w1));
    return &result_cell;
}

}  // namespace

void init_constants() { object_datatype = cell::datatype(type::object); }

namespace {
// Sets that compare equal have to hash alike, so only the membership words may take part, not the
// header with its new-line bit.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_cell_words(c, 1, 12); }
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.to = make;
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.and_ = and_;
    row.complement = complement;
    row.or_ = or_;
    row.xor_ = xor_;
    row.find = find;
    row.hash = hash_payload;
    datatype::register_(type::typeset, 0, "typeset!", row);
}

}  // namespace typeset
