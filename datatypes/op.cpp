// op! values: a two-argument native!, action!, function! or routine! called infix.
#include "datatypes/op.h"

#include "datatypes/block.h"
#include "datatypes/callable-text.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "datatypes/words.h"
#include "datatypes/word.h"

namespace op {

namespace {
// Falls back to interning the name while words::ref::local is still unset. Resolving here and in
// valid_spec_q makes both sides of the comparison canonical symbols.
uint32_t local_symbol() {
    return symbol::resolve(words::ref::local ? words::ref::local->w2 : symbol::make("local"));
}
uint32_t extern_symbol() {
    return symbol::resolve(words::ref::extern_ ? words::ref::extern_->w2 : symbol::make("extern"));
}
}  // namespace

// Counts arguments until a /local, /extern or set-word ends them; cells of other types, such as
// doc strings and type blocks, are skipped. [a b /local c] stops at /local with a count of 2 and
// passes.
bool valid_spec_q(alloc::node_t spec) {
    alloc::series_buffer_t* b = alloc::buffer_of(spec);
    uint32_t n = b->tail / 16;
    int count = 0;
    bool word_seen = false;
    for (uint32_t i = 0; i < n; i++) {
        const cell_t* v = b->cells() + i;
        switch (cell::type_of(v)) {
            case type::word:
                word_seen = true;
                count++;
                break;
            case type::lit_word: case type::get_word:
                // A lit-word or get-word is accepted only after a plain word, so [a 'b] passes and
                // ['a b] fails.
                if (!word_seen) return false;
                count++;
                break;
            case type::refinement: {
                uint32_t s = symbol::resolve(static_cast<uint32_t>(word::symbol_of(v)));
                if (s == local_symbol() || s == extern_symbol())
                    return count == 2;
                // A refinement other than those two rejects the spec, even after two good
                // arguments.
                return false;
            }
            case type::set_word: return count == 2;
            default: break;
        }
    }
    return count == 2;
}

cell_t* make(cell_t* proto, cell_t* spec, int) {
    uint32_t t = cell::type_of(spec);
    if (t != type::action && t != type::native && t != type::function && t != type::routine) {
        cell_t dt = cell::datatype(t);
        fire(err::script_invalid_type, &dt);
    }
    // The type check above must come first: only for these four types is w2 read as a spec node.
    if (!valid_spec_q(spec->w2)) fire(err::script_bad_op_spec);
    cell_t v = *spec;
    // Cell 3 of the more block gets the value while v still has its function or routine header;
    // the next line turns v into the op.
    if (t == type::function || t == type::routine) alloc::buffer_of(spec->w3)->cells()[3] = v;
    v.header = cell::op_header(t);
    *proto = v;
    return proto;
}

int form(cell_t*, cell_t* buffer, cell_t*, int part) {
    string::append_text(buffer, "?op?");
    return part - 4;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    string::append_text(buffer, "make op! ");
    // opts.part falls by the characters appended: 9 here, then 5 for the function prefix or 1 for
    // the bracket.
    opts.part -= 9;
    bool function = wrapped_type(value) == type::function;
    string::append_text(buffer, function ? "func " : "[");
    opts.part -= function ? 5 : 1;
    cell_t spec = cell::block(value->w2);
    opts.part = block::mold(&spec, buffer, opts);
    if (function) {
        // Cell 0 of the more block holds the function's body; when it is no block, the text ends
        // after the spec.
        cell_t body = alloc::buffer_of(value->w3)->cells()[0];
        opts.only = false;
        if (cell::is(&body, type::block)) opts.part = block::mold(&body, buffer, opts);
    } else {
        string::append_char(buffer, ']');
        opts.part -= 1;
    }
    return opts.part;
}

int compare(cell_t* v1, cell_t* v2, int mode) {
    return callable::compare_word(v1, v2, mode, v1->w1, v2->w1);
}

namespace {
// The spec and the more block, and the context of a wrapped function or routine.
void mark_payload(const cell_t* c) {
    collector::mark_node(c->w2);
    collector::mark_node(c->w3);
    uint32_t wrapped = cell::op_wrapped_type(c);
    // For a wrapped native or action w1 is no context, so it must not be marked as one.
    if (wrapped == type::function || wrapped == type::routine) collector::mark_context(c->w1);
}
// Hashes w1 to w3 and leaves the header out, so header flags don't affect the result.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_cell_words(c, 1, 12); }
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.reflect = inherit_slot<slot::reflect>();
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.mark = mark_payload;
    row.hash = hash_payload;
    row.reference = reference_t::yes;
    datatype::register_(type::op, type::native, "op!", row);
}

}  // namespace op
