// The Tulbin reader's state: one document body, in either format, read into a block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "datatypes/word.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace tulbin {

class reader_t {
public:
    // A full-format body under 8 bytes: the caller raises invalid-data.
    struct short_body {};

    // doc: the document (or its decompressed data), which offsets in errors count from.
    reader_t(const uint8_t* doc, size_t size, bool boot);
    // Reads the head of the body that starts at `start` (counts, symbol table); the values go
    // to the block in `out`, a cell that stays put (on the value stack).
    may_allocate void open(size_t start, bool compact, bool has_symbols, cell_t* out);
    // Appends the next top-level value to the output block; false after the last.
    may_allocate bool next();

private:
    // What a record's prefixes and tag (compact) or header word (full) say.
    struct head_t {
        size_t at;      // where the tag or header starts, for errors
        uint32_t type;
        uint32_t bits;  // the full header word (0 in the compact format)
        bool alt, ref, nl, def;
    };
    struct ctx_head_t {
        uint32_t kind, n;
        bool stack, object, values;
    };

    const uint8_t* doc_;
    size_t size_;
    bool boot_;
    bool full_ = false;
    size_t p_ = 0, end_ = 0;
    uint32_t nsym_ = 0, strings_size_ = 0;
    size_t offsets_ = 0, strings_ = 0;
    std::vector<int32_t> syms_;  // symbol ids interned so far, -1 not yet
    // By symbol index: the word bound globally, without the new-line flag (none: not yet).
    std::vector<cell_t> global_words_;
    uint32_t last_symbol_ = 0;  // the index symbol() read last
    std::vector<uint32_t> path_;
    cell_t* out_ = nullptr;
    uint32_t root_before_ = 0;
    uint32_t depth_ = 0;

    [[noreturn]] void bad(size_t at);
    void need(size_t n) {
        if (end_ - p_ < n) [[unlikely]] bad(p_);
    }
    uint32_t u8() {
        need(1);
        return doc_[p_++];
    }
    uint32_t le32() {
        need(4);
        uint32_t w;
        std::memcpy(&w, doc_ + p_, 4);
        p_ += 4;
        return w;
    }
    // Most varints are one byte, symbol indices often two.
    uint32_t varint() {
        if (end_ - p_ >= 2) [[likely]] {
            uint32_t b0 = doc_[p_];
            if (b0 < 0x80) {
                p_++;
                return b0;
            }
            uint32_t b1 = doc_[p_ + 1];
            if (b1 < 0x80) {
                p_ += 2;
                return (b0 & 0x7F) | b1 << 7;
            }
        }
        return varint_long();
    }
    uint32_t varint_long();
    // The one- or two-byte varint at `at`, read ahead without moving p_: its value and the
    // position past it; the value is no_short when it is longer or the document ends first.
    static constexpr uint32_t no_short = 0xFFFFFFFF;
    struct short_t {
        uint32_t value;
        size_t next;
    };
    short_t short_varint(size_t at) const {
        if (end_ - at < 2) return {at < end_ && doc_[at] < 0x80 ? doc_[at] : no_short, at + 1};
        uint32_t b0 = doc_[at];
        if (b0 < 0x80) return {b0, at + 1};
        if (doc_[at + 1] >= 0x80) return {no_short, at};
        return {(b0 & 0x7F) | doc_[at + 1] << 7, at + 2};
    }
    int32_t zigzag();
    uint32_t number() { return full_ ? le32() : varint(); }
    // A series record's head index (written in the full form, or when the alt bit says so);
    // one that does not fit 31 bits is bad data at `at`.
    uint32_t head_index(const head_t& h, size_t at) {
        uint32_t head = full_ || h.alt ? number() : 0;
        if (static_cast<int32_t>(head) < 0) bad(at);
        return head;
    }
    int32_t signed_number();
    uint32_t count(size_t each);
    may_allocate uint32_t symbol();
    // The global word of sym, the symbol symbol() read last, bound at its first meeting in the
    // document (a global word's index never changes); without the new-line flag.
    may_allocate cell_t global_word(uint32_t sym) {
        uint32_t k = last_symbol_;
        if (cell::is(&global_words_[k], type::none)) {
            cell_t w = cell::any_word(type::word, sym);
            word::make_at(static_cast<int32_t>(sym), &w);
            global_words_[k] = w;
        }
        return global_words_[k];
    }
    void align4();

    may_allocate uint32_t append(cell_t* parent, cell_t c, bool nl);
    static cell_t* slot(cell_t* parent, uint32_t index);
    cell_t path();
    cell_t resolve(size_t at);
    static alloc::node_t owner_context(const cell_t& c);

    may_allocate void value(cell_t* parent);
    may_allocate void records(cell_t* parent, uint32_t n);
    may_allocate void fill(alloc::node_t node, uint32_t n);
    bool prefixes(head_t& h);
    may_allocate bool known_global_word(cell_t* parent, const head_t& h);
    may_allocate void one(cell_t* parent, const head_t& h);
    may_allocate bool scalar_record(cell_t* parent, const head_t& h);
    may_allocate void block_record(cell_t* parent, const head_t& h);
    may_allocate void map_record(cell_t* parent, const head_t& h);
    may_allocate void bytes_record(cell_t* parent, const head_t& h);
    may_allocate void image_record(cell_t* parent, const head_t& h);
    may_allocate void word_record(cell_t* parent, const head_t& h);
    may_allocate void native_record(cell_t* parent, const head_t& h);
    may_allocate void error_record(cell_t* parent, const head_t& h);
    may_allocate void add_words(alloc::node_t ctx, uint32_t n);
    may_allocate uint32_t place_context(cell_t* parent, cell_t* word, alloc::node_t ctx, uint32_t n,
                                        const cell_t& value, const head_t& h, size_t at);
    ctx_head_t context_head();
    may_allocate void context_values(alloc::node_t ctx, const ctx_head_t& c);
    may_allocate void object_content(cell_t* parent, const head_t& h, cell_t* word);
    may_allocate void function_content(cell_t* parent, const head_t& h, cell_t* word);
    may_allocate void function_block(alloc::node_t fill_node, cell_t* f, bool body);
};

}  // namespace tulbin
