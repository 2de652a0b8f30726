// Tulbin records of contexts and what binds to them: objects, functions, the words bound to
// them (and, in the boot image, global definitions), natives and actions, errors.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/op.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/natives.h"
#include "runtime/actions.h"
#include "runtime/catalogue.h"
#include "runtime/raise.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "services/tulbin-internal.h"
#include "services/tulbin-read.h"

namespace tulbin {

using alloc::node_t;

// A context's word table: n symbols added in order, no symbol twice.
void reader_t::add_words(node_t ctx, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        size_t at = p_;
        int32_t sym = static_cast<int32_t>(symbol());
        int32_t index = -1;
        context::add_word(context::cell_of(ctx), sym, false, &index);
        if (index != static_cast<int32_t>(i)) bad(at);
    }
}

// The words of a new object's or function's context, then where it goes: a word record being
// read is bound to it (its index checked against the n words), anything else gets the value
// appended, whose index in the parent is returned (0 for a word).
uint32_t reader_t::place_context(cell_t* parent, cell_t* word, node_t ctx, uint32_t n,
                                 const cell_t& value, const head_t& h, size_t at) {
    add_words(ctx, n);
    if (!word) return append(parent, value, h.nl);
    if (static_cast<uint32_t>(word::index_of(word)) >= n) bad(at);
    word::set_context(word, ctx);
    append(parent, *word, h.nl);
    return 0;
}

// A context's flags and word count (full: in the context record's header).
reader_t::ctx_head_t reader_t::context_head() {
    size_t at = p_;
    ctx_head_t c{};
    if (full_) {
        uint32_t hdr = le32();
        if ((hdr & 0xFF) != type::context) bad(at);
        c.kind = (hdr >> full::kind_shift) & 3;
        c.stack = (hdr & full::stack_held) != 0;
        c.object = (hdr & full::for_object) != 0;
        c.values = (hdr & full::values_follow) != 0 && !c.stack;
    } else {
        uint32_t f = u8();
        c.kind = f & 3;
        c.stack = (f & ctx_stack) != 0;
        c.object = (f & ctx_object) != 0;
        c.values = (f & ctx_values) != 0 && !c.stack;
    }
    if (c.kind > context::object_kind) bad(at);
    c.n = count(1);
    return c;
}

// The values of a heap context: n records, or n unset cells.
void reader_t::context_values(node_t ctx, const ctx_head_t& c) {
    node_t vals = context::values_of(context::cell_of(ctx));
    alloc::buffer_of(vals)->tail = 0;
    if (c.values) {
        fill(vals, c.n);
    } else {
        alloc::series_buffer_t* b = alloc::buffer_of(vals);
        for (uint32_t i = 0; i < c.n; i++) b->cells()[i] = cell::unset();
        b->tail = c.n * sizeof(cell_t);
    }
}

// An object (or a standalone context): made, placed in the parent or bound to the word, then
// filled. `word` is a stack cell holding the word record's cell, or null.
void reader_t::object_content(cell_t* parent, const head_t& h, cell_t* word) {
    size_t at = p_;
    bool events = full_ ? (h.bits & full::events) != 0 : h.alt;
    if (h.type == type::object) {
        signed_number();  // the writer's class id: this run gives the object its own
        if (events) {
            signed_number();
            signed_number();
        }
        if (!full_ && (u8() & 0x3F) != type::context) bad(at);
    }
    ctx_head_t c = context_head();
    if (c.stack) bad(at);
    node_t ctx = context::make_node(static_cast<int32_t>(c.n), false, c.object, nullptr,
                                    context::object_kind);
    cell_t* obj = stack::push_slot();
    *obj = cell::object(type::object, ctx, object::next_class_id());
    *context::owner_of(ctx) = *obj;
    uint32_t index = place_context(parent, word, ctx, c.n, *obj, h, at);
    context_values(ctx, c);
    if (events) {
        object::attach_events(obj);
        if (!word) {
            cell_t o = *obj;
            if (h.nl) o.header |= cell::new_line_flag;
            *slot(parent, index) = o;
        }
    }
    stack::top = obj;
}

// A function's spec or body: a block record whose series the function takes.
void reader_t::function_block(node_t fill_node, cell_t* f, bool body) {
    size_t at = p_;
    bool ref = false;
    uint32_t n = 0;
    if (full_) {
        uint32_t hdr = le32();
        if ((hdr & 0xFF) != type::block) bad(at);
        ref = (hdr & full::reference) != 0;
        le32();  // the head index, not used
    } else {
        for (;;) {
            uint32_t b = u8();
            if (b == new_line_prefix) continue;
            if (b == reference_prefix) {
                ref = true;
                continue;
            }
            if ((b & 0x3F) != type::block) bad(at);
            if (b & alt_bit) varint();
            break;
        }
    }
    node_t node = fill_node;
    if (ref) {
        cell_t target = path();
        if (!cell::is(&target, type::block)) bad(at);
        node = series::node_of(&target);
    } else {
        n = count(1);
        fill(fill_node, n);
    }
    if (body) {
        cell_t* more = cells_of(function::more_node(f));
        more[function::more_body] = cell::block(node);
    } else {
        function::set_spec(f, node);
    }
}

void reader_t::function_content(cell_t* parent, const head_t& h, cell_t* word) {
    size_t at = p_;
    uint32_t spec_len = count(1), body_len = count(1);
    if (!full_ && (u8() & 0x3F) != type::context) bad(at);
    ctx_head_t c = context_head();
    if (!c.stack || c.kind != context::function_kind) bad(at);
    cell_t* f = stack::push_slot();
    *f = cell::none();
    node_t ctx = context::make_node(static_cast<int32_t>(c.n), true, false, nullptr,
                                    context::function_kind);
    *f = cell::callable(type::function, ctx, 0, 0);
    node_t spec = alloc::alloc_cells(spec_len ? spec_len : 1);
    function::set_spec(f, spec);
    node_t more = alloc::alloc_unset_cells(5);
    alloc::buffer_of(more)->tail = 5 * sizeof(cell_t);
    function::set_more(f, more);
    node_t body = alloc::alloc_cells(body_len ? body_len : 1);
    cells_of(more)[function::more_body] = cell::block(body);
    // The spec and body may refer back to the function through a word of its context, which
    // finds the function in the owner cell.
    *context::owner_of(ctx) = *f;
    uint32_t index = place_context(parent, word, ctx, c.n, *f, h, at);
    function_block(spec, f, false);
    function_block(body, f, true);
    // The context must be the one the spec makes: calls size their frames from it.
    cell_t spec_block = cell::block(function::spec_node(f));
    function::validate_spec(&spec_block);
    node_t check = context::make_from_spec(&spec_block, true, false, context::function_kind);
    int32_t words = context::word_count(ctx);
    if (context::word_count(check) != words) bad(at);
    for (int32_t i = 0; i < words; i++)
        if (symbol::resolve(static_cast<uint32_t>(word::symbol_of(context::word_at(check, i)))) !=
            symbol::resolve(static_cast<uint32_t>(word::symbol_of(context::word_at(ctx, i)))))
            bad(at);
    *context::owner_of(ctx) = *f;  // a spec read as a reference replaced f's spec node
    if (!word) {
        cell_t v = *f;
        if (h.nl) v.header |= cell::new_line_flag;
        *slot(parent, index) = v;
    }
    stack::top = f;
}

void reader_t::word_record(cell_t* parent, const head_t& h) {
    size_t at = h.at;
    uint32_t sym = symbol();
    cell_t w = cell::any_word(h.type, sym);
    bool global;
    int32_t index = -1;
    uint32_t context_at = 0;
    if (full_) {
        if (boot_) {
            context_at = le32();
            index = static_cast<int32_t>(le32());
            global = context_at == 0xFFFFFFFF;
        } else {
            index = static_cast<int32_t>(le32());
            global = (h.bits & full::global) != 0;
        }
    } else {
        global = !h.alt;
        if (!global) {
            if (boot_) context_at = varint();
            index = zigzag();
        }
    }
    if (global) {
        w = global_word(sym);
        cell::set_type(&w, h.type);
    } else if (boot_) {
        // Bound to the context of a value this image put in the root block.
        uint64_t k = static_cast<uint64_t>(root_before_) + context_at;
        if (k >= cell_total(series::node_of(out_))) bad(at);
        cell_t owner = cells_of(series::node_of(out_))[k];
        node_t ctx = owner_context(owner);
        if (!ctx) bad(at);
        if (index == -1) index = context::find_word(context::cell_of(ctx), static_cast<int32_t>(sym), false);
        if (index < 0 || index >= context::word_count(ctx)) bad(at);
        word::set_context(&w, ctx);
        word::set_index(&w, index);
    } else if (h.ref) {
        cell_t target = path();
        node_t ctx = owner_context(target);
        if (!ctx || ctx == context::global) bad(at);
        if (index < 0 || index >= context::word_count(ctx)) bad(at);
        word::set_context(&w, ctx);
        word::set_index(&w, index);
    } else {
        // The owner follows: an object! or function! record, with no parent of its own.
        size_t oat = p_;
        head_t oh{};
        oh.at = oat;
        if (full_) {
            oh.bits = le32();
            oh.type = oh.bits & 0xFF;
            if (oh.bits & full::reference) bad(oat);
        } else {
            uint32_t b = u8();
            oh.type = b & 0x3F;
            oh.alt = (b & alt_bit) != 0;
        }
        if (oh.type != type::object && oh.type != type::function) bad(oat);
        oh.nl = h.nl;
        if (index < 0) bad(at);
        cell_t* ws = stack::push(&w);
        word::set_index(ws, index);
        if (oh.type == type::object) object_content(parent, oh, ws);
        else function_content(parent, oh, ws);
        stack::top = ws;
        return;
    }
    if (h.def) {
        // A global definition: the word, then its value; neither stays in the parent.
        uint32_t before = cell_total(series::node_of(parent));
        cell_t* ws = stack::push(&w);
        value(parent);
        if (cell_total(series::node_of(parent)) <= before) bad(at);
        cell_t v = cells_of(series::node_of(parent))[before];
        if (h.type == type::issue) {
            // An issue behind the prefix is a plain issue! value.
            stack::top = ws;
            append(parent, w, false);
            return;
        }
        cell_t word = *ws;
        context::set(&word, &v);
        series::buffer(parent)->tail = before * sizeof(cell_t);
        stack::top = ws;
        return;
    }
    append(parent, w, h.nl);
}

void reader_t::native_record(cell_t* parent, const head_t& h) {
    size_t at = p_;
    uint32_t index = number();
    uint32_t top = h.type == type::action ? static_cast<uint32_t>(act::count_) - 1
                                          : static_cast<uint32_t>(natives::native_count);
    if (index < 1 || index > top) bad(at);
    // Path selection, the empty slot and comparison have no word: no value stands for them.
    if (h.type == type::action && (index == act::eval_path || index == act::compare || index == 8))
        bad(at);
    if (boot_) {
        // The build's own image makes the natives: the spec follows the value in the parent.
        uint32_t before = append(parent, cell::none(), h.nl);
        size_t sat = p_;
        value(parent);
        cell_t spec = cells_of(series::node_of(parent))[before + 1];
        if (!cell::is(&spec, type::block)) bad(sat);
        cell_t* v = native::push(h.type, &spec, index);
        cell_t made = *v;
        stack::top = v;
        if (h.nl) made.header |= cell::new_line_flag;
        *slot(parent, before) = made;
        return;
    }
    // A document's spec is read and dropped: this build's spec tells the entry how many
    // arguments it reads.
    node_t spec = native::first_spec(h.type, index);
    if (!spec) bad(at);
    cell_t* tmp = stack::push_slot();
    *tmp = cell::none();  // marked by a collection while the block is made
    *tmp = cell::block(alloc::alloc_cells(1));
    size_t sat = p_;
    value(tmp);
    if (!cell::is(block::ts_abs_at(tmp, 0), type::block)) bad(sat);
    cell_t spec_block = cell::block(spec);
    cell_t* v = native::push(h.type, &spec_block, index);
    append(parent, *v, h.nl);
    stack::top = tmp;
}

void reader_t::error_record(cell_t* parent, const head_t& h) {
    size_t at = p_;
    uint32_t code = number();
    if (!catalogue::find(code)) bad(at);
    cell_t* e = error::create(static_cast<err::id>(code));
    append(parent, *e, h.nl);
    node_t vals = context::values_of(context::cell_of(object::context_of(e)));
    cell_t* b = stack::push_slot();
    *b = cell::block(vals);
    alloc::buffer_of(vals)->tail = error::f_arg1 * sizeof(cell_t);
    records(b, error::f_stack - error::f_arg1 + 1);
    alloc::buffer_of(vals)->tail = error::field_count * sizeof(cell_t);
    // A stack field holding a frame position means nothing in this run.
    cell_t* st = error::field(e, error::f_stack);
    if (cell::is(st, type::integer)) *st = cell::none();
    stack::top = e;
}

}  // namespace tulbin
