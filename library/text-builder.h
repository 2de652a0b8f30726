// Text that native writers build outside the collected heap, as UTF-8 in pieces of 1 MB, then
// turn into one string of the right size and unit: growing a string a piece at a time would let
// the collector run (and mark every value being written) at each growth. The pieces are pages of
// their own, each given back to the system as soon as it is copied, so the text is held only
// once (not twice) while the string is made.
#pragma once
#include <cstdint>
#include <cstring>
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
    builder_t() = default;
    builder_t(const builder_t&) = delete;
    builder_t& operator=(const builder_t&) = delete;
    ~builder_t();

    void put(uint32_t c) {
        if (end_ - cur_ < 4) [[unlikely]] next_piece();
        if (c < 0x80) {
            *cur_++ = static_cast<uint8_t>(c);
        } else {
            cur_ += unicode::encode_utf8(static_cast<int32_t>(c), cur_);
        }
        if (c > max_) max_ = c;
        chars_++;
    }
    // ASCII text only.
    void put_ascii(std::string_view s) {
        if (static_cast<size_t>(end_ - cur_) < s.size()) [[unlikely]] {
            for (char c : s) put(static_cast<uint8_t>(c));
            return;
        }
        std::memcpy(cur_, s.data(), s.size());
        cur_ += s.size();
        chars_ += s.size();
    }
    void put_ascii(char c) { put(static_cast<uint8_t>(c)); }
    // The text as a new string in out (a stack cell or a held one).
    may_allocate void make_string(cell_t* out);

private:
    static constexpr size_t piece = 1 << 20;
    void next_piece();
    std::vector<uint8_t*> pieces_;  // each of `piece` bytes; the last one is being filled
    std::vector<size_t> used_;      // bytes used of each full piece
    uint8_t* cur_ = nullptr;
    uint8_t* end_ = nullptr;
    uint32_t max_ = 0;
    uint64_t chars_ = 0;
};

}  // namespace text_builder
