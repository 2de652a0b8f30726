// Forward search of a text pattern in a buffer of characters, prepared once and run many times
// (find, and the split and replace cores): memmem (two-way, vectorised) for exact search in
// every unit, a scan for the bytes that fold to the first character under case folding.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace string {

class text_finder_t {
public:
    // chars: the pattern, each folded with fold_upper already when fold; unit: the searched
    // buffer's unit (1, 2 or 4). An empty pattern matches nowhere.
    text_finder_t(std::vector<uint32_t> chars, uint32_t unit, bool fold);

    // The first index i in [from, upper - length] whose characters match, or -1. data: the
    // searched buffer's character 0. Never allocates, so data may be a raw buffer pointer.
    int64_t next(const uint8_t* data, int64_t from, int64_t upper) const;
    int64_t length() const { return static_cast<int64_t>(chars_.size()); }
    // Every match in [from, upper) that does not overlap the one before it, appended to hits.
    void all(const uint8_t* data, int64_t from, int64_t upper, std::vector<uint32_t>& hits) const;

private:
    int64_t next_exact(const uint8_t* data, int64_t from, int64_t upper) const;
    int64_t next_folded_bytes(const uint8_t* data, int64_t from, int64_t upper) const;
    int64_t next_folded_wide(const uint8_t* data, int64_t from, int64_t upper) const;

    std::vector<uint32_t> chars_;
    uint32_t unit_;
    bool fold_;
    bool never_ = false;  // a character the buffer's unit cannot hold (exact search)
    std::string needle_;  // the pattern in the buffer's unit (exact search)
    uint8_t starts_[2] = {0, 0};  // one-byte folded search: the bytes folding to the first character
    int start_count_ = 0;         // 0: none, 1-2: starts_, 3: more (a table test)
};

}  // namespace string
