// Stand-ins until the case tables land.
#include "runtime/casefold.h"

#include "runtime/throw.h"

namespace casefold {
int32_t change_case(int32_t, bool) { rt::not_built("casefold::change_case"); }
int32_t toggle_case(int32_t) { rt::not_built("casefold::toggle_case"); }
cell_t* change_case_series(cell_t*, const cell_t*, bool) { rt::not_built("casefold::change_case_series"); }
}  // namespace casefold
namespace unicode {
bool in_range_pairs(int32_t, const uint32_t*, int) { rt::not_built("unicode::in_range_pairs"); }
int char_width(int32_t) { rt::not_built("unicode::char_width"); }
int char_width_ambiguous_wide(int32_t) { rt::not_built("unicode::char_width_ambiguous_wide"); }
}  // namespace unicode
