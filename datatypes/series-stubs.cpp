// Loud stand-ins for the parts of the series modules not built yet.
#include "datatypes/block.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/sort.h"
#include "runtime/throw.h"

namespace block {
void copy_typed_values(cell_t* b, uint32_t first, uint32_t end, uint32_t step, bool deep, const cell_t* types) { rt::not_built("block::copy_typed_values"); }
cell_t* insert(cell_t* series, cell_t* value, int part, bool only, int dup, bool append_q) { rt::not_built("block::insert"); }
cell_t* change(cell_t* series, cell_t* value, int part, bool only, int dup) { rt::not_built("block::change"); }
cell_t* copy(cell_t* series, cell_t* result, cell_t* part, bool deep, cell_t* kind) { rt::not_built("block::copy"); }
cell_t* take(cell_t* series, cell_t* part, bool deep, bool last) { rt::not_built("block::take"); }
cell_t* swap(cell_t* series1, cell_t* series2) { rt::not_built("block::swap"); }
cell_t* trim(cell_t* series, bool head, bool tail, bool auto_, bool lines, bool all, cell_t* with) { rt::not_built("block::trim"); }
cell_t* sort(cell_t* series, bool case_, cell_t* skip, cell_t* comparator, cell_t* part, bool all, bool reverse, bool stable) { rt::not_built("block::sort"); }
int compare_default(const void* a, const void* b, intptr_t op, uint32_t flags) { rt::not_built("block::compare_default"); }
int compare_function(const void* a, const void* b, intptr_t op, uint32_t flags) { rt::not_built("block::compare_function"); }
}  // namespace block

namespace string {
}  // namespace string

namespace conv {
}  // namespace conv

namespace util {
}  // namespace util

namespace sort {
void merge_sort(void* base, uint32_t count, uint32_t width, intptr_t op, uint32_t flags, comparator_t cmp, void* buffer) { rt::not_built("sort::merge_sort"); }
void quick_sort(void* base, uint32_t count, uint32_t width, intptr_t op, uint32_t flags, comparator_t cmp) { rt::not_built("sort::quick_sort"); }
void quick_sort_range(void* base, int32_t n, uint32_t count, uint32_t width, intptr_t op, uint32_t flags, comparator_t cmp) { rt::not_built("sort::quick_sort_range"); }
uint8_t* find_run(uint8_t* start, uint8_t* end, uint32_t width, intptr_t op, uint32_t flags, comparator_t cmp) { rt::not_built("sort::find_run"); }
void swap(void* a, void* b, uint32_t width, bool bytewise) { rt::not_built("sort::swap"); }
}  // namespace sort
