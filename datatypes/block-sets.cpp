// The set operations over blocks (and the other block-like types): unique, union, intersect,
// exclude, difference, by value or by records of /skip cells compared by their first cell.
//
// Membership is found through hash tables of positions (one over the result, one over the other
// set) so the operations run in about linear time. Values of reference types (blocks, objects,
// functions ...) have no value hash: they are compared one by one. The tables keep positions,
// not addresses, and every lookup re-reads the cells through the block's node, since appending
// to the result can move every buffer.
#include <vector>

#include "datatypes/block.h"
#include "datatypes/hash.h"
#include "datatypes/set-ops.h"
#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace block {

namespace {

// The first cells of records in one block, looked up by value.
class member_set {
public:
    member_set(alloc::node_t node, int mode, bool case_) : node_(node), mode_(mode), case_(case_) {}

    void reserve(size_t n) {
        size_t want = 8;
        while (want < 2 * n) want <<= 1;
        slots_.assign(want, 0);
    }

    void add(uint32_t pos, const cell_t* v) {
        if (hashtab::reference_type_q(v)) {
            references_.push_back(pos);
            return;
        }
        if (2 * (count_ + 1) > slots_.size()) grow();
        insert(hash_of(v), pos);
        count_++;
    }

    bool contains(cell_t* v) const {
        alloc::series_buffer_t* b = alloc::buffer_of(node_);
        if (hashtab::reference_type_q(v)) {
            for (uint32_t pos : references_)
                if (actions::compare_value(v, b->cells() + pos, mode_) == 0) return true;
            return false;
        }
        uint32_t h = hash_of(v);
        size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            uint64_t s = slots_[i];
            if (s == 0) return false;
            if (static_cast<uint32_t>(s >> 32) == h &&
                actions::compare_value(v, b->cells() + (static_cast<uint32_t>(s) - 1), mode_) == 0)
                return true;
        }
    }

private:
    // Linear probing wants every bit mixed: integers hash to themselves, and a run of keys
    // sharing their low bits would pile up in one cluster.
    uint32_t hash_of(const cell_t* v) const { return hashtab::hash_int(hashtab::hash_value(v, case_)); }
    void insert(uint32_t h, uint32_t pos) {
        size_t mask = slots_.size() - 1;
        size_t i = h & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = (static_cast<uint64_t>(h) << 32) | (pos + 1);
    }
    void grow() {
        std::vector<uint64_t> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 8 : 2 * old.size(), 0);
        for (uint64_t s : old)
            if (s) insert(static_cast<uint32_t>(s >> 32), static_cast<uint32_t>(s) - 1);
    }

    alloc::node_t node_;
    int mode_;
    bool case_;
    size_t count_ = 0;
    std::vector<uint64_t> slots_;
    std::vector<uint32_t> references_;
};

uint32_t cells_of(alloc::node_t n) { return alloc::buffer_of(n)->tail / sizeof(cell_t); }

void clip(cell_t* s) {
    uint32_t n = cells_of(s->w2);
    if (s->w1 > n) s->w1 = n;
}

// The records' first cells of a set, from its head.
void index_records(member_set& set, const cell_t* s, int32_t skip) {
    uint32_t end = cells_of(s->w2);
    set.reserve((end - s->w1) / static_cast<uint32_t>(skip) + 1);
    for (uint32_t pos = s->w1; pos < end; pos += static_cast<uint32_t>(skip))
        set.add(pos, alloc::buffer_of(s->w2)->cells() + pos);
}

}  // namespace

void do_set_op(bool case_, const cell_t* skip_cell, int code) {
    int32_t skip = set_ops::record_size(skip_cell);
    cell_t* set1 = stack::arguments;
    cell_t* set2 = stack::arguments + 1;
    bool unique = code == set_ops::unique;
    clip(set1);
    if (!unique) clip(set2);
    int mode = case_ ? cmp::strict_equal : cmp::equal;

    uint32_t n1 = cells_of(set1->w2) - set1->w1;
    uint32_t n2 = unique ? 0 : cells_of(set2->w2) - set2->w1;
    uint32_t capacity = n1 + (code == set_ops::union_ ? n2 : 0);
    cell_t* result = push_only(static_cast<int32_t>(capacity ? capacity : 1));
    member_set in_result(result->w2, mode, case_);
    in_result.reserve(capacity / static_cast<uint32_t>(skip) + 1);

    int passes = set_ops::two_passes_q(code) ? 2 : 1;
    for (int pass = 0; pass < passes; pass++) {
        const cell_t* source = pass == 0 ? set1 : set2;
        const cell_t* other = pass == 0 ? set2 : set1;
        member_set in_other(other->w2, mode, case_);
        bool lookup = set_ops::lookup_q(code);
        if (lookup) index_records(in_other, other, skip);
        alloc::node_t src = source->w2;
        for (uint32_t pos = source->w1; pos < cells_of(src); pos += static_cast<uint32_t>(skip)) {
            // A copy: appending below moves buffers.
            cell_t first = alloc::buffer_of(src)->cells()[pos];
            bool keep = true;
            if (lookup) keep = in_other.contains(&first) != set_ops::inverted_q(code);
            if (!keep || in_result.contains(&first)) continue;
            uint32_t at = cells_of(result->w2);
            uint32_t n = cells_of(src) - pos;
            if (n > static_cast<uint32_t>(skip)) n = static_cast<uint32_t>(skip);
            for (uint32_t i = 0; i < n; i++) {
                cell_t c = alloc::buffer_of(src)->cells()[pos + i];
                append_cell(result, &c);
            }
            in_result.add(at, &first);
        }
    }

    // Either operand being a hash! makes the result one (unique has no second operand).
    bool hashed = cell::is(set1, type::hash) || (!unique && cell::is(set2, type::hash));
    cell_t r = *result;
    cell::set_type(&r, hashed ? type::hash : type::block);
    r.w1 = 0;
    if (cell::is(&r, type::hash)) hash::make_index(&r);
    *set1 = r;
    stack::top = set1 + 1;
}

}  // namespace block
