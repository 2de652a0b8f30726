// The prepared forward text search (string-search.h).
#include "datatypes/string-search.h"

#include <string.h>

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "datatypes/string.h"

namespace string {

namespace {

// Upper-case folding of the 256 one-byte code points (some fold beyond a byte: ÿ, µ), and for
// each byte whether it is the only one folding to its folded value.
struct fold_table_t {
    uint32_t v[256];
    bool alone[256];
    fold_table_t() {
        for (uint32_t c = 0; c < 256; c++) v[c] = fold_upper(c);
        for (uint32_t c = 0; c < 256; c++) {
            int n = 0;
            for (uint32_t d = 0; d < 256; d++) n += v[d] == v[c];
            alone[c] = n == 1;
        }
    }
};
const fold_table_t& fold1() {
    static const fold_table_t table;
    return table;
}

// The first index in [from, end) holding byte a or byte b, or -1; sixteen bytes at a time.
int64_t next_of(const uint8_t* data, int64_t from, int64_t end, uint8_t a, uint8_t b) {
    int64_t i = from;
#ifdef __SSE2__
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    for (; i + 16 <= end; i += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)));
        if (mask) return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; i < end; i++)
        if (data[i] == a || data[i] == b) return i;
    return -1;
}

}  // namespace

text_finder_t::text_finder_t(std::vector<uint32_t> chars, uint32_t unit, bool fold)
    : chars_(std::move(chars)), unit_(unit), fold_(fold) {
    if (chars_.empty()) return;
    if (fold_ && unit_ == 1) {
        // Where each character is a byte that no other byte folds to (a comma, a digit), folded
        // search is exact search.
        const fold_table_t& t = fold1();
        bool exact = true;
        for (uint32_t c : chars_) exact = exact && c < 256 && t.v[c] == c && t.alone[c];
        fold_ = !exact;
    }
    if (!fold_) {
        const uint32_t most = unit_ == 1 ? 0xFF : unit_ == 2 ? 0xFFFF : 0xFFFFFFFF;
        needle_.resize(chars_.size() * unit_);
        for (size_t k = 0; k < chars_.size(); k++) {
            if (chars_[k] > most) {
                never_ = true;
                return;
            }
            uint32_t c = chars_[k];
            std::memcpy(&needle_[k * unit_], &c, unit_);  // little-endian: the low bytes
        }
        return;
    }
    if (unit_ != 1) return;
    // The bytes that fold to the pattern's first character: at most the two cases of a letter
    // (no byte beyond ASCII folds to an ASCII letter), or none at all.
    const uint32_t* f = fold1().v;
    for (uint32_t b = 0; b < 256; b++)
        if (f[b] == chars_[0]) {
            if (start_count_ == 2) {
                start_count_ = 3;
                break;
            }
            starts_[start_count_++] = static_cast<uint8_t>(b);
        }
}

int64_t text_finder_t::next(const uint8_t* data, int64_t from, int64_t upper) const {
    const int64_t len = length();
    if (len == 0 || never_ || from < 0 || upper - from < len) return -1;
    if (!fold_) return next_exact(data, from, upper);
    return unit_ == 1 ? next_folded_bytes(data, from, upper) : next_folded_wide(data, from, upper);
}

void text_finder_t::all(const uint8_t* data, int64_t from, int64_t upper, std::vector<uint32_t>& hits) const {
    const int64_t len = length();
    if (len == 0 || never_ || from < 0 || upper - from < len) return;
#ifdef __SSE2__
    if (!fold_ && unit_ == 1) {
        // Sixteen bytes at a time for the first byte, every candidate of a chunk taken from its
        // mask: with many matches a call per match would cost more than the scan.
        const auto* needle = reinterpret_cast<const uint8_t*>(needle_.data());
        const __m128i first = _mm_set1_epi8(static_cast<char>(needle[0]));
        const int64_t last = upper - len;  // the last index a match can start at
        int64_t i = from;
        for (; i + 16 <= last + 1; i += 16) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, first)));
            while (mask) {
                int64_t at = i + __builtin_ctz(mask);
                mask &= mask - 1;
                if (at < from) continue;  // inside the match before
                if (len > 1 && std::memcmp(data + at + 1, needle + 1, static_cast<size_t>(len - 1)) != 0) continue;
                hits.push_back(static_cast<uint32_t>(at));
                from = at + len;
            }
        }
        for (i = i > from ? i : from; i <= last; i++) {
            if (data[i] != needle[0] || (len > 1 && std::memcmp(data + i + 1, needle + 1, static_cast<size_t>(len - 1)) != 0)) continue;
            hits.push_back(static_cast<uint32_t>(i));
            i += len - 1;
        }
        return;
    }
#endif
    for (int64_t hit; (hit = next(data, from, upper)) >= 0; from = hit + len) hits.push_back(static_cast<uint32_t>(hit));
}

// memmem over the bytes; a hit that does not start on a character boundary is skipped.
int64_t text_finder_t::next_exact(const uint8_t* data, int64_t from, int64_t upper) const {
    const uint8_t* p = data + from * unit_;
    const uint8_t* end = data + upper * unit_;
    while (end - p >= static_cast<ptrdiff_t>(needle_.size())) {
        const void* hit = memmem(p, static_cast<size_t>(end - p), needle_.data(), needle_.size());
        if (!hit) return -1;
        const int64_t offset = static_cast<const uint8_t*>(hit) - data;
        const int shift = static_cast<int>(unit_ >> 1);  // units 1, 2, 4
        if ((offset & (unit_ - 1)) == 0) return offset >> shift;
        p = static_cast<const uint8_t*>(hit) + 1;
    }
    return -1;
}

int64_t text_finder_t::next_folded_bytes(const uint8_t* data, int64_t from, int64_t upper) const {
    if (start_count_ == 0) return -1;
    const uint32_t* f = fold1().v;
    const uint32_t first = chars_[0];
    const int64_t len = length();
    const int64_t last = upper - len;
    int64_t i = from;
    for (;;) {
        if (start_count_ <= 2) {
            i = next_of(data, i, last + 1, starts_[0], starts_[start_count_ - 1]);
            if (i < 0) return -1;
        } else {
            while (i <= last && f[data[i]] != first) i++;
            if (i > last) return -1;
        }
        int64_t k = 1;
        while (k < len && f[data[i + k]] == chars_[static_cast<size_t>(k)]) k++;
        if (k == len) return i;
        i++;
    }
}

int64_t text_finder_t::next_folded_wide(const uint8_t* data, int64_t from, int64_t upper) const {
    const uint32_t u = unit_;
    const uint32_t first = chars_[0];
    const int64_t len = length();
    const int64_t last = upper - len;
    for (int64_t i = from; i <= last; i++) {
        if (fold_upper(get_char(data + i * u, u)) != first) continue;
        int64_t k = 1;
        while (k < len && fold_upper(get_char(data + (i + k) * u, u)) == chars_[static_cast<size_t>(k)]) k++;
        if (k == len) return i;
    }
    return -1;
}

}  // namespace string
