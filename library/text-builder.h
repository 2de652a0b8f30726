// Text that native writers build outside the collected heap, as UTF-8 in pieces of about 1 MB,
// then turn into one string of the right size and unit: growing a string a piece at a time
// would let the collector run (and mark every value being written) at each growth.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/cell.h"
#include "runtime/unicode.h"

namespace text_builder {

// The character that starts at p in UTF-8 this program made (so unchecked); p moves past it.
inline uint32_t next_char(const uint8_t*& p) {
    uint32_t c = *p++;
    if (c >= 0xF0) {
        c = ((c & 0x07) << 18) | ((p[0] & 0x3Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        p += 3;
    } else if (c >= 0xE0) {
        c = ((c & 0x0F) << 12) | ((p[0] & 0x3Fu) << 6) | (p[1] & 0x3Fu);
        p += 2;
    } else if (c >= 0xC0) {
        c = ((c & 0x1F) << 6) | (p[0] & 0x3Fu);
        p += 1;
    }
    return c;
}

class builder_t {
public:
    void put(uint32_t c) {
        if (c < 0x80) {
            out_.push_back(static_cast<char>(c));
        } else {
            uint8_t bytes[4];
            int n = unicode::encode_utf8(static_cast<int32_t>(c), bytes);
            out_.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        }
        if (c > max_) max_ = c;
        chars_++;
        if (out_.size() >= piece) [[unlikely]] next_piece();
    }
    // ASCII text only.
    void put_ascii(std::string_view s) {
        out_.append(s);
        chars_ += s.size();
        if (out_.size() >= piece) [[unlikely]] next_piece();
    }
    void put_ascii(char c) { put(static_cast<uint8_t>(c)); }
    // The text as a new string in out (a stack cell or a held one).
    may_allocate void make_string(cell_t* out);

private:
    static constexpr size_t piece = 1 << 20;
    void next_piece();
    std::vector<std::string> pieces_;
    std::string out_;
    uint32_t max_ = 0;
    uint64_t chars_ = 0;
};

}  // namespace text_builder
