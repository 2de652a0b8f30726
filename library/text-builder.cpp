/*
 * Gathers UTF-8 text in fixed-size pieces outside the collected heap, then decodes them in order
 * into one string. The running character count and largest character fix the string's size
 * beforehand, so it is allocated once. Pieces still held when building is abandoned are freed by
 * the destructor.
 */
#include "library/text-builder.h"

#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/raise.h"
#include "runtime/platform/platform.h"

namespace text_builder {

builder_t::~builder_t() {
    for (uint8_t* p : pieces_) platform::free_virtual(p, piece);
}

void builder_t::next_piece() {
    // Records how full the piece being left is; the last piece's count is added only in
    // make_string.
    if (!pieces_.empty()) used_.push_back(static_cast<size_t>(cur_ - pieces_.back()));
    pieces_.reserve(pieces_.size() + 1);  // so that the piece below is never lost
    auto* p = static_cast<uint8_t*>(platform::alloc_virtual(piece));
    if (!p) fire(err::internal_no_memory);
    pieces_.push_back(p);
    cur_ = p;
    end_ = p + piece;
}

void builder_t::make_string(cell_t* out) {
    // Keeps n * unit within 31 bits even at four bytes a character.
    if (chars_ > 0x7FFFFFF0u / 4) fire(err::internal_no_memory);
    // The widest character decides for all: U+00E9 gives 1, U+20AC gives 2, U+1F600 gives 4.
    uint32_t unit = max_ < 256 ? 1 : max_ < 65536 ? 2 : 4;
    uint32_t n = static_cast<uint32_t>(chars_);
    *out = cell::unset();
    string::make_at(out, n, unit);
    alloc::series_buffer_t* b = series::buffer(out);
    uint8_t* d = b->head_ptr();
    uint32_t i = 0;
    // i runs on across pieces, but each character must lie wholly inside one.
    auto decode = [&](const uint8_t* p, const uint8_t* e) {
        while (p < e) {
            uint32_t c = next_char(p);
            if (unit == 1) d[i] = static_cast<uint8_t>(c);
            else if (unit == 2) {
                // Low byte first: U+20AC is stored as AC 20.
                d[2 * i] = static_cast<uint8_t>(c);
                d[2 * i + 1] = static_cast<uint8_t>(c >> 8);
            } else {
                std::memcpy(d + 4 * i, &c, 4);
            }
            i++;
        }
    };
    // Each piece goes back to the system once copied: the string's pages fill as the pieces' go.
    if (!pieces_.empty()) used_.push_back(static_cast<size_t>(cur_ - pieces_.back()));
    for (size_t k = 0; k < pieces_.size(); k++) {
        decode(pieces_[k], pieces_[k] + used_[k]);
        platform::free_virtual(pieces_[k], piece);
        pieces_[k] = nullptr;
    }
    pieces_.clear();
    used_.clear();
    cur_ = end_ = nullptr;
    b->tail = b->head + n * unit;
    cell::set_type(out, type::string);
}

}  // namespace text_builder
