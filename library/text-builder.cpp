#include "library/text-builder.h"

#include <cstring>

#include "datatypes/string.h"
#include "runtime/error.h"

namespace text_builder {

void builder_t::next_piece() {
    pieces_.push_back(std::move(out_));
    out_ = std::string();
    out_.reserve(piece + 8);
}

void builder_t::make_string(cell_t* out) {
    if (chars_ > 0x7FFFFFF0u / 4) fire(err::internal_no_memory);
    uint32_t unit = max_ < 256 ? 1 : max_ < 65536 ? 2 : 4;
    uint32_t n = static_cast<uint32_t>(chars_);
    *out = cell::unset();
    string::make_at(out, n, unit);
    alloc::series_buffer_t* b = alloc::buffer_of(out->w2);
    uint8_t* d = b->head_ptr();
    uint32_t i = 0;
    auto decode = [&](const std::string& s) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
        const uint8_t* e = p + s.size();
        while (p < e) {
            uint32_t c = next_char(p);
            if (unit == 1) d[i] = static_cast<uint8_t>(c);
            else if (unit == 2) {
                d[2 * i] = static_cast<uint8_t>(c);
                d[2 * i + 1] = static_cast<uint8_t>(c >> 8);
            } else {
                std::memcpy(d + 4 * i, &c, 4);
            }
            i++;
        }
    };
    for (std::string& s : pieces_) {
        decode(s);
        std::string().swap(s);  // each piece freed once copied
    }
    decode(out_);
    b->tail = b->head + n * unit;
    cell::set_type(out, type::string);
}

}  // namespace text_builder
