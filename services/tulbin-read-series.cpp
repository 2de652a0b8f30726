// Tulbin records of series: blocks and paths, hashes, maps, and the byte series (strings and
// their kin, binaries, vectors, bitsets).
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/hash.h"
#include "datatypes/image.h"
#include "datatypes/map.h"
#include "datatypes/native.h"
#include "datatypes/series.h"
#include "datatypes/vector.h"
#include "runtime/raise.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "services/tulbin-internal.h"
#include "services/tulbin-read.h"

namespace tulbin {

using alloc::node_t;

// The head and (unless a reference) the count of a block-like record; returns the block's
// node, or 0 after a reference was appended.
void reader_t::block_record(cell_t* parent, const head_t& h) {
    size_t at = p_;
    // The head index comes before both the reference path and the count, so it is read first in
    // either case.
    uint32_t head = head_index(h, at);
    if (h.ref) {
        cell_t target = path();
        uint32_t tt = cell::type_of(&target);
        // A reference that lands on a native or action stands for its spec block.
        if (tt == type::native || tt == type::action)
            target = cell::block(native::spec_node(&target)), tt = type::block;
        // A hash can only refer to a hash, while the other block types may view the cells of any
        // block-like value or of a hash.
        bool ok = h.type == type::hash ? tt == type::hash : (block_like_q(tt) || tt == type::hash);
        if (!ok) bad(at);
        // The new cell takes the record's own type but shares the target's node, so changes to the
        // cells show through both.
        cell_t c = cell::series(h.type, series::node_of(&target), head);
        if (h.type == type::hash) {
            // A hash is copied as a whole cell, keeping what it carries besides node and index.
            c = target;
            series::set_index(&c, head);
        }
        append(parent, c, h.nl);
        return;
    }
    // A record takes at least one byte, so a count above the bytes left is refused before any
    // memory is allocated for it.
    uint32_t n = count(1);
    // The head may equal n, which places it at the tail.
    if (head > n) bad(at);
    node_t node = alloc::alloc_cells(n ? n : 1);
    // A hash starts as a plain block, because its index can be built only once the values are
    // there.
    cell_t c = cell::series(h.type == type::hash ? type::block : h.type, node, head);
    // The block is appended while still empty: the parent then keeps it reachable while fill()
    // allocates. Its place is kept as an index, since a pointer could go stale when the parent's
    // buffer moves.
    uint32_t index = append(parent, c, h.nl);
    fill(node, n);
    if (h.type == type::hash) {
        // The index is built in a stack cell, which stays put if the collector runs; the parent's
        // slot is looked up afresh for the result.
        cell_t* s = stack::push(slot(parent, index));
        hash::make_index(s);
        *slot(parent, index) = *s;
        stack::top = s;
    }
}

// A map is read as a block of alternating keys and values, which is then turned into a map in the
// same slot. A reference shares the existing map and has no head index.
void reader_t::map_record(cell_t* parent, const head_t& h) {
    size_t at = p_;
    if (h.ref) {
        cell_t target = path();
        if (!cell::is(&target, type::map)) bad(at);
        append(parent, target, h.nl);
        return;
    }
    uint32_t n = count(1);
    // An odd count, such as 3, would leave the last key without a value.
    if (n & 1) bad(at);
    node_t node = alloc::alloc_cells(n ? n : 2);
    uint32_t index = append(parent, cell::block(node), h.nl);
    fill(node, n);
    // Key types are known only after the fill. Only the even positions are checked; values may be
    // of any type.
    for (uint32_t i = 0; i < n; i += 2)
        if (!map::valid_key_type(cell::type_of(cells_of(node) + i))) bad(at);
    cell_t* s = stack::push(slot(parent, index));
    // make_at() writes its result into s, so the source block is passed from a separate copy.
    cell_t blk = *s;
    map::make_at(s, &blk, 0);
    // The flag sat on the block cell that the map replaces, so it is set again.
    if (h.nl) s->header |= cell::new_line_flag;
    *slot(parent, index) = *s;
    stack::top = s;
}

void reader_t::bytes_record(cell_t* parent, const head_t& h) {
    size_t at = p_;
    uint32_t t = h.type;
    // A bitset has no position, so its record holds no head index.
    uint32_t head = t == type::bitset ? 0 : head_index(h, at);
    if (h.ref) {
        cell_t target = path();
        uint32_t tt = cell::type_of(&target);
        // String kinds may refer to one another: a file record can share a string's buffer and
        // show it as a file. Binaries, vectors and bitsets need a target of their own type.
        bool ok = string_like_q(t) ? string_like_q(tt) : tt == t;
        if (!ok) bad(at);
        if (string_like_q(t) || t == type::binary) cell::set_type(&target, t);
        if (t != type::bitset) series::set_index(&target, head);
        append(parent, target, h.nl);
        return;
    }
    uint32_t unit = 1, len = 0, et = 0;
    if (string_like_q(t)) {
        if (full_) {
            unit = (h.bits >> full::unit_shift) & 0xFF;
            len = le32();
        } else {
            // The low two bits give the unit size as a power of two, the rest the length: 13 means
            // 2-byte units and length 3, so 6 bytes follow. The value 3 would mean 8-byte units,
            // which no string has.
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
            // The low two bits give the unit size, here up to 8 bytes, and the upper six the
            // element type.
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
    // The product is taken in 64 bits: 0x40000000 units of 4 bytes would wrap to 0 in 32 bits and
    // pass.
    if (static_cast<uint64_t>(len) * unit > end_ - p_ || static_cast<int32_t>(len) < 0) bad(at);
    if (head > len) bad(at);
    size_t nbytes = static_cast<size_t>(len) * unit;
    const uint8_t* src = doc_ + p_;
    // Four-byte string units are code points and must not exceed 0x10FFFF; the error points at the
    // offending unit. Vector elements are plain numbers and may have any value.
    if (unit == 4 && t != type::vector)
        for (size_t i = 0; i < nbytes; i += 4) {
            uint32_t cp;
            std::memcpy(&cp, src + i, 4);
            if (cp > 0x10FFFF) bad(p_ + i);
        }
    cell_t c;
    if (t == type::vector) {
        // The vector is built in a stack cell and copied out before the pop. Nothing allocates
        // from there until append(), which protects the cell itself.
        cell_t* v = stack::push_slot();
        *v = cell::none();
        vector::make_at(v, len, et, unit);
        c = *v;
        stack::top = v;
        series::set_index(&c, head);
    } else {
        node_t node = alloc::alloc_series(len ? len : 1, unit, 0);
        c = cell::series(t, node, head);
    }
    alloc::series_buffer_t* b = series::buffer(&c);
    util::copy_bytes(b->data(), src, nbytes);
    // The tail counts bytes, not units.
    b->tail = static_cast<uint32_t>(nbytes);
    if (t == type::bitset && (full_ ? (h.bits & full::complemented) != 0 : h.alt))
        b->flags |= alloc::flag_complemented;
    p_ += nbytes;
    // Full-format records keep to 4-byte boundaries, so a payload ending at offset 5 moves the
    // position to 8.
    if (full_) align4();
    append(parent, c, h.nl);
}

// An image: head index, size, then width x height x 4 pixel bytes as the image stores them.
void reader_t::image_record(cell_t* parent, const head_t& h) {
    size_t at = p_;
    uint32_t head = head_index(h, at);
    if (h.ref) {
        cell_t target = path();
        if (!cell::is(&target, type::image)) bad(at);
        series::set_index(&target, head);
        append(parent, target, h.nl);
        return;
    }
    uint32_t w, ht;
    if (full_) {
        // One word holds both sides, width in the low half: 0x00200010 is 16 wide and 32 high.
        uint32_t size = le32();
        w = size & 0xFFFF;
        ht = size >> 16;
    } else {
        w = varint();
        ht = varint();
        if (w > image::max_side || ht > image::max_side) bad(at);
    }
    // Computed in 64 bits, since 65535 x 65535 x 4 does not fit 32.
    uint64_t nbytes = uint64_t{w} * ht * 4;
    if (nbytes > end_ - p_) bad(at);
    // The head counts pixels, not bytes, and may stand just past the last one.
    if (head > uint64_t{w} * ht) bad(at);
    // An image with a zero side has no pixel buffer, and make_at() is given null.
    uint8_t* px = nullptr;
    if (nbytes) {
        px = image::alloc_pixels(w, ht);
        if (!px) fire(err::internal_no_memory);
        std::memcpy(px, doc_ + p_, nbytes);
    }
    p_ += nbytes;
    cell_t* s = stack::push_slot();
    *s = cell::none();
    image::make_at(s, w, ht, px);
    series::set_index(s, head);
    // The cell is copied out before the pop because append() may push onto the same stack slot.
    cell_t c = *s;
    stack::top = s;
    append(parent, c, h.nl);
}

}  // namespace tulbin
