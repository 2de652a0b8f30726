// The Tulbin writers, compact and full. Writing reads the value's buffers in place and builds
// the document in C++ memory: nothing here allocates a series until the finished document is
// copied into its binary!, so the buffers cannot move under the writer.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/date.h"
#include "datatypes/error.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/money.h"
#include "datatypes/native.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/vector.h"
#include "datatypes/word.h"
#include "runtime/raise.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "services/tulbin-internal.h"
#include "services/tulbin.h"

namespace tulbin {

bool codec_q = false;

namespace {

using alloc::node_t;

// Node ids to path entries (and symbol ids to name indices), indexed directly in pages of 4096
// ids made on first use: the series of a document were mostly made one after another, so their
// ids sit close together.
class identity_t {
public:
    int64_t find(node_t key) const {
        size_t p = key >> page_bits;
        if (p >= pages_.size() || !pages_[p]) return -1;
        uint32_t v = pages_[p][key & page_mask];
        return v ? static_cast<int64_t>(v) - 1 : -1;
    }
    void put(node_t key, uint32_t value) {
        size_t p = key >> page_bits;
        if (p >= pages_.size()) pages_.resize(p + 1);
        if (!pages_[p]) pages_[p].reset(new uint32_t[page_mask + 1]());
        pages_[p][key & page_mask] = value + 1;
    }

private:
    static constexpr uint32_t page_bits = 12, page_mask = (1u << page_bits) - 1;
    std::vector<std::unique_ptr<uint32_t[]>> pages_;
};

class writer_t {
public:
    explicit writer_t(bool compact) : compact_(compact) {}

    void value(const cell_t* v);
    std::vector<uint8_t> head(uint32_t roots, uint8_t version) const;
    const uint8_t* records() const { return rec_.get(); }
    size_t records_size() const { return len_; }

private:
    bool compact_;
    // The records: len_ bytes written of cap_. Grown with realloc, which moves large blocks by
    // remapping their pages instead of copying them.
    struct free_t {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, free_t> rec_;
    size_t len_ = 0, cap_ = 0;
    std::vector<uint32_t> offsets_;  // of each name in names_
    std::string names_;
    identity_t symbols_;  // symbol id -> index
    identity_t seen_;  // series or context node -> its entry
    // One entry per level opened: the entry of the level it sits in (+1; 0 at the top) and its
    // position there. A value's path is its entry's positions from the top.
    struct entry_t {
        uint32_t parent, pos;
    };
    std::vector<entry_t> entries_;
    std::vector<uint32_t> levels_;  // the entries of the open levels
    uint32_t pos_ = 0;

    // ---- emitting
    // Room for n more bytes at the end of the records (grown without clearing).
    uint8_t* room(size_t n) {
        if (cap_ - len_ < n) grow(n);
        uint8_t* p = rec_.get() + len_;
        len_ += n;
        return p;
    }
    void grow(size_t n) {
        size_t cap = std::max(cap_ * 2, len_ + n + 4096);
        auto* bigger = static_cast<uint8_t*>(std::realloc(rec_.get(), cap));
        if (!bigger) fire(err::internal_no_memory);
        (void)rec_.release();
        rec_.reset(bigger);
        cap_ = cap;
    }
    void byte(uint32_t b) { *room(1) = static_cast<uint8_t>(b); }
    void varint(uint32_t v) {
        if (v < 0x80) {
            byte(v);
            return;
        }
        uint8_t buf[5];
        size_t n = 0;
        while (v >= 0x80) {
            buf[n++] = static_cast<uint8_t>(v | 0x80);
            v >>= 7;
        }
        buf[n++] = static_cast<uint8_t>(v);
        std::memcpy(room(n), buf, n);
    }
    void zigzag(int32_t n) {
        varint((static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31));
    }
    void word32(uint32_t w) { std::memcpy(room(4), &w, 4); }
    void bytes(const void* p, size_t n) {
        if (n) std::memcpy(room(n), p, n);
    }
    void pad(size_t m) {
        while (len_ % m) byte(0);
    }
    void tag(uint32_t t, bool alt) {
        uint32_t a = alt ? alt_bit : 0;
        if (t < type_escape) {
            byte(t | a);
        } else {
            byte(type_escape | a);
            varint(t);
        }
    }
    // A count, index or code: a varint in the compact format, a word in the full one.
    void number(uint32_t n) { compact_ ? varint(n) : word32(n); }
    void signed_number(int32_t n) { compact_ ? zigzag(n) : word32(static_cast<uint32_t>(n)); }
    uint32_t symbol_index(uint32_t id);

    // ---- references
    uint32_t push_level() {
        if (levels_.size() >= max_depth) fire(err::internal_too_deep);
        uint32_t e = static_cast<uint32_t>(entries_.size());
        entries_.push_back({levels_.empty() ? 0 : levels_.back() + 1, pos_});
        levels_.push_back(e);
        pos_ = 0;
        return e;
    }
    void pop_level() {
        pos_ = entries_[levels_.back()].pos;
        levels_.pop_back();
    }
    // The key's entry when it was written before, else -1.
    int64_t lookup(node_t key) const { return seen_.find(key); }
    // Goes one level down, the key's entry being the new level's.
    void enter(node_t key) { seen_.put(key, push_level()); }
    void emit_path(uint32_t e) {
        uint32_t indices[max_depth + 1];
        uint32_t n = 0;
        for (uint32_t k = e + 1; k; k = entries_[k - 1].parent) indices[n++] = entries_[k - 1].pos;
        if (!compact_) {
            word32(full::reference_record);
            word32(n);
        } else {
            varint(n);
        }
        while (n) number(indices[--n]);
    }
    // A reference record when the key was written before (true), else nothing (false).
    bool reference_to(node_t key, uint32_t t, uint32_t h) {
        int64_t at = lookup(key);
        if (at < 0) return false;
        if (compact_) {
            byte(reference_prefix);
            tag(t, false);
        } else {
            word32(h | full::reference);
        }
        emit_path(static_cast<uint32_t>(at));
        return true;
    }

    // ---- records: one writer per type (h is the full format's header word: the type and the
    // new-line bit), chosen through the table below
    using write_fn = void (writer_t::*)(const cell_t* v, uint32_t h);
    static constexpr std::array<write_fn, type::max_types> writers();
    static const std::array<write_fn, type::max_types> by_type;
    void bare_record(const cell_t* v, uint32_t h);
    void datatype_record(const cell_t* v, uint32_t h);
    void logic_record(const cell_t* v, uint32_t h);
    void integer_record(const cell_t* v, uint32_t h);
    void char_record(const cell_t* v, uint32_t h);
    void pair_record(const cell_t* v, uint32_t h);
    void point_record(const cell_t* v, uint32_t h);
    void date_record(const cell_t* v, uint32_t h);
    void typeset_record(const cell_t* v, uint32_t h);
    void tuple_record(const cell_t* v, uint32_t h);
    void money_record(const cell_t* v, uint32_t h);
    void issue_record(const cell_t* v, uint32_t h);
    void error_record(const cell_t* v, uint32_t h);
    void op_record(const cell_t* v, uint32_t h);
    void native_record(const cell_t* v, uint32_t h);
    void owner_record(const cell_t* v, uint32_t h);
    void context_record(const cell_t* v, uint32_t h);
    void float_record(const cell_t* v, uint32_t h);
    void words_of(node_t ctx);
    void context_content(node_t ctx, uint32_t h);
    void object_content(const cell_t* obj, uint32_t h);
    void function_content(const cell_t* f, uint32_t h);
    void word_record(const cell_t* v, uint32_t h);
    void series_record(const cell_t* v, uint32_t h);
    void image_record(const cell_t* v, uint32_t h);
    void block_values(node_t n);
};

uint32_t writer_t::symbol_index(uint32_t id) {
    int64_t known = symbols_.find(id);
    if (known >= 0) return static_cast<uint32_t>(known);
    uint32_t index = static_cast<uint32_t>(offsets_.size());
    symbols_.put(id, index);
    offsets_.push_back(static_cast<uint32_t>(names_.size()));
    uint32_t len = 0;
    const char* text = symbol::utf8_of(id, &len);
    names_.append(text, len);
    names_.push_back('\0');
    if (!compact_)
        while (names_.size() % 8) names_.push_back('\0');
    return index;
}

void writer_t::float_record(const cell_t* v, uint32_t h) {
    uint32_t t = cell::type_of(v);
    double d = cell::get_float(v);
    if (!compact_) {
        uint64_t bits = float_::bits_of(v);
        pad(8);
        word32(h);
        word32(static_cast<uint32_t>(bits >> 32));
        word32(static_cast<uint32_t>(bits));
        return;
    }
    // The short form: a whole number (whole hundredths of a percent) in range, never -0.0
    // nor a NaN.
    bool shortable = false;
    int32_t n = 0;
    if (t == type::percent) {
        if (d >= -21474836.0 && d <= 21474836.0) {
            n = static_cast<int32_t>(d >= 0 ? d * 100 + 0.5 : d * 100 - 0.5);
            shortable = n / 100.0 == d;
        }
    } else if (d >= -2147483000.0 && d <= 2147483000.0) {
        n = static_cast<int32_t>(d);
        shortable = n == d;
    }
    if (shortable && n == 0 && std::signbit(d)) shortable = false;
    if (shortable) {
        tag(t, true);
        zigzag(n);
    } else {
        uint64_t bits = float_::bits_of(v);
        tag(t, false);
        word32(static_cast<uint32_t>(bits));
        word32(static_cast<uint32_t>(bits >> 32));
    }
}

void writer_t::words_of(node_t ctx) {
    int32_t n = context::word_count(ctx);
    number(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; i++) number(symbol_index(static_cast<uint32_t>(word::symbol_of(context::word_at(ctx, i)))));
}

// The context's flags, words and (when some are set) values, one level below the owner.
void writer_t::context_content(node_t ctx, uint32_t nl) {
    const cell_t* c = context::cell_of(ctx);
    bool stack = context::stack_held_q(c);
    bool values = false;
    int32_t n = context::word_count(ctx);
    node_t vals = stack ? 0 : context::values_of(c);
    if (vals) {
        uint32_t have = cell_total(vals);
        for (uint32_t i = 0; i < have && i < static_cast<uint32_t>(n); i++)
            if (!cell::is(cells_of(vals) + i, type::unset)) values = true;
        if (have < static_cast<uint32_t>(n)) values = false;
    }
    uint32_t kind = context::kind_of(c);
    bool obj = cell::context_for_object_q(c);
    if (compact_) {
        tag(type::context, false);
        byte(kind | (stack ? ctx_stack : 0) | (obj ? ctx_object : 0) | (values ? ctx_values : 0));
    } else {
        word32(type::context | nl | (kind << full::kind_shift) | (obj ? full::for_object : 0) |
               (stack ? full::stack_held : 0) | (values ? full::values_follow : 0));
    }
    words_of(ctx);
    if (values)
        for (int32_t i = 0; i < n; i++) value(cells_of(vals) + i);
}

void writer_t::object_content(const cell_t* obj, uint32_t h) {
    node_t ev = cell::is(obj, type::object) ? object::events_of(obj) : 0;
    if (compact_) {
        tag(type::object, ev != 0);
    } else {
        word32(h | (ev ? full::events : 0));
    }
    signed_number(static_cast<int32_t>(object::class_of(obj)));
    if (ev) {
        signed_number(object::change_handler_index(obj));
        signed_number(object::deep_handler_index(obj));
    }
    context_content(object::context_of(obj), 0);
}

void writer_t::function_content(const cell_t* f, uint32_t h) {
    if (compact_) tag(type::function, false);
    else word32(h);
    cell_t spec = cell::block(function::spec_node(f));
    cell_t body = *function::body_of(f);
    if (!cell::is(&body, type::block)) body = cell::block(0);
    number(cell_total(function::spec_node(f)));
    number(series::node_of(&body) ? static_cast<uint32_t>(block::length(&body)) : 0);
    context_content(function::context_of(f), 0);
    value(&spec);
    if (series::node_of(&body)) {
        value(&body);
    } else {  // no body: an empty block
        if (compact_) {
            tag(type::block, false);
            varint(0);
        } else {
            word32(type::block);
            word32(0);
            word32(0);
        }
        pos_++;
    }
}

void writer_t::word_record(const cell_t* v, uint32_t h) {
    uint32_t t = cell::type_of(v);
    uint32_t sym = symbol_index(static_cast<uint32_t>(word::symbol_of(v)));
    node_t ctx = word::context_of(v);
    bool global = ctx == 0 || ctx == context::global;
    const cell_t* owner = global ? nullptr : context::owner_of(ctx);
    // Only objects and functions travel as owners; a word of any other context (a native's
    // arguments, a prototype block) is written as a global word.
    if (owner) {
        uint32_t ot = cell::type_of(owner);
        if (ot != type::object && ot != type::error && ot != type::function) global = true;
    }
    if (global) {
        if (compact_) {
            tag(t, false);
            varint(sym);
        } else {
            word32(h | full::global);
            word32(sym);
            word32(static_cast<uint32_t>(word::index_of(v)));
        }
        return;
    }
    int64_t at = lookup(ctx);
    if (compact_) {
        if (at >= 0) byte(reference_prefix);
        tag(t, true);
        varint(sym);
        zigzag(word::index_of(v));
    } else {
        word32(h | (at >= 0 ? full::reference : 0));
        word32(sym);
        word32(static_cast<uint32_t>(word::index_of(v)));
    }
    if (at >= 0) {
        emit_path(static_cast<uint32_t>(at));
        return;
    }
    enter(ctx);
    if (cell::is(owner, type::function)) {
        cell_t f = *owner;
        function_content(&f, type::function);
    } else {
        cell_t o = *owner;
        object_content(&o, type::object);
    }
    pop_level();
}

void writer_t::block_values(node_t n) {
    uint32_t total = cell_total(n);
    for (uint32_t i = 0; i < total; i++) value(cells_of(n) + i);
}

// Values that own a series: written in full once, then as a reference.
void writer_t::series_record(const cell_t* v, uint32_t h) {
    uint32_t t = cell::type_of(v);
    node_t key = series::node_of(v);
    int64_t at = lookup(key);
    bool ref = at >= 0;
    uint32_t head = series::index_of(v);
    bool headed = t != type::map && t != type::bitset;
    alloc::series_buffer_t* b = alloc::buffer_of(key);
    uint32_t unit = b->unit();
    bool complemented = t == type::bitset && (b->flags & alloc::flag_complemented);
    if (compact_) {
        if (ref) byte(reference_prefix);
        tag(t, (headed && head != 0) || complemented);
        if (headed && head != 0) varint(head);
    } else {
        if (string_like_q(t) || t == type::binary || t == type::vector) h |= unit << full::unit_shift;
        if (complemented) h |= full::complemented;
        word32(h | (ref ? full::reference : 0));
        if (headed) word32(head);
    }
    if (ref) {
        emit_path(static_cast<uint32_t>(at));
        return;
    }
    enter(key);
    if (block_like_q(t) || t == type::hash) {
        number(cell_total(key));
        block_values(key);
    } else if (t == type::map) {
        uint32_t total = cell_total(key) & ~1u;
        uint32_t live = 0;
        for (uint32_t i = 0; i < total; i += 2)
            if (cells_of(key)[i + 1].header != 0) live += 2;
        number(live);
        for (uint32_t i = 0; i < total; i += 2) {
            if (cells_of(key)[i + 1].header == 0) continue;  // a removed entry
            value(cells_of(key) + i);
            value(cells_of(key) + i + 1);
        }
    } else {
        b = alloc::buffer_of(key);
        uint32_t len = b->tail / unit;
        if (t == type::bitset) {
            len = b->tail;
            number(len);
        } else if (t == type::vector) {
            if (compact_) {
                byte(vector::element_type_of(v) * 4 + (unit == 1 ? 0 : unit == 2 ? 1 : unit == 4 ? 2 : 3));
                varint(len);
            } else {
                word32(len);
                word32(vector::element_type_of(v));
            }
        } else if (t == type::binary || !compact_) {
            number(len);
        } else {
            varint(len * 4 + (unit == 1 ? 0 : unit == 2 ? 1 : 2));
        }
        bytes(alloc::buffer_of(key)->data(), static_cast<size_t>(len) * (t == type::bitset ? 1 : unit));
        if (!compact_) pad(4);
    }
    pop_level();
}

// An image: the head index, the size and the pixels as stored (B G R A, the mode-2 bytes). The
// bitmap record is the image's identity, so an image met again is a reference.
void writer_t::image_record(const cell_t* v, uint32_t h) {
    node_t key = image::record_of(v);
    int64_t at = key ? lookup(key) : -1;
    bool ref = at >= 0;
    uint32_t head = series::index_of(v);
    if (compact_) {
        if (ref) byte(reference_prefix);
        tag(type::image, head != 0);
        if (head != 0) varint(head);
    } else {
        word32(h | (ref ? full::reference : 0));
        word32(head);
    }
    if (ref) {
        emit_path(static_cast<uint32_t>(at));
        return;
    }
    uint32_t w = image::width_of(v), ht = image::height_of(v);
    if (compact_) {
        varint(w);
        varint(ht);
    } else {
        word32(ht << 16 | w);
    }
    const uint8_t* px = image::pixels_of(v);
    if (px) bytes(px, static_cast<size_t>(image::total_of(v)) * 4);
    if (key) {
        enter(key);
        pop_level();
    }
}

// unset! and none!: the tag alone.
void writer_t::bare_record(const cell_t* v, uint32_t h) {
    compact_ ? tag(cell::type_of(v), false) : word32(h);
}

void writer_t::datatype_record(const cell_t* v, uint32_t h) {
    compact_ ? tag(type::datatype, false) : word32(h);
    number(datatype::id_of(v));
}

void writer_t::logic_record(const cell_t* v, uint32_t h) {
    if (compact_) {
        byte(logic::get(v) ? true_tag : false_tag);
    } else {
        word32(h);
        word32(logic::get(v) ? 1 : 0);
    }
}

void writer_t::integer_record(const cell_t* v, uint32_t h) {
    int32_t n = integer::get(v);
    if (!compact_) {
        word32(h);
        word32(static_cast<uint32_t>(n));
    } else if (n >= 0 && n <= 63) {
        byte(small_integer + static_cast<uint32_t>(n));
    } else {
        tag(type::integer, false);
        zigzag(n);
    }
}

void writer_t::char_record(const cell_t* v, uint32_t h) {
    compact_ ? tag(type::char_, false) : word32(h);
    number(char_::get(v));
}

void writer_t::pair_record(const cell_t* v, uint32_t h) {
    compact_ ? tag(type::pair, false) : word32(h);
    signed_number(pair::x_of(v));
    signed_number(pair::y_of(v));
}

// point2D! and point3D!: the coordinates' words as the cell holds them.
void writer_t::point_record(const cell_t* v, uint32_t h) {
    uint32_t t = cell::type_of(v);
    compact_ ? tag(t, false) : word32(h);
    word32(point::bits_of(v, 0));
    word32(point::bits_of(v, 1));
    if (t == type::point3D) word32(point::bits_of(v, 2));
}

void writer_t::date_record(const cell_t* v, uint32_t h) {
    uint32_t packed = date::packed_of(v);
    uint64_t time = float_::bits_of(v);
    bool timed = (packed & (1u << 16)) != 0;
    if (compact_) {
        tag(type::date, timed);
        word32(packed);
        if (timed) {
            word32(static_cast<uint32_t>(time));
            word32(static_cast<uint32_t>(time >> 32));
        }
    } else {
        word32(h);
        word32(packed);
        word32(static_cast<uint32_t>(time >> 32));
        word32(static_cast<uint32_t>(time));
    }
}

// The compact form drops the trailing zero bytes of the 12.
void writer_t::typeset_record(const cell_t* v, uint32_t h) {
    uint32_t words[3] = {typeset::bits_of(v, 0), typeset::bits_of(v, 1), typeset::bits_of(v, 2)};
    if (compact_) {
        tag(type::typeset, false);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(words);  // little-endian, as the cell
        uint32_t n = 12;
        while (n && p[n - 1] == 0) n--;
        byte(n);
        bytes(p, n);
    } else {
        word32(h);
        for (uint32_t w : words) word32(w);
    }
}

void writer_t::tuple_record(const cell_t* v, uint32_t h) {
    uint32_t n = cell::tuple_count(v);
    if (compact_) {
        tag(type::tuple, n != 3);
        if (n != 3) byte(n);
        bytes(cell::tuple_bytes(v), n);
    } else {
        word32(h | (n << 8));
        bytes(cell::tuple_bytes(v), 12);  // the three payload words, little-endian
    }
}

// The currency byte and the 11 digit bytes, as the cell holds them.
void writer_t::money_record(const cell_t* v, uint32_t h) {
    bool negative = money::get_sign(v);
    if (compact_) {
        tag(type::money, negative);
        bytes(reinterpret_cast<const uint8_t*>(v) + 4, 12);
    } else {
        word32(h | (negative ? full::money_negative : 0));
        bytes(reinterpret_cast<const uint8_t*>(v) + 4, 12);  // the three payload words, little-endian
    }
}

void writer_t::issue_record(const cell_t* v, uint32_t h) {
    compact_ ? tag(type::issue, false) : word32(h);
    number(symbol_index(static_cast<uint32_t>(word::symbol_of(v))));
}

// Written in full the first time; met again (an error that holds itself), a standalone
// reference.
void writer_t::error_record(const cell_t* v, uint32_t h) {
    node_t ctx = object::context_of(v);
    int64_t at = lookup(ctx);
    if (at >= 0) {
        if (compact_) byte(standalone_tag);
        emit_path(static_cast<uint32_t>(at));
        return;
    }
    compact_ ? tag(type::error, false) : word32(h);
    number(error::code_of(v));
    enter(ctx);
    for (int i = error::f_arg1; i <= error::f_stack; i++) value(error::field(v, i));
    pop_level();
}

// The wrapped callable's record follows; the op! and its value are one position.
void writer_t::op_record(const cell_t* v, uint32_t h) {
    uint32_t wrapped = cell::op_wrapped_type(v);
    compact_ ? tag(type::op, false) : word32(h | (wrapped << full::wrapped_shift));
    cell_t inner = *v;
    inner.header = wrapped;
    value(&inner);
    pos_--;
}

// native! and action!: the table index, then the spec block (at the same position).
void writer_t::native_record(const cell_t* v, uint32_t h) {
    compact_ ? tag(cell::type_of(v), false) : word32(h);
    number(native::index_of(v));
    cell_t spec = cell::block(native::spec_node(v));
    value(&spec);
    pos_--;
}

// function! and object!: their context written once, then as a reference.
void writer_t::owner_record(const cell_t* v, uint32_t h) {
    uint32_t t = cell::type_of(v);
    node_t ctx = t == type::function ? function::context_of(v) : object::context_of(v);
    if (reference_to(ctx, t, h)) return;
    enter(ctx);
    if (t == type::function) function_content(v, h);
    else object_content(v, h);
    pop_level();
}

void writer_t::context_record(const cell_t* v, uint32_t h) {
    push_level();
    context_content(context::node_of(v), h & full::new_line);
    pop_level();
}

// Types without an entry (none of the refused ones, routine!, the rest) have no format.
constexpr std::array<writer_t::write_fn, type::max_types> writer_t::writers() {
    std::array<write_fn, type::max_types> w{};
    w[type::unset] = w[type::none] = &writer_t::bare_record;
    w[type::datatype] = &writer_t::datatype_record;
    w[type::logic] = &writer_t::logic_record;
    w[type::integer] = &writer_t::integer_record;
    w[type::char_] = &writer_t::char_record;
    w[type::float_] = w[type::percent] = w[type::time] = &writer_t::float_record;
    w[type::pair] = &writer_t::pair_record;
    w[type::point2D] = w[type::point3D] = &writer_t::point_record;
    w[type::date] = &writer_t::date_record;
    w[type::typeset] = &writer_t::typeset_record;
    w[type::tuple] = &writer_t::tuple_record;
    w[type::money] = &writer_t::money_record;
    w[type::issue] = &writer_t::issue_record;
    for (uint32_t t : {type::word, type::set_word, type::lit_word, type::get_word, type::refinement})
        w[t] = &writer_t::word_record;
    w[type::error] = &writer_t::error_record;
    w[type::op] = &writer_t::op_record;
    w[type::native] = w[type::action] = &writer_t::native_record;
    w[type::function] = w[type::object] = &writer_t::owner_record;
    w[type::context] = &writer_t::context_record;
    for (uint32_t t : {type::block, type::paren, type::path, type::lit_path, type::set_path,
                       type::get_path, type::hash, type::map, type::string, type::file, type::url,
                       type::tag, type::email, type::ref, type::binary, type::vector, type::bitset})
        w[t] = &writer_t::series_record;
    w[type::image] = &writer_t::image_record;
    return w;
}
constinit const std::array<writer_t::write_fn, type::max_types> writer_t::by_type = writers();

void writer_t::value(const cell_t* src) {
    cell_t v = *src;  // a copy: an op! is retyped while it is written
    uint32_t t = cell::type_of(&v);
    bool nl = cell::new_line_q(&v);
    if (refused_type_q(t) || (t == type::op && cell::op_wrapped_type(&v) == type::routine))
        fire(err::access_no_codec, &v);
    uint32_t h = t | (nl ? full::new_line : 0);
    if (compact_ && nl) byte(new_line_prefix);
    write_fn write = t < type::max_types ? by_type[t] : nullptr;
    if (!write) fire(err::access_no_codec, &v);
    (this->*write)(&v, h);
    pos_++;
}

// The header, counts and symbol table: everything before the records.
std::vector<uint8_t> writer_t::head(uint32_t roots, uint8_t version) const {
    std::vector<uint8_t> out;
    out.reserve(names_.size() + 4 * offsets_.size() + 32);
    for (const char* m = "TULBIN"; *m; m++) out.push_back(static_cast<uint8_t>(*m));
    out.push_back(version);
    bool syms = !offsets_.empty();
    out.push_back((compact_ ? flag_compact : 0) | (syms ? flag_symbols : 0));
    auto word = [&](uint32_t w) {
        for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    auto var = [&](uint32_t v) {
        while (v >= 0x80) {
            out.push_back(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<uint8_t>(v));
    };
    auto num = [&](uint32_t n) { compact_ ? var(n) : word(n); };
    num(roots);
    num(static_cast<uint32_t>(len_));
    if (syms) {
        num(static_cast<uint32_t>(offsets_.size()));
        num(static_cast<uint32_t>(names_.size()));
        for (uint32_t o : offsets_) word(o);
        out.insert(out.end(), names_.begin(), names_.end());
    }
    return out;
}

}  // namespace

cell_t* encode(const cell_t* value, bool compact) {
    codec_q = true;
    writer_t w(compact);
    w.value(value);
    // Straight into the binary: the records are most of the document, copied once.
    std::vector<uint8_t> head = w.head(1, 2);
    size_t total = head.size() + w.records_size();
    if (total > 0x7FFFFFFF) fire(err::internal_no_memory);
    cell_t* doc = stack::push_slot();
    *doc = cell::unset();
    binary::make_at(doc, static_cast<uint32_t>(total));
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(doc));
    util::copy_bytes(b->data(), head.data(), head.size());
    util::copy_bytes(b->data() + head.size(), w.records(), w.records_size());
    b->tail = b->head + static_cast<uint32_t>(total);
    return doc;
}

std::vector<uint8_t> encode_boot_image(const cell_t* values, uint32_t n) {
    writer_t w(true);
    for (uint32_t i = 0; i < n; i++) w.value(values + i);
    std::vector<uint8_t> doc = w.head(n, 1);
    doc.insert(doc.end(), w.records(), w.records() + w.records_size());
    return doc;
}

}  // namespace tulbin
