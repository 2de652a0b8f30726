// Case mapping of single code points, and terminal display widths.
//
// Case pairs are Unicode's case mappings (characters of age 11.0 or less) reduced to one code
// point; where the full mapping has several code points the simple mapping is used, so no text
// is lost (ß stays ß). Callers that fold for comparison or hashing use upper case on both sides.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace casefold {

void init_size();  // module initialiser: nothing to do (the tables are sized at compile time)

int32_t change_case(int32_t cp, bool upper);
inline int32_t to_upper(int32_t cp) { return change_case(cp, true); }

}  // namespace casefold

namespace unicode {

bool in_range_pairs(int32_t cp, const uint32_t* ranges, int entries);
int char_width(int32_t cp);                 // 0, 1 or 2

}  // namespace unicode
