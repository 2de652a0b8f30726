// Case mapping of single code points and display widths, from generated tables.
#include "runtime/casefold.h"

#include <iterator>

#include "runtime/raise.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"

namespace {
#include "runtime/casefold-tables.inc"
#include "runtime/width-tables.inc"

// The counts after mapping multi-code-point characters by their simple mapping: 75 upper pairs
// of the lossy first-code-point reduction drop out, 27 change target.
static_assert(upper_pair_count == 1175 && lower_pair_count == 1158);
static_assert(upper_astral_count == 225 && lower_astral_count == 225);
static_assert(std::size(upper_pairs) == upper_pair_count && std::size(lower_pairs) == lower_pair_count);
static_assert(std::size(upper_pairs_astral) == 225 && std::size(lower_pairs_astral) == 225);
static_assert(zero_width_range_count == 339 && wide_range_count == 122);
static_assert(std::size(zero_width_ranges) == 2 * 339 && std::size(wide_ranges) == 2 * 122);

// change_case maps ASCII itself: the tables' pairs below 0x80 must be the letters exactly.
constexpr bool ascii_letters_only(const uint32_t (*pairs)[2], int n, uint32_t from, int32_t by) {
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (pairs[i][0] >= 0x80) continue;
        uint32_t to = static_cast<uint32_t>(static_cast<int32_t>(pairs[i][0]) + by);
        if (pairs[i][0] != from + static_cast<uint32_t>(k) || pairs[i][1] != to) return false;
        k++;
    }
    return k == 26;
}
static_assert(ascii_letters_only(upper_pairs, upper_pair_count, 'a', -32));
static_assert(ascii_letters_only(lower_pairs, lower_pair_count, 'A', 32));

// Filled on the first case change of a code point above ASCII: most runs never need them, and
// filling touches 20 pages of their 512 KB.
uint32_t upper_table[65536];
uint32_t lower_table[65536];
bool built = false;

void build() {
    for (const auto& p : upper_pairs) upper_table[p[0]] = p[1];
    for (const auto& p : lower_pairs) lower_table[p[0]] = p[1];
    built = true;
}

int32_t astral(int32_t cp, const uint32_t (*pairs)[2], int n) {
    if (cp < static_cast<int32_t>(pairs[0][0]) || cp > static_cast<int32_t>(pairs[n - 1][0])) return cp;
    for (int i = 0; i < n; i++) {
        if (static_cast<int32_t>(pairs[i][0]) > cp) return cp;
        if (static_cast<int32_t>(pairs[i][0]) == cp) return static_cast<int32_t>(pairs[i][1]);
    }
    return cp;
}
}  // namespace

namespace casefold {


void init_size() {}

int32_t change_case(int32_t cp, bool upper) {
    if (cp < 0) return cp;
    if (cp < 0x80) {
        // ASCII changes case only in its letters.
        if (upper) return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
        return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
    }
    if (cp <= 0xFFFF) {
        if (!built) build();
        uint32_t e = upper ? upper_table[cp] : lower_table[cp];
        return e ? static_cast<int32_t>(e) : cp;
    }
    return upper ? astral(cp, upper_pairs_astral, upper_astral_count)
                 : astral(cp, lower_pairs_astral, lower_astral_count);
}

}  // namespace casefold

namespace unicode {

bool in_range_pairs(int32_t cp, const uint32_t* ranges, int entries) {
    if (entries < 2) return false;
    uint32_t c = static_cast<uint32_t>(cp);
    if (cp < 0 || c < ranges[0] || c > ranges[entries - 1]) return false;
    for (int i = 0; i < entries; i += 2)
        if (c >= ranges[i] && c <= ranges[i + 1]) return true;
    return false;
}

int char_width(int32_t cp) {
    if (cp == 0) return 0;
    if (cp < 32 || (cp >= 0x7F && cp <= 0x9F)) return 1;
    if (in_range_pairs(cp, zero_width_ranges, 2 * zero_width_range_count)) return 0;
    if (in_range_pairs(cp, wide_ranges, 2 * wide_range_count)) return 2;
    return 1;
}

}  // namespace unicode
