// Tulbin records of values held whole in one cell: numbers, characters, dates, tuples, money,
// typesets, issues. Each value is checked as it is read.
#include <cmath>
#include <cstring>

#include "datatypes/context.h"
#include "datatypes/date.h"
#include "datatypes/float.h"
#include "datatypes/money.h"
#include "datatypes/point.h"
#include "runtime/raise.h"
#include "services/tulbin-internal.h"
#include "services/tulbin-read.h"

namespace tulbin {

using alloc::node_t;

// False when the type holds more than one cell.
bool reader_t::scalar_record(cell_t* parent, const head_t& h) {
    uint32_t t = h.type;
    // The payload starts here, past the prefixes and tag, so errors in a value point at its own
    // bytes.
    size_t at = p_;
    switch (t) {
        case type::datatype: {
            uint32_t id = number();
            // Zero and ids from type::count_ upward name no datatype.
            if (id < 1 || id >= type::count_) bad(at);
            append(parent, cell::datatype(id), h.nl);
            return true;
        }
        case type::unset: append(parent, cell::unset(), h.nl); return true;
        case type::none: append(parent, cell::none(), h.nl); return true;
        case type::logic:
            // The compact format writes a logic as true_tag or false_tag, which value() handles
            // before the dispatch, so this type number is an error there.
            if (!full_) bad(h.at);
            append(parent, cell::logic(le32() != 0), h.nl);
            return true;
        case type::char_: {
            uint32_t cp = number();
            if (cp > 0x10FFFF) bad(at);
            append(parent, cell::char_(cp), h.nl);
            return true;
        }
        case type::integer:
            append(parent, cell::integer(signed_number()), h.nl);
            return true;
        case type::float_: case type::percent: case type::time: {
            // Float, percent and time share one 64-bit float payload. The cell is built as a float
            // and then gets the record's type as its whole header; append() adds the new-line
            // flag.
            cell_t c = cell::float_(0);
            c.header = t;
            if (full_) {
                // The full format stores the high word first, the compact format below the low
                // word first. For 1.0 the full form reads 0x3FF00000, then 0.
                uint32_t hi = le32();
                uint32_t lo = le32();
                float_::set_bits(&c, uint64_t{hi} << 32 | lo);
            } else if (h.alt) {
                // With the alt bit, a whole number stands in a zigzag varint instead of eight
                // bytes. For a percent it counts hundredths: byte 100 decodes to 50, stored as
                // 0.5.
                double d = zigzag();
                float_::set(&c, t == type::percent ? d / 100.0 : d);
            } else {
                uint32_t lo = le32();
                uint32_t hi = le32();
                float_::set_bits(&c, uint64_t{hi} << 32 | lo);
            }
            append(parent, c, h.nl);
            return true;
        }
        case type::pair: {
            // Two statements keep x before y; as arguments of one call their reads could run in
            // either order.
            int32_t x = signed_number();
            int32_t y = signed_number();
            append(parent, cell::pair(x, y), h.nl);
            return true;
        }
        case type::point2D: case type::point3D: {
            cell_t c = cell::empty(t);
            // Coordinates are stored as raw 32-bit patterns, without conversion. Only a point3D
            // record has the third word.
            point::set_bits(&c, 0, le32());
            point::set_bits(&c, 1, le32());
            if (t == type::point3D) point::set_bits(&c, 2, le32());
            append(parent, c, h.nl);
            return true;
        }
        case type::date: {
            cell_t c = cell::empty(type::date);
            date::set_packed(&c, le32());
            // The packed word itself says whether a time belongs to the date, so it is read before
            // anything else.
            bool timed = (date::packed_of(&c) & date::time_flag) != 0;
            if (full_) {
                // The full format holds both time words even for a date without a time, so they
                // must be consumed either way.
                uint32_t hi = le32();
                uint32_t lo = le32();
                float_::set_bits(&c, uint64_t{hi} << 32 | lo);
            } else {
                // The alt bit repeats the time flag. If the two disagreed, eight bytes too many or
                // too few would be read and every later record would be misplaced.
                if (h.alt != timed) bad(at);
                if (timed) {
                    uint32_t lo = le32();
                    uint32_t hi = le32();
                    float_::set_bits(&c, uint64_t{hi} << 32 | lo);
                }
            }
            uint32_t packed = date::packed_of(&c);
            int month = date::month_of(packed), day = date::day_of(packed);
            uint32_t zone = packed & date::zone_mask;
            // The time must lie strictly within 172800 seconds either side of zero. The finiteness
            // test is needed as well, since comparisons with NaN are false and would let it pass.
            double secs = date::time_of(&c);
            if (month < 1 || month > 12 || day < 1 || day > 31 || ((zone >> 2) & 15) > 15 ||
                !std::isfinite(secs) || secs <= -86400.0 * 2 || secs >= 86400.0 * 2)
                bad(at);
            // Time words stored with an untimed date are dropped, so they leave nothing in the
            // cell.
            if (!timed) float_::set_bits(&c, 0);
            append(parent, c, h.nl);
            return true;
        }
        case type::typeset: {
            uint32_t bits[3] = {0, 0, 0};
            if (full_) {
                for (uint32_t& w : bits) w = le32();
            } else {
                // The compact form may stop early: n bytes fill the 96 bits from the front and the
                // rest stay zero. With n = 5, bits[0] and the first byte of bits[1] are set.
                uint32_t n = u8();
                if (n > 12) bad(at);
                need(n);
                std::memcpy(bits, doc_ + p_, n);
                p_ += n;
            }
            append(parent, cell::typeset(bits[0], bits[1], bits[2]), h.nl);
            return true;
        }
        case type::tuple: {
            uint32_t n;
            // Bytes past the count stay zero, as every tuple's do.
            uint8_t bytes[12] = {};
            if (full_) {
                // The full header word carries the tuple's length in bits 8 to 15, and three
                // payload words follow whatever that length is.
                n = (h.bits >> 8) & 0xFF;
                for (int i = 0; i < 3; i++) {
                    uint32_t w = le32();
                    std::memcpy(bytes + 4 * i, &w, 4);
                }
            } else {
                // Without the alt bit a compact tuple has three bytes and no length byte. A length
                // outside 3 to 12 skips the copy, which would overrun bytes, and is refused by the
                // check both formats share.
                n = h.alt ? u8() : 3;
                if (n >= 3 && n <= 12) {
                    need(n);
                    std::memcpy(bytes, doc_ + p_, n);
                    p_ += n;
                }
            }
            if (n < 3 || n > 12) bad(at);
            cell_t c = cell::tuple(n, 0, 0, 0);
            std::memcpy(cell::tuple_bytes(&c), bytes, n);
            append(parent, c, h.nl);
            return true;
        }
        case type::money: {
            // Byte 0 is the currency index; the other eleven bytes hold two decimal digits each,
            // 22 in all. The sign is kept apart, in the header word or the alt bit.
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
            // Both halves of a byte must be digits: 0x59 passes, 0x5A fails on its low half.
            for (int i = 1; i < 12; i++)
                if ((payload[i] >> 4) > 9 || (payload[i] & 15) > 9) bad(at);
            cell_t c = cell::none();
            money::make_at(&c, negative, payload[0], payload + 1);
            append(parent, c, h.nl);
            return true;
        }
        case type::issue: {
            // symbol() gives the interned id, which indexes nothing in the document. No global
            // word is bound for an issue, unlike for word records.
            uint32_t sym = symbol();
            append(parent, cell::any_word(type::issue, sym, context::global), h.nl);
            return true;
        }
        default:
            // Nothing has been read at this point; one() then chooses between the error for a
            // refused type and the one for a bad record.
            return false;
    }
}

}  // namespace tulbin
