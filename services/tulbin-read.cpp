// The Tulbin reader, both formats, documents and the boot image. The document is read from
// memory of its own (a copy, or the decompressed data), so only the values being made move
// when the collector runs: every block being filled is a cell on the value stack, and a cell
// placed in a parent is found again by its index there.
#include <cmath>
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/date.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/hash.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/op.h"
#include "datatypes/symbol.h"
#include "datatypes/vector.h"
#include "datatypes/word.h"
#include "evaluator/natives.h"
#include "runtime/actions.h"
#include "runtime/catalogue.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "services/tulbin-internal.h"
#include "services/tulbin-read.h"

namespace tulbin {

namespace {

using alloc::node_t;

cell_t* cells_of(node_t n) { return alloc::buffer_of(n)->cells(); }
uint32_t cell_total(node_t n) { return alloc::buffer_of(n)->tail / sizeof(cell_t); }

bool valid_utf8(const uint8_t* p, const uint8_t* end) {
    while (p < end) {
        int32_t cp;
        p = unicode::fast_decode_utf8_char(p, end, &cp);
        if (cp < 0) return false;
    }
    return true;
}

}  // namespace

reader_t::reader_t(const uint8_t* doc, size_t size, bool boot) : doc_(doc), size_(size), boot_(boot) {}

void reader_t::bad(size_t at) {
    cell_t n = cell::integer(static_cast<int32_t>(at + 1));
    fire(err::script_tb_invalid_record, &n);
}

void reader_t::need(size_t n) {
    if (end_ - p_ < n) bad(p_);
}
uint32_t reader_t::u8() {
    need(1);
    return doc_[p_++];
}
uint32_t reader_t::le32() {
    need(4);
    uint32_t w;
    std::memcpy(&w, doc_ + p_, 4);
    p_ += 4;
    return w;
}
uint32_t reader_t::varint() {
    uint32_t v = 0;
    for (int i = 0; i < 5; i++) {
        size_t at = p_;
        uint32_t b = u8();
        if (i == 4 && b > 0x0F) bad(at);
        v |= (b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return v;
    }
    bad(p_ - 1);
}
int32_t reader_t::zigzag() {
    uint32_t v = varint();
    return static_cast<int32_t>((v >> 1) ^ (0u - (v & 1)));
}
uint32_t reader_t::number() { return full_ ? le32() : varint(); }
int32_t reader_t::signed_number() { return full_ ? static_cast<int32_t>(le32()) : zigzag(); }
// A count of items each at least `each` bytes long, checked against the bytes left.
uint32_t reader_t::count(size_t each) {
    size_t at = p_;
    int32_t n = static_cast<int32_t>(number());
    if (n < 0 || static_cast<uint64_t>(n) * each > end_ - p_) bad(at);
    return static_cast<uint32_t>(n);
}

uint32_t reader_t::symbol() {
    size_t at = p_;
    uint32_t i = number();
    if (i >= nsym_) bad(at);
    last_symbol_ = i;
    if (syms_[i] >= 0) return static_cast<uint32_t>(syms_[i]);
    uint32_t off;
    std::memcpy(&off, doc_ + offsets_ + 4 * static_cast<size_t>(i), 4);
    if (off >= strings_size_) bad(at);
    const uint8_t* name = doc_ + strings_ + off;
    const uint8_t* stop = doc_ + strings_ + strings_size_;
    const uint8_t* z = static_cast<const uint8_t*>(std::memchr(name, 0, static_cast<size_t>(stop - name)));
    if (!z || z == name || !valid_utf8(name, z)) bad(at);
    uint32_t id = symbol::make_from_utf8(name, static_cast<uint32_t>(z - name));
    syms_[i] = static_cast<int32_t>(id);
    return id;
}

// ---- the output -----------------------------------------------------------------------------

// Appends a value to the block held in the stack cell; returns its absolute index there. The
// value rides on the stack meanwhile: a series just made is reachable from nothing else while
// the parent grows.
uint32_t reader_t::append(cell_t* parent, cell_t c, bool nl) {
    if (nl) c.header |= cell::new_line_flag;
    cell_t* held = stack::push(&c);
    block::append_cell(parent, held);
    stack::top = held;
    return cell_total(parent->w2) - 1;
}
cell_t* reader_t::slot(cell_t* parent, uint32_t index) { return cells_of(parent->w2) + index; }

// ---- references -----------------------------------------------------------------------------

cell_t reader_t::path() {
    size_t at = p_;
    uint32_t n;
    if (full_) {
        if (le32() != full::reference_record) bad(at);
        n = le32();
        if (n < 1 || n > max_path || static_cast<uint64_t>(n) * 4 > end_ - p_) bad(at);
    } else {
        n = varint();
        if (n < 1 || n > max_path || n > end_ - p_) bad(at);
    }
    path_.resize(n);
    for (uint32_t i = 0; i < n; i++) path_[i] = number();
    return resolve(at);
}

// The cell the path designates, counted from the output block's first cell.
cell_t reader_t::resolve(size_t at) {
    cell_t cur = *out_;
    cur.w1 = 0;
    size_t n = path_.size();
    for (size_t k = 0; k < n; k++) {
        uint32_t i = path_[k];
        uint32_t t = cell::type_of(&cur);
        node_t series = 0;
        if (any_word_q(t)) {
            node_t ctx = cur.w1;
            if (ctx == 0 || ctx == context::global) bad(at);
            cell_t* cc = context::cell_of(ctx);
            if (context::stack_held_q(cc)) {
                cur = *context::owner_of(ctx);
                if (!cell::is(&cur, type::function)) bad(at);
                t = type::function;
            } else {
                series = cc->w2;
            }
        }
        if (block_like_q(t) || t == type::hash || t == type::map) {
            series = cur.w2;
        } else if (t == type::object || t == type::error) {
            series = context::cell_of(cur.w1)->w2;
            if (t == type::error) i += error::f_arg1;
        } else if (t == type::native || t == type::action) {
            series = cur.w2;
        } else if (t == type::function || t == type::op) {
            if (i == 0) {
                if (k + 1 == n) {
                    cur = cell::block(cur.w2);
                    continue;
                }
                series = cur.w2;
                i = path_[++k];
            } else if (i == 1 && t == type::function) {
                cur = *function::body_of(&cur);
                if (!cell::is(&cur, type::block)) bad(at);
                continue;
            } else {
                bad(at);
            }
        } else if (!series) {
            bad(at);
        }
        if (!series || i >= cell_total(series)) bad(at);
        cur = cells_of(series)[i];
    }
    cur.header &= ~cell::new_line_flag;
    return cur;
}

// ---- records --------------------------------------------------------------------------------

void reader_t::records(cell_t* parent, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) value(parent);
}

// Reads `n` records into a block made for them, held in a stack cell.
void reader_t::fill(node_t node, uint32_t n) {
    cell_t* b = stack::push_slot();
    *b = cell::block(node);
    records(b, n);
    stack::top = b;
}

// The head and (unless a reference) the count of a block-like record; returns the block's
// node, or 0 after a reference was appended.
void reader_t::block_record(cell_t* parent, const head_t& h) {
    size_t at = p_;
    uint32_t head = 0;
    if (full_ || h.alt) head = number();
    if (static_cast<int32_t>(head) < 0) bad(at);
    if (h.ref) {
        cell_t target = path();
        uint32_t tt = cell::type_of(&target);
        if (tt == type::native || tt == type::action) target = cell::block(target.w2), tt = type::block;
        bool ok = h.type == type::hash ? tt == type::hash : (block_like_q(tt) || tt == type::hash);
        if (!ok) bad(at);
        cell_t c = cell::series(h.type, target.w2, head);
        if (h.type == type::hash) c = target, c.w1 = head;
        append(parent, c, h.nl);
        return;
    }
    uint32_t n = count(1);
    if (head > n) bad(at);
    node_t node = alloc::alloc_cells(n ? n : 1);
    cell_t c = cell::series(h.type == type::hash ? type::block : h.type, node, head);
    uint32_t index = append(parent, c, h.nl);
    fill(node, n);
    if (h.type == type::hash) {
        cell_t* s = stack::push(slot(parent, index));
        hash::make_index(s);
        *slot(parent, index) = *s;
        stack::top = s;
    }
}

void reader_t::map_record(cell_t* parent, const head_t& h) {
    size_t at = p_;
    if (h.ref) {
        cell_t target = path();
        if (!cell::is(&target, type::map)) bad(at);
        append(parent, target, h.nl);
        return;
    }
    uint32_t n = count(1);
    if (n & 1) bad(at);
    node_t node = alloc::alloc_cells(n ? n : 2);
    uint32_t index = append(parent, cell::block(node), h.nl);
    fill(node, n);
    for (uint32_t i = 0; i < n; i += 2)
        if (!map::valid_key_type(cell::type_of(cells_of(node) + i))) bad(at);
    cell_t* s = stack::push(slot(parent, index));
    cell_t blk = *s;
    map::make_at(s, &blk, 0);
    if (h.nl) s->header |= cell::new_line_flag;
    *slot(parent, index) = *s;
    stack::top = s;
}

void reader_t::bytes_record(cell_t* parent, const head_t& h) {
    size_t at = p_;
    uint32_t t = h.type;
    uint32_t head = 0;
    if (t != type::bitset && (full_ || h.alt)) head = number();
    if (static_cast<int32_t>(head) < 0) bad(at);
    if (h.ref) {
        cell_t target = path();
        uint32_t tt = cell::type_of(&target);
        bool ok = string_like_q(t) ? string_like_q(tt) : tt == t;
        if (!ok) bad(at);
        if (string_like_q(t) || t == type::binary) cell::set_type(&target, t);
        if (t != type::bitset) target.w1 = head;
        append(parent, target, h.nl);
        return;
    }
    uint32_t unit = 1, len = 0, et = 0;
    if (string_like_q(t)) {
        if (full_) {
            unit = (h.bits >> full::unit_shift) & 0xFF;
            len = le32();
        } else {
            uint32_t v = varint();
            if ((v & 3) == 3) bad(at);
            unit = 1u << (v & 3);
            len = v >> 2;
        }
        if (unit != 1 && unit != 2 && unit != 4) bad(at);
    } else if (t == type::vector) {
        if (full_) {
            unit = (h.bits >> full::unit_shift) & 0xFF;
            len = le32();
            et = le32();
        } else {
            uint32_t b = u8();
            unit = 1u << (b & 3);
            et = b >> 2;
            len = varint();
        }
        bool fits = (et == type::char_ || et == type::integer) ? (unit == 1 || unit == 2 || unit == 4)
                    : et == type::float_ ? (unit == 4 || unit == 8)
                    : et == type::percent ? unit == 8 : false;
        if (!fits) bad(at);
    } else {
        len = number();
    }
    if (static_cast<uint64_t>(len) * unit > end_ - p_ || static_cast<int32_t>(len) < 0) bad(at);
    if (head > len) bad(at);
    size_t nbytes = static_cast<size_t>(len) * unit;
    const uint8_t* src = doc_ + p_;
    if (unit == 4 && t != type::vector)
        for (size_t i = 0; i < nbytes; i += 4) {
            uint32_t cp;
            std::memcpy(&cp, src + i, 4);
            if (cp > 0x10FFFF) bad(p_ + i);
        }
    cell_t c;
    if (t == type::vector) {
        cell_t* v = stack::push_slot();
        *v = cell::none();
        vector::make_at(v, len, et, unit);
        c = *v;
        stack::top = v;
        c.w1 = head;
    } else {
        node_t node = alloc::alloc_series(len ? len : 1, unit, 0);
        c = cell::series(t, node, head);
    }
    alloc::series_buffer_t* b = alloc::buffer_of(c.w2);
    util::copy_bytes(b->data(), src, nbytes);
    b->tail = static_cast<uint32_t>(nbytes);
    if (t == type::bitset && (full_ ? (h.bits & full::complemented) != 0 : h.alt))
        b->flags |= alloc::flag_complemented;
    p_ += nbytes;
    if (full_) align4();
    append(parent, c, h.nl);
}

void reader_t::align4() {
    size_t to = (p_ + 3) & ~static_cast<size_t>(3);
    if (to > end_) bad(p_);
    p_ = to;
}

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
    node_t vals = context::cell_of(ctx)->w2;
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
    add_words(ctx, c.n);
    uint32_t index = 0;
    if (word) {
        if (word->w3 >= c.n) bad(at);
        word->w1 = ctx;
        append(parent, *word, h.nl);
    } else {
        index = append(parent, *obj, h.nl);
    }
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
        node = target.w2;
    } else {
        n = count(1);
        fill(fill_node, n);
    }
    if (body) {
        cell_t* more = cells_of(f->w3);
        more[function::more_body] = cell::block(node);
    } else {
        f->w2 = node;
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
    *context::owner_of(ctx) = *f;
    node_t spec = alloc::alloc_cells(spec_len ? spec_len : 1);
    f->w2 = spec;
    node_t more = alloc::alloc_unset_cells(5);
    alloc::buffer_of(more)->tail = 5 * sizeof(cell_t);
    f->w3 = more;
    node_t body = alloc::alloc_cells(body_len ? body_len : 1);
    cells_of(more)[function::more_body] = cell::block(body);
    *context::owner_of(ctx) = *f;
    add_words(ctx, c.n);
    uint32_t index = 0;
    if (word) {
        if (word->w3 >= c.n) bad(at);
        word->w1 = ctx;
        append(parent, *word, h.nl);
    } else {
        index = append(parent, *f, h.nl);
    }
    function_block(spec, f, false);
    function_block(body, f, true);
    // The context must be the one the spec makes: calls size their frames from it.
    cell_t spec_block = cell::block(f->w2);
    function::validate_spec(&spec_block);
    node_t check = context::make_from_spec(&spec_block, true, false, context::function_kind);
    int32_t words = context::word_count(ctx);
    if (context::word_count(check) != words) bad(at);
    for (int32_t i = 0; i < words; i++)
        if (symbol::resolve(context::word_at(check, i)->w2) != symbol::resolve(context::word_at(ctx, i)->w2))
            bad(at);
    *context::owner_of(ctx) = *f;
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
        // Bound once per symbol of the document: a global word's index never changes.
        uint32_t k = last_symbol_;
        if (!global_words_[k].w1) {
            word::make_at(static_cast<int32_t>(sym), &w);
            global_words_[k] = w;
        }
        w = global_words_[k];
        cell::set_type(&w, h.type);
        w.header &= ~cell::new_line_flag;
    } else if (boot_) {
        // Bound to the context of a value this image put in the root block.
        uint64_t k = static_cast<uint64_t>(root_before_) + context_at;
        if (k >= cell_total(out_->w2)) bad(at);
        cell_t owner = cells_of(out_->w2)[k];
        node_t ctx = owner_context(owner);
        if (!ctx) bad(at);
        if (index == -1) index = context::find_word(context::cell_of(ctx), static_cast<int32_t>(sym), false);
        if (index < 0 || index >= context::word_count(ctx)) bad(at);
        w.w1 = ctx;
        w.w3 = static_cast<uint32_t>(index);
    } else if (h.ref) {
        cell_t target = path();
        node_t ctx = owner_context(target);
        if (!ctx || ctx == context::global) bad(at);
        if (index < 0 || index >= context::word_count(ctx)) bad(at);
        w.w1 = ctx;
        w.w3 = static_cast<uint32_t>(index);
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
        ws->w3 = static_cast<uint32_t>(index);
        if (oh.type == type::object) object_content(parent, oh, ws);
        else function_content(parent, oh, ws);
        stack::top = ws;
        return;
    }
    if (h.def) {
        // A global definition: the word, then its value; neither stays in the parent.
        uint32_t before = cell_total(parent->w2);
        cell_t* ws = stack::push(&w);
        value(parent);
        if (cell_total(parent->w2) <= before) bad(at);
        cell_t v = cells_of(parent->w2)[before];
        if (h.type == type::issue) {
            // An issue behind the prefix is a plain issue! value.
            stack::top = ws;
            append(parent, w, false);
            return;
        }
        cell_t word = *ws;
        context::set(&word, &v);
        alloc::buffer_of(parent->w2)->tail = before * sizeof(cell_t);
        stack::top = ws;
        return;
    }
    append(parent, w, h.nl);
}

node_t reader_t::owner_context(const cell_t& c) {
    uint32_t t = cell::type_of(&c);
    if (t == type::op) t = cell::op_wrapped_type(&c);
    if (t == type::object || t == type::error || t == type::function) return c.w1;
    if (any_word_q(t)) return c.w1;
    return 0;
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
        cell_t spec = cells_of(parent->w2)[before + 1];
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
    node_t vals = context::cell_of(e->w1)->w2;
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

bool reader_t::prefixes(head_t& h) {
    for (;;) {
        if (p_ >= end_) bad(p_);
        uint32_t b = doc_[p_];
        if (b == new_line_prefix) h.nl = true;
        else if (b == reference_prefix) h.ref = true;
        else if (b == definition_prefix) {
            if (!boot_) bad(p_);
            h.def = true;
        } else {
            return true;
        }
        p_++;
    }
}

void reader_t::value(cell_t* parent) {
    if (++depth_ > read_depth) bad(p_);
    head_t h{};
    if (full_) {
        for (;;) {
            h.at = p_;
            h.bits = le32();
            h.type = h.bits & 0xFF;
            if (h.type != full::padding) break;
        }
        h.nl = (h.bits & full::new_line) != 0;
        h.ref = (h.bits & full::reference) != 0 && h.type != type::op;
        if (boot_ && (any_word_q(h.type) || h.type == type::issue)) h.def = (h.bits & full::global) != 0;
        if (h.type == full::reference_record) {
            p_ = h.at;
            append(parent, path(), h.nl);
            depth_--;
            return;
        }
    } else {
        prefixes(h);
        h.at = p_;
        uint32_t b = u8();
        if (b >= 0x80) {
            if (h.ref || h.def) bad(h.at);
            if (b < true_tag) append(parent, cell::integer(static_cast<int32_t>(b & 0x3F)), h.nl);
            else if (b == true_tag || b == false_tag) append(parent, cell::logic(b == true_tag), h.nl);
            else if (b == standalone_tag) append(parent, path(), h.nl);
            else bad(h.at);
            depth_--;
            return;
        }
        h.alt = (b & alt_bit) != 0;
        h.type = b & 0x3F;
        if (h.type == type_escape) h.type = varint();
        if (h.type == 0) bad(h.at);
    }
    if (h.def && !(any_word_q(h.type) || h.type == type::issue)) bad(h.at);
    if (h.ref && !(block_like_q(h.type) || string_like_q(h.type) || any_word_q(h.type) ||
                   h.type == type::hash || h.type == type::map || h.type == type::binary ||
                   h.type == type::vector || h.type == type::bitset || h.type == type::object ||
                   h.type == type::function))
        bad(h.at);
    one(parent, h);
    depth_--;
}

void reader_t::one(cell_t* parent, const head_t& h) {
    uint32_t t = h.type;
    size_t at = p_;
    switch (t) {
        case type::datatype: {
            uint32_t id = number();
            if (id < 1 || id >= type::count_) bad(at);
            append(parent, cell::datatype(id), h.nl);
            return;
        }
        case type::unset: append(parent, cell::unset(), h.nl); return;
        case type::none: append(parent, cell::none(), h.nl); return;
        case type::logic:
            if (!full_) bad(h.at);
            append(parent, cell::logic(le32() != 0), h.nl);
            return;
        case type::char_: {
            uint32_t cp = number();
            if (cp > 0x10FFFF) bad(at);
            append(parent, cell::char_(cp), h.nl);
            return;
        }
        case type::integer:
            append(parent, cell::integer(signed_number()), h.nl);
            return;
        case type::float_: case type::percent: case type::time: {
            cell_t c = cell::float_(0);
            c.header = t;
            if (full_) {
                c.w3 = le32();
                c.w2 = le32();
            } else if (h.alt) {
                double d = zigzag();
                cell::put_float(&c, t == type::percent ? d / 100.0 : d);
            } else {
                c.w2 = le32();
                c.w3 = le32();
            }
            append(parent, c, h.nl);
            return;
        }
        case type::pair: {
            cell_t c{type::pair, 0, 0, 0};
            c.w2 = static_cast<uint32_t>(signed_number());
            c.w3 = static_cast<uint32_t>(signed_number());
            append(parent, c, h.nl);
            return;
        }
        case type::point2D: case type::point3D: {
            cell_t c{t, 0, 0, 0};
            c.w1 = le32();
            c.w2 = le32();
            if (t == type::point3D) c.w3 = le32();
            append(parent, c, h.nl);
            return;
        }
        case type::date: {
            cell_t c{type::date, 0, 0, 0};
            c.w1 = le32();
            bool timed = (c.w1 & date::time_flag) != 0;
            if (full_) {
                c.w3 = le32();
                c.w2 = le32();
            } else {
                if (h.alt != timed) bad(at);
                if (timed) {
                    c.w2 = le32();
                    c.w3 = le32();
                }
            }
            int month = date::month_of(c.w1), day = date::day_of(c.w1);
            uint32_t zone = c.w1 & date::zone_mask;
            double secs = cell::get_float(&c);
            if (month < 1 || month > 12 || day < 1 || day > 31 || ((zone >> 2) & 15) > 15 ||
                !std::isfinite(secs) || secs <= -86400.0 * 2 || secs >= 86400.0 * 2)
                bad(at);
            if (!timed) c.w2 = c.w3 = 0;
            append(parent, c, h.nl);
            return;
        }
        case type::typeset: {
            cell_t c{type::typeset, 0, 0, 0};
            if (full_) {
                c.w1 = le32();
                c.w2 = le32();
                c.w3 = le32();
            } else {
                uint32_t n = u8();
                if (n > 12) bad(at);
                need(n);
                std::memcpy(&c.w1, doc_ + p_, n);
                p_ += n;
            }
            append(parent, c, h.nl);
            return;
        }
        case type::tuple: {
            uint32_t n;
            cell_t c = cell::tuple(3, 0, 0, 0);
            if (full_) {
                n = (h.bits >> 8) & 0xFF;
                c.w1 = le32();
                c.w2 = le32();
                c.w3 = le32();
            } else {
                n = h.alt ? u8() : 3;
                if (n >= 3 && n <= 12) {
                    need(n);
                    std::memcpy(cell::tuple_bytes(&c), doc_ + p_, n);
                    p_ += n;
                }
            }
            if (n < 3 || n > 12) bad(at);
            c = cell::tuple(n, c.w1, c.w2, c.w3);
            // Bytes past the count stay zero, as every tuple's do.
            std::memset(cell::tuple_bytes(&c) + n, 0, 12 - n);
            append(parent, c, h.nl);
            return;
        }
        case type::money: {
            uint8_t payload[12];
            bool negative;
            if (full_) {
                negative = (h.bits & full::money_negative) != 0;
                for (int i = 0; i < 3; i++) {
                    uint32_t w = le32();
                    std::memcpy(payload + 4 * i, &w, 4);
                }
            } else {
                negative = h.alt;
                need(12);
                std::memcpy(payload, doc_ + p_, 12);
                p_ += 12;
            }
            // A known currency (0: none) and decimal digits only.
            if (payload[0] > money::currency_count()) bad(at);
            for (int i = 1; i < 12; i++)
                if ((payload[i] >> 4) > 9 || (payload[i] & 15) > 9) bad(at);
            cell_t c = cell::none();
            money::make_at(&c, negative, payload[0], payload + 1);
            append(parent, c, h.nl);
            return;
        }
        case type::issue: {
            uint32_t sym = symbol();
            append(parent, cell::any_word(type::issue, sym, context::global), h.nl);
            return;
        }
        case type::word: case type::set_word: case type::lit_word: case type::get_word:
        case type::refinement:
            word_record(parent, h);
            return;
        case type::context: {
            head_t ch = h;
            if (full_) p_ = h.at;  // the header word holds the context's flags
            object_content(parent, ch, nullptr);
            return;
        }
        case type::object: {
            if (h.ref) {
                cell_t target = path();
                node_t ctx = owner_context(target);
                if (!ctx || ctx == context::global) bad(at);
                cell_t o = *context::owner_of(ctx);
                if (!cell::is(&o, type::object) && !cell::is(&o, type::error)) bad(at);
                append(parent, o, h.nl);
                return;
            }
            object_content(parent, h, nullptr);
            return;
        }
        case type::function: {
            if (h.ref) {
                cell_t target = path();
                if (cell::is(&target, type::op) && cell::op_wrapped_type(&target) == type::function) {
                    target.header = type::function;
                } else {
                    node_t ctx = owner_context(target);
                    if (!ctx || ctx == context::global) bad(at);
                    target = *context::owner_of(ctx);
                    if (!cell::is(&target, type::function)) bad(at);
                }
                append(parent, target, h.nl);
                return;
            }
            function_content(parent, h, nullptr);
            return;
        }
        case type::native: case type::action:
            native_record(parent, h);
            return;
        case type::op: {
            uint32_t before = cell_total(parent->w2);
            value(parent);
            if (cell_total(parent->w2) != before + 1 + (boot_ ? 1 : 0) &&
                cell_total(parent->w2) != before + 1)
                bad(at);
            cell_t* c = slot(parent, before);
            uint32_t wt = cell::type_of(c);
            if (wt != type::native && wt != type::action && wt != type::function) bad(at);
            // Two arguments, the left one not quoted: what every op! calls with.
            if (!op::valid_spec_q(c->w2)) bad(at);
            c = slot(parent, before);
            c->header = cell::op_header(wt) | (h.nl ? cell::new_line_flag : 0);
            return;
        }
        case type::error:
            error_record(parent, h);
            return;
        case type::block: case type::paren: case type::path: case type::lit_path:
        case type::set_path: case type::get_path: case type::hash:
            block_record(parent, h);
            return;
        case type::map:
            map_record(parent, h);
            return;
        case type::string: case type::file: case type::url: case type::tag: case type::email:
        case type::ref: case type::binary: case type::vector: case type::bitset:
            bytes_record(parent, h);
            return;
        default:
            if (t < type::count_ && refused_type_q(t)) {
                cell_t dt = cell::datatype(t);
                fire(err::access_no_codec, &dt);
            }
            bad(h.at);
    }
}

// ---- bodies ---------------------------------------------------------------------------------

void reader_t::open(size_t start, bool compact, bool has_symbols, cell_t* out) {
    full_ = !compact;
    out_ = out;
    p_ = start;
    end_ = size_;
    root_before_ = cell_total(out->w2);
    size_t at = p_;
    uint32_t records_size;
    if (full_) {
        if (size_ - p_ < 8) throw short_body{};
        le32();
        records_size = le32();
    } else {
        varint();
        records_size = varint();
    }
    if (has_symbols) {
        at = p_;
        int32_t n = static_cast<int32_t>(number());
        int32_t s = static_cast<int32_t>(number());
        if (n < 0 || s < 0 || static_cast<uint64_t>(n) * 4 > end_ - p_ ||
            static_cast<uint64_t>(s) > end_ - p_ - static_cast<uint64_t>(n) * 4)
            bad(at);
        nsym_ = static_cast<uint32_t>(n);
        strings_size_ = static_cast<uint32_t>(s);
        offsets_ = p_;
        strings_ = p_ + 4 * static_cast<size_t>(n);
        if (!full_ && s > 0 && doc_[strings_ + s - 1] != 0) bad(strings_ + s - 1);
        p_ = strings_ + s;
        syms_.assign(nsym_, -1);
        global_words_.assign(nsym_, cell::none());
    }
    at = p_;
    if (static_cast<int32_t>(records_size) < 0 || records_size > end_ - p_) bad(at);
    end_ = p_ + records_size;
}

bool reader_t::next() {
    // A padding word at the end of the records is no value.
    if (full_ && end_ - p_ == 4 && doc_[p_] == 0 && doc_[p_ + 1] == 0 && doc_[p_ + 2] == 0 &&
        doc_[p_ + 3] == 0)
        p_ += 4;
    if (p_ >= end_) return false;
    value(out_);
    return true;
}

}  // namespace tulbin
