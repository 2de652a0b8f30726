// native! values.
#include "datatypes/native.h"

#include <string>
#include <vector>

#include "datatypes/action.h"
#include "datatypes/block.h"
#include "datatypes/callable-text.h"
#include "datatypes/context.h"
#include "datatypes/none.h"
#include "datatypes/integer.h"
#include "datatypes/op.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"
#include "datatypes/words.h"

namespace native {

alloc::node_t context_of(const cell_t* v) {
    return alloc::buffer_of(v->w3)->cells()[0].w3;
}

namespace {

// The shape of each entry's spec, by type (native!, action!) and index, as the first value made
// for it (the boot's) had it.
struct shape_t {
    // Needed apart from kinds, because a spec without words or refinements has an empty shape that
    // is still valid.
    bool known = false;
    std::string kinds;
    alloc::node_t spec = 0;  // that first spec's block, kept alive (mark_first_specs)
};
std::vector<shape_t> shapes[2];
// Grows the table on demand, which can move its elements. The returned reference is good only
// until a later call for the same type grows the table again.
shape_t& recorded_shape(uint32_t type, uint32_t index) {
    auto& table = shapes[type == type::action ? 1 : 0];
    if (table.size() <= index) table.resize(index + 1);
    return table[index];
}

// The shapes table lies outside any cell, so the collector learns of these blocks only through
// this callback, which init registers.
void mark_first_specs() {
    for (auto& table : shapes)
        for (const shape_t& s : table)
            if (s.spec) collector::mark_node(s.spec);
}

}  // namespace

// Does not grow the table as recorded_shape does: an index past the end simply gives 0.
alloc::node_t first_spec(uint32_t type, uint32_t index) {
    auto& table = shapes[type == type::action ? 1 : 0];
    return index < table.size() ? table[index].spec : 0;
}

std::string spec_shape(alloc::node_t spec) {
    std::string shape;
    alloc::series_buffer_t* b = alloc::buffer_of(spec);
    // Counts from the head of the series. Type blocks, strings and other cells add nothing, so [a
    // [integer!] /part n] gives "ara".
    for (uint32_t i = 0; i < b->tail / sizeof(cell_t); i++) {
        uint32_t t = cell::type_of(b->cells() + i);
        if (t == type::word || t == type::get_word || t == type::lit_word) shape += 'a';
        else if (t == type::refinement) shape += 'r';
    }
    return shape;
}

// Computes the shape from the spec as it is now, so an edit to a type block or a doc string
// passes, while an added or removed argument word does not.
bool shape_kept_q(const cell_t* v) {
    const shape_t& s = recorded_shape(cell::type_of(v), v->w1);
    return s.known && spec_shape(v->w2) == s.kinds;
}

cell_t* push(uint32_t type, const cell_t* spec_block, uint32_t index) {
    alloc::node_t spec = spec_block->w2;
    // The allocations below may run the collector while the new cell is still unset!, so the spec
    // and the more block are held explicitly until v refers to them as a finished value.
    collector::held_node hold_spec(spec);
    cell_t* v = stack::push_slot();
    *v = cell::unset();
    alloc::node_t more = alloc::alloc_unset_cells(2);
    collector::held_node hold_more(more);
    v->w2 = spec;
    v->w3 = more;
    // Two cells of 16 bytes each.
    alloc::buffer_of(more)->tail = 32;
    cell_t from = cell::block(spec);
    alloc::node_t ctx = context::make_from_spec(&from, true, false, context::function_kind);
    // The buffer is looked up after make_from_spec, because that call allocates and an address
    // taken earlier might no longer hold.
    alloc::series_buffer_t* m = alloc::buffer_of(more);
    m->cells()[0] = *context::cell_of(ctx);
    m->cells()[1] = none::value;
    v->w1 = index;
    // The type is set once w1, w2 and w3 are filled in, and the context's owner is copied from v
    // only after that, so the owner is a complete value.
    v->header = type;
    *context::owner_of(ctx) = *v;
    shape_t& shape = recorded_shape(type, index);
    // Only the first value made for an entry records its shape and spec; later ones leave the
    // record alone.
    if (!shape.known) shape = {true, spec_shape(spec), spec};
    return v;
}

cell_t* make_checked(cell_t* spec, int type, bool (*valid)(int32_t)) {
    cell_t dt = cell::datatype(type);
    if (!cell::is(spec, type::block)) fire(err::script_bad_make_arg, &dt, spec);
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(spec));
    // The tail counts from the series head, so cells before the block's current position count
    // too.
    if (b->tail / 16 != 2) fire(err::script_bad_make_arg, &dt, spec);
    cell_t first = b->cells()[0];
    cell_t second = b->cells()[1];
    if (!cell::is(&first, type::block)) fire(err::script_bad_make_arg, &dt, spec);
    // The type test comes first, so valid sees only a real integer. It must accept the number
    // before that number indexes the shapes, whose table grows to fit it.
    if (!cell::is(&second, type::integer) || !valid(integer::get(&second)))
        fire(err::script_bad_make_arg, &dt, spec);
    // The entry reads its arguments where the first spec made for it put them: a later value
    // of the same entry must have that spec's shape.
    uint32_t number = static_cast<uint32_t>(integer::get(&second));
    const shape_t& shape = recorded_shape(static_cast<uint32_t>(type), number);
    // An entry not seen before has no shape to match, and push records this one. After a first
    // spec of shape "ara", one of shape "aa" raises.
    if (shape.known && shape.kinds != spec_shape(series::node_of(&first))) fire(err::script_bad_make_arg, &dt, spec);
    return push(static_cast<uint32_t>(type), &first, number);
}

// The proto is ignored: the result is a new cell on the value stack.
cell_t* make(cell_t* proto, cell_t* spec, int type) { return make_checked(spec, type, hooks::native_q); }

cell_t* reflect(cell_t* value, int field_symbol) {
    // The result is gathered in a local because value may itself be the first argument cell, which
    // is overwritten at the end.
    cell_t result;
    if (field_symbol == words::spec) {
        result = cell::block(value->w2);
    } else if (field_symbol == words::body) {
        // An op! is judged by what it wraps. Functions and routines give the first cell of their
        // more block as the body, while other types give their table index as an integer.
        uint32_t wrapped = cell::is(value, type::op) ? op::wrapped_type(value) : cell::type_of(value);
        if (wrapped == type::function || wrapped == type::routine)
            result = alloc::buffer_of(value->w3)->cells()[0];
        else
            result = cell::integer(value->w1);
    } else {
        fire(err::internal_not_done);
    }
    *stack::arguments = result;
    return stack::arguments;
}

int form(cell_t*, cell_t* buffer, cell_t*, int part) {
    string::append_text(buffer, "?native?");
    // The text is 8 characters long and is appended whole, so the remaining part can go below
    // zero.
    return part - 8;
}

// "make native! [" spec "]": shared by native! and action!.
int mold_made(const char* prefix, cell_t* value, cell_t* buffer, mold_opts_t opts) {
    string::append_text(buffer, prefix);
    cell_t spec = cell::block(value->w2);
    // Both prefixes, for native! and action!, are 14 characters long; a prefix of another length
    // would throw the remaining part off.
    opts.part -= 14;
    opts.part = block::mold(&spec, buffer, opts);
    string::append_char(buffer, ']');
    return opts.part - 1;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return mold_made("make native! [", value, buffer, opts);
}

int compare(cell_t* v1, cell_t* v2, int mode) {
    // Passes the table indexes along, so two values made for the same entry compare by the same
    // number even if their spec blocks differ.
    return callable::compare_word(v1, v2, mode, v1->w1, v2->w1);
}

namespace {
// The spec and the more block.
void mark_payload(const cell_t* c) {
    // w1 is a plain index, not a node, so only w2 and w3 are marked.
    collector::mark_node(c->w2);
    collector::mark_node(c->w3);
}
// Each push allocates its own more block, so copies of one value hash alike, but the hash does not
// identify the table entry.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_int(c->w3); }
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.reflect = reflect;
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.mark = mark_payload;
    row.hash = hash_payload;
    row.reference = reference_t::yes;
    datatype::register_(type::native, 0, "native!", row);
    // Without this callback a recorded first spec could be collected once no live value refers to
    // it.
    collector::add_mark_callback(mark_first_specs);
}

}  // namespace native
