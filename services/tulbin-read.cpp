// The Tulbin reader, both formats, documents and the boot image: the primitives, the output
// block, the record dispatch and a body's head. The document is read from memory of its own (a
// copy, or the decompressed data), so only the values being made move when the collector runs:
// every block being filled is a cell on the value stack, and a cell placed in a parent is found
// again by its index there.
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/callable-text.h"
#include "datatypes/context.h"
#include "datatypes/op.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/raise.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "services/tulbin-internal.h"
#include "services/tulbin-read.h"

namespace tulbin {

using alloc::node_t;

namespace {

bool valid_utf8(const uint8_t* p, const uint8_t* end) {
    while (p < end) {
        if (*p < 0x80) {
            p++;
            continue;
        }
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

uint32_t reader_t::varint_long() {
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
    // A block filled from a record was made as long as its count: there is room, and writing
    // the cell allocates nothing.
    alloc::series_buffer_t* b = series::buffer(parent);
    if (b->tail + sizeof(cell_t) <= static_cast<uint32_t>(b->size) && !(b->flags & alloc::flag_code)) [[likely]] {
        *b->tail_cell() = c;
        b->tail += sizeof(cell_t);
        return b->tail / sizeof(cell_t) - 1;
    }
    cell_t* held = stack::push(&c);
    block::append_cell(parent, held);
    stack::top = held;
    return cell_total(series::node_of(parent)) - 1;
}
cell_t* reader_t::slot(cell_t* parent, uint32_t index) { return cells_of(series::node_of(parent)) + index; }

// ---- records --------------------------------------------------------------------------------

// The most frequent records of the compact format, a global word (bound at its symbol's first),
// a small integer, a plain block and a plain string, each with or without a new-line
// prefix, are taken here without a record's dispatch; value() reads every other record, and
// these too where they run past the records' end.
void reader_t::records(cell_t* parent, uint32_t n) {
    if (full_ || depth_ >= read_depth) {
        for (uint32_t i = 0; i < n; i++) value(parent);
        return;
    }
    // The parent's buffer moves only when something allocates: re-derived after each value().
    alloc::series_buffer_t* b = series::buffer(parent);
    // nl: the new-line flag or 0.
    auto put = [&](cell_t c, uint32_t nl) {
        if (b->tail + sizeof(cell_t) <= static_cast<uint32_t>(b->size) && !(b->flags & alloc::flag_code)) [[likely]] {
            c.header |= nl;
            *b->tail_cell() = c;
            b->tail += sizeof(cell_t);
        } else {
            append(parent, c, nl != 0);
            b = series::buffer(parent);
        }
    };
    for (uint32_t i = 0; i < n; i++) {
        if (end_ - p_ >= 2) [[likely]] {
            size_t k = p_;
            uint32_t t = doc_[k];
            uint32_t nl = 0;
            if (t == new_line_prefix) {
                nl = cell::new_line_flag;
                t = doc_[++k];
            }
            if (word::word_or_refinement_q(t)) {
                auto [index, next] = short_varint(k + 1);
                if (index < nsym_) {
                    if (cell::is(&global_words_[index], type::none)) [[unlikely]] {
                        // Its symbol's first global word.
                        p_ = k + 1;
                        global_word(symbol());
                        b = series::buffer(parent);
                    }
                    // Kept without the new-line flag: the record's own goes in.
                    cell_t w = global_words_[index];
                    cell::set_type(&w, t);
                    put(w, nl);
                    p_ = next;
                    continue;
                }
            } else if (t >= small_integer && t < new_line_prefix) {
                put(cell::integer(static_cast<int32_t>(t & 0x3F)), nl);
                p_ = k + 1;
                continue;
            } else if (block_like_q(t)) {
                // A plain block, paren or path whose count fits two bytes, as block_record reads it.
                auto [count, next] = short_varint(k + 1);
                if (count != no_short && count <= end_ - next) {
                    p_ = next;
                    node_t node = alloc::alloc_cells(count ? count : 1);
                    b = series::buffer(parent);
                    put(cell::series(t, node, 0), nl);
                    depth_++;
                    fill(node, count);
                    depth_--;
                    b = series::buffer(parent);
                    continue;
                }
            } else if (string_like_q(t)) {
                // A plain string of one- or two-byte units, as bytes_record reads it.
                auto [v, next] = short_varint(k + 1);
                uint32_t unit = 1u << (v & 3), len = v >> 2;
                if (v != no_short && (v & 3) < 2 && static_cast<uint64_t>(len) * unit <= end_ - next) {
                    node_t node = alloc::alloc_series(len ? len : 1, unit, 0);
                    alloc::series_buffer_t* sb = alloc::buffer_of(node);
                    size_t nbytes = static_cast<size_t>(len) * unit;
                    util::copy_bytes(sb->data(), doc_ + next, nbytes);
                    sb->tail = static_cast<uint32_t>(nbytes);
                    p_ = next + nbytes;
                    b = series::buffer(parent);
                    put(cell::series(t, node, 0), nl);
                    continue;
                }
            }
        }
        value(parent);
        b = series::buffer(parent);
    }
}

// Reads `n` records into a block made for them, held in a stack cell.
void reader_t::fill(node_t node, uint32_t n) {
    // The boot image holds the library's sources: its blocks are the library's own code (the
    // evaluator leaves current_code alone in them).
    if (boot_) alloc::buffer_of(node)->flags |= alloc::flag_library;
    cell_t* b = stack::push_slot();
    *b = cell::block(node);
    records(b, n);
    stack::top = b;
}

void reader_t::align4() {
    size_t to = (p_ + 3) & ~static_cast<size_t>(3);
    if (to > end_) bad(p_);
    p_ = to;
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
        if (boot_ && word::word_cell_type_q(h.type)) h.def = (h.bits & full::global) != 0;
        if (h.type == full::reference_record) {
            p_ = h.at;
            append(parent, path(), h.nl);
            depth_--;
            return;
        }
    } else {
        if (p_ < end_ && (doc_[p_] & 0xF8) == 0xC0) prefixes(h);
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
        if (!h.alt && !h.ref && !h.def && word::word_or_refinement_q(h.type) && known_global_word(parent, h)) {
            depth_--;
            return;
        }
    }
    if (h.def && !word::word_cell_type_q(h.type)) bad(h.at);
    if (h.ref && !(block_like_q(h.type) || string_like_q(h.type) || word::word_or_refinement_q(h.type) ||
                   h.type == type::hash || h.type == type::map || h.type == type::binary ||
                   h.type == type::vector || h.type == type::bitset || h.type == type::image ||
                   h.type == type::object || h.type == type::function))
        bad(h.at);
    one(parent, h);
    depth_--;
}

// The most frequent record, a global word whose symbol the document met before, taken in one
// step; false (nothing read) for any other.
bool reader_t::known_global_word(cell_t* parent, const head_t& h) {
    size_t at = p_;
    uint32_t i = varint();
    if (i >= nsym_ || cell::is(&global_words_[i], type::none)) {
        p_ = at;
        return false;
    }
    cell_t w = global_words_[i];  // without the new-line flag: the record's own goes in
    cell::set_type(&w, h.type);
    append(parent, w, h.nl);
    return true;
}

// One record, its prefixes and tag read: scalars in tulbin-read-scalars.cpp, series in
// tulbin-read-series.cpp, words and what they bind to in tulbin-read-contexts.cpp.
void reader_t::one(cell_t* parent, const head_t& h) {
    uint32_t t = h.type;
    size_t at = p_;
    switch (t) {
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
            uint32_t before = cell_total(series::node_of(parent));
            value(parent);
            if (cell_total(series::node_of(parent)) != before + 1 + (boot_ ? 1 : 0) &&
                cell_total(series::node_of(parent)) != before + 1)
                bad(at);
            cell_t* c = slot(parent, before);
            uint32_t wt = cell::type_of(c);
            if (wt != type::native && wt != type::action && wt != type::function) bad(at);
            // Two arguments, the left one not quoted: what every op! calls with.
            if (!op::valid_spec_q(callable::spec_node(c))) bad(at);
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
        case type::image:
            image_record(parent, h);
            return;
        default:
            if (scalar_record(parent, h)) return;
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
    root_before_ = cell_total(series::node_of(out));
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
