// Loud stand-ins for the parts of the series modules not built yet.
#include "datatypes/block.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/sort.h"
#include "runtime/throw.h"

namespace series {
// A body here is one call of rt::not_built with the function's qualified name as text, so the
// report says which function was reached. The value-returning ones have no return statement and so
// rely on that call not coming back: if it did, control would run off the end of the function,
// which is undefined behaviour in C++. series.cpp defines these same series functions with the
// same signatures, so a program that links both gets duplicate definitions.
int32_t total_length(const cell_t* s) { rt::not_built("series::total_length"); }
bool ts_tail_q(const cell_t* s) { rt::not_built("series::ts_tail_q"); }
// The answer tells whether the wanted position reaches the tail, not whether the cell was moved;
// series.cpp keeps the cell as it is when the position would leave the series.
bool ts_skip(cell_t* s, int32_t n) { rt::not_built("series::ts_skip"); }
// The cell is not const because measuring may rewrite it: series.cpp pulls a position beyond the
// tail back to the tail. Code that needs the old position must save it before the call.
int32_t get_length(cell_t* s, bool from_start) { rt::not_built("series::get_length"); }
// No cell is passed: the series and its offset are read from the first two slots at
// stack::arguments, so this needs an action's frame in place.
uint32_t clamp_offset(int base) { rt::not_built("series::clamp_offset"); }
// The value may be null, as when series.cpp reports a clear or a move; index and part give the
// first position and the number of elements concerned.
bool notify(cell_t* s, const cell_t* word, const cell_t* value, int32_t index, int32_t part) { rt::not_built("series::notify"); }
// The count may be negative, for a part that lies before the position, so a caller has to handle
// that sign or reject it.
int32_t part_count(const cell_t* s, const cell_t* part) { rt::not_built("series::part_count"); }
cell_t* random(cell_t* series, bool seed, bool secure, bool only) { rt::not_built("series::random"); }
cell_t* reflect(cell_t* series, int field_symbol) { rt::not_built("series::reflect"); }
// The position actions from here to index_q take and return nothing because they work on the cell
// at stack::arguments and leave their result in that same slot.
void at() { rt::not_built("series::at"); }
void skip() { rt::not_built("series::skip"); }
void back() { rt::not_built("series::back"); }
void next() { rt::not_built("series::next"); }
void head() { rt::not_built("series::head"); }
void tail() { rt::not_built("series::tail"); }
void head_q() { rt::not_built("series::head_q"); }
void tail_q() { rt::not_built("series::tail_q"); }
void index_q() { rt::not_built("series::index_q"); }
// Unlike index_q this hands back a plain int and does not box it into the argument slot, so
// turning it into a cell is left to the caller.
int length_q(cell_t* series) { rt::not_built("series::length_q"); }
cell_t* pick(cell_t* series, int index, cell_t* index_cell) { rt::not_built("series::pick"); }
cell_t* poke(cell_t* series, int index, cell_t* value, cell_t* index_cell) { rt::not_built("series::poke"); }
cell_t* clear(cell_t* series) { rt::not_built("series::clear"); }
// The result cell may be the very cell of the series, so an implementation has to save the source
// before it writes the result.
cell_t* copy(cell_t* series, cell_t* result, cell_t* part, bool deep, cell_t* kind) { rt::not_built("series::copy"); }
cell_t* move(cell_t* origin, cell_t* target, cell_t* part) { rt::not_built("series::move"); }
// The part and key cells are null when their refinement is absent, the rule that
// series_internal::given tests.
cell_t* remove(cell_t* series, cell_t* part, cell_t* key) { rt::not_built("series::remove"); }
cell_t* reverse(cell_t* series, cell_t* part, cell_t* skip) { rt::not_built("series::reverse"); }
cell_t* take(cell_t* series, cell_t* part, bool deep, bool last) { rt::not_built("series::take"); }
cell_t* modify(cell_t* target, cell_t* field, cell_t* value, bool case_) { rt::not_built("series::modify"); }
}  // namespace series

namespace block {
void copy_typed_values(cell_t* b, uint32_t first, uint32_t end, uint32_t step, bool deep, const cell_t* types) { rt::not_built("block::copy_typed_values"); }
// The limit has two halves: part_arg tells by being non-null that there is a limit, and part
// carries the number. With a null part_arg the number must not be taken as a limit.
int mold_values(cell_t* b, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("block::mold_values"); }
int compare_values(cell_t* b1, cell_t* b2, int mode) { rt::not_built("block::compare_values"); }
cell_t* make(cell_t* proto, cell_t* spec, int type) { rt::not_built("block::make"); }
cell_t* to(cell_t* proto, cell_t* spec, int type) { rt::not_built("block::to"); }
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("block::form"); }
int mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("block::mold"); }
int compare(cell_t* value, cell_t* other, int mode) { rt::not_built("block::compare"); }
cell_t* eval_path(cell_t* parent, cell_t* element, cell_t* value, cell_t* path, cell_t* gparent, cell_t* prev_element, int index, bool case_, bool get, bool tail, bool notify) { rt::not_built("block::eval_path"); }
// series::remove reaches a type's find through the action table to locate a key, with case_ set.
// It relies on a none cell for a key that is not found and otherwise on a series cell standing at
// the key itself, not behind it.
cell_t* find(cell_t* series, cell_t* value, cell_t* part, bool only, bool case_, bool same, bool any, cell_t* with, cell_t* skip, bool last, bool reverse, bool tail, bool match) { rt::not_built("block::find"); }
cell_t* select(cell_t* series, cell_t* value, cell_t* part, bool only, bool case_, bool same, bool any, cell_t* with, cell_t* skip, bool last, bool reverse) { rt::not_built("block::select"); }
cell_t* put(cell_t* series, cell_t* key, cell_t* value, bool case_) { rt::not_built("block::put"); }
cell_t* insert(cell_t* series, cell_t* value, int part, bool only, int dup, bool append_q) { rt::not_built("block::insert"); }
cell_t* change(cell_t* series, cell_t* value, int part, bool only, int dup) { rt::not_built("block::change"); }
// Has the parameters of series::copy, which leaves deep and kind unread, so neither of the two can
// have an effect through that one.
cell_t* copy(cell_t* series, cell_t* result, cell_t* part, bool deep, cell_t* kind) { rt::not_built("block::copy"); }
cell_t* take(cell_t* series, cell_t* part, bool deep, bool last) { rt::not_built("block::take"); }
cell_t* swap(cell_t* series1, cell_t* series2) { rt::not_built("block::swap"); }
cell_t* trim(cell_t* series, bool head, bool tail, bool auto_, bool lines, bool all, cell_t* with) { rt::not_built("block::trim"); }
cell_t* sort(cell_t* series, bool case_, cell_t* skip, cell_t* comparator, cell_t* part, bool all, bool reverse, bool stable) { rt::not_built("block::sort"); }
// The op and flags parameters are the two values the sort functions below take beside their
// comparator, so what a comparison depends on can travel in them and needs no shared state.
int compare_default(const void* a, const void* b, intptr_t op, uint32_t flags) { rt::not_built("block::compare_default"); }
// series_internal::compare_answer turns the value a /compare function gives into an int of this
// kind; its integer and float answers have their sign reversed, so 5 becomes -1.
int compare_function(const void* a, const void* b, intptr_t op, uint32_t flags) { rt::not_built("block::compare_function"); }
}  // namespace block

namespace string {
uint8_t* ts_head(cell_t* s) { rt::not_built("string::ts_head"); }
uint8_t* ts_tail(const cell_t* s) { rt::not_built("string::ts_tail"); }
bool ts_tail_q(const cell_t* s) { rt::not_built("string::ts_tail_q"); }
int32_t ts_length_q(cell_t* s) { rt::not_built("string::ts_length_q"); }
int32_t total_length(const cell_t* s) { rt::not_built("string::total_length"); }
bool ts_skip(cell_t* s, int32_t n) { rt::not_built("string::ts_skip"); }
bool ts_next(cell_t* s) { rt::not_built("string::ts_next"); }
uint32_t char_at(const cell_t* s, int32_t index) { rt::not_built("string::char_at"); }
int32_t find_char(cell_t* s, uint32_t cp) { rt::not_built("string::find_char"); }
bool has_char_q(cell_t* s, uint32_t cp, int32_t step, bool case_) { rt::not_built("string::has_char_q"); }
bool starts_with_text_q(cell_t* s, const char* text) { rt::not_built("string::starts_with_text_q"); }
cell_t* ts_make_at(cell_t* c, uint32_t capacity) { rt::not_built("string::ts_make_at"); }
cell_t* make_at(cell_t* c, uint32_t capacity, uint32_t unit) { rt::not_built("string::make_at"); }
cell_t* push(const cell_t* value) { rt::not_built("string::push"); }
cell_t* load_encoded(const void* src, uint32_t size, cell_t* c, int encoding) { rt::not_built("string::load_encoded"); }
cell_t* load(const void* src, uint32_t size, int encoding) { rt::not_built("string::load"); }
cell_t* load_in(const void* src, uint32_t size, cell_t* block, int encoding) { rt::not_built("string::load_in"); }
cell_t* load_in_root(const void* src, uint32_t size, int encoding) { rt::not_built("string::load_in_root"); }
cell_t* load_utf8_strict(const void* src, uint32_t size) { rt::not_built("string::load_utf8_strict"); }
cell_t* reset(cell_t* s) { rt::not_built("string::reset"); }
// push_word falls back on this when there is no symbol table. With this body linked, an error
// raised that early ends in not_built before its own report is put together.
cell_t* push_utf8(std::string_view text) { rt::not_built("string::push_utf8"); }
std::string to_utf8(const cell_t* s) { rt::not_built("string::to_utf8"); }
// The molding of a ref! calls this first, for its "@", and string::form after it, so both have to
// be real before a ref! can be molded.
void append_char(cell_t* s, uint32_t cp) { rt::not_built("string::append_char"); }
void overwrite_char(cell_t* s, uint32_t index, uint32_t cp) { rt::not_built("string::overwrite_char"); }
void insert_char(cell_t* s, uint32_t index, uint32_t cp) { rt::not_built("string::insert_char"); }
// The index is absolute, counted from the head of the buffer and not from the cell's position:
// series::poke has already added the two. It takes the cell and not an element's address, as a
// code point may not fit the buffer's present unit.
void poke_char(cell_t* s, uint32_t index, uint32_t cp) { rt::not_built("string::poke_char"); }
void remove_char(cell_t* s, uint32_t index) { rt::not_built("string::remove_char"); }
void remove_part(cell_t* s, uint32_t index, uint32_t count) { rt::not_built("string::remove_part"); }
void truncate_at(cell_t* s, uint32_t index) { rt::not_built("string::truncate_at"); }
// The amount is in bytes of the source's unit, not in characters: series::move passes 6 for three
// characters of two bytes. It is called when the two buffers' units differ, so the same number
// does not measure the room needed in the target.
void move_chars(cell_t* source, cell_t* target, uint32_t bytes) { rt::not_built("string::move_chars"); }
alloc::series_buffer_t* widen_to(alloc::node_t n, uint32_t new_unit) { rt::not_built("string::widen_to"); }
void append_text(cell_t* s, const char* text) { rt::not_built("string::append_text"); }
void append_text_part(cell_t* s, const char* text, uint32_t count) { rt::not_built("string::append_text_part"); }
void append_utf8(cell_t* s, std::string_view text) { rt::not_built("string::append_utf8"); }
void concatenate(cell_t* target, cell_t* source, int32_t part, int32_t offset, bool keep, int mode) { rt::not_built("string::concatenate"); }
int equal_q(cell_t* a, cell_t* b, int code, bool match) { rt::not_built("string::equal_q"); }
bool match_at_head_q(cell_t* s, cell_t* value, int code) { rt::not_built("string::match_at_head_q"); }
bool tag_at_head_q(cell_t* s, cell_t* tag) { rt::not_built("string::tag_at_head_q"); }
bool head_in_bitset_q(cell_t* s, cell_t* bitset) { rt::not_built("string::head_in_bitset_q"); }
uint32_t fold_upper(uint32_t cp) { rt::not_built("string::fold_upper"); }
void append_escaped_char(cell_t* buffer, uint32_t cp, bool all) { rt::not_built("string::append_escaped_char"); }
// Both counts come back through the references. The range is given by byte pointers, so it holds
// (end - start) / unit characters.
void count_quotes_and_lines(const uint8_t* start, const uint8_t* end, uint32_t unit, int32_t& quotes, int32_t& lines) { rt::not_built("string::count_quotes_and_lines"); }
bool brace_balanced_q(const uint8_t* brace, const uint8_t* end, uint32_t unit) { rt::not_built("string::brace_balanced_q"); }
cell_t* make(cell_t* proto, cell_t* spec, int type) { rt::not_built("string::make"); }
cell_t* to(cell_t* proto, cell_t* spec, int type) { rt::not_built("string::to"); }
// The part passed in is the room left, and the molding of a ref! shows how it is kept: having
// written one character it passes part - 1, so 10 becomes 9, and returns this function's result as
// its own. An implementation must therefore return what is left after its own text.
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("string::form"); }
int mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("string::mold"); }
cell_t* eval_path(cell_t* parent, cell_t* element, cell_t* value, cell_t* path, cell_t* gparent, cell_t* prev_element, int index, bool case_, bool get, bool tail, bool notify) { rt::not_built("string::eval_path"); }
int compare(cell_t* value, cell_t* other, int mode) { rt::not_built("string::compare"); }
}  // namespace string

namespace conv {
// Failure is told through the error reference, as any double could also be a valid result; the
// caller has to look at it before using the number.
double text_to_float(const uint8_t* p, uint32_t length, bool& error) { rt::not_built("conv::text_to_float"); }
const char* byte_to_hex(uint32_t byte) { rt::not_built("conv::byte_to_hex"); }
const char* integer_to_hex(int32_t v, bool trim) { rt::not_built("conv::integer_to_hex"); }
void swap_regions(uint8_t* a, uint32_t length_a, uint8_t* b, uint32_t length_b, uint32_t gap) { rt::not_built("conv::swap_regions"); }
}  // namespace conv

namespace util {
int mold_indent(cell_t* buffer, int level, int part) { rt::not_built("util::mold_indent"); }
}  // namespace util

namespace sort {
// The one sort here that takes a work buffer, which the caller has to provide; the quick sorts are
// given none.
void merge_sort(void* base, uint32_t count, uint32_t width, intptr_t op, uint32_t flags, comparator_t cmp, void* buffer) { rt::not_built("sort::merge_sort"); }
// The base is untyped, so the element size has to come in width. For a block's values that is the
// size of a whole cell, for the records of a sort by /skip a multiple of it.
void quick_sort(void* base, uint32_t count, uint32_t width, intptr_t op, uint32_t flags, comparator_t cmp) { rt::not_built("sort::quick_sort"); }
void quick_sort_range(void* base, int32_t n, uint32_t count, uint32_t width, intptr_t op, uint32_t flags, comparator_t cmp) { rt::not_built("sort::quick_sort_range"); }
uint8_t* find_run(uint8_t* start, uint8_t* end, uint32_t width, intptr_t op, uint32_t flags, comparator_t cmp) { rt::not_built("sort::find_run"); }
void swap(void* a, void* b, uint32_t width, bool bytewise) { rt::not_built("sort::swap"); }
}  // namespace sort
