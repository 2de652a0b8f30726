// string!: the series of characters, and the routines the whole string family (string!, file!,
// url!, tag!, email!, ref!) and most of the run time use to build and read text.
//   w1 head (character index from the data start), w2 node of a buffer whose unit is 1, 2 or 4
//   (code points 0-255, 0-FFFFh, any), w3 0 or the node of the cell's conversion buffer.
// A buffer holds the narrowest unit that fits what was written into it; it widens in place and
// never narrows (except by string::reset).
//
// The writers take the string cell (not the buffer) and re-read the buffer from its node, so the
// cell itself must not live in a buffer that can move (a stack cell or a held cell is fine).
#pragma once
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace string {

// Payload: head and node are series::index_of and series::node_of. w3: 0, or the node of the
// cell's conversion buffer.
inline bool string_cell_q(const cell_t* s) {
    uint32_t t = cell::type_of(s);
    return t == type::string || t == type::file || t == type::url || t == type::tag ||
           t == type::email || t == type::ref || t == type::binary;
}
inline alloc::node_t conversion_of(const cell_t* s) {
    TUL_ASSERT(string_cell_q(s));
    return s->w3;
}
inline void set_conversion(cell_t* s, alloc::node_t node) {
    TUL_ASSERT(string_cell_q(s));
    s->w3 = node;
}

// Accessors (no type checks).
int32_t ts_length_q(cell_t* s);     // from the head; a head beyond the tail is clipped, counts 0
int32_t total_length(const cell_t* s);
inline uint32_t get_char(const uint8_t* p, uint32_t unit) {
    switch (unit) {
        case 1: return *p;
        case 2: return static_cast<uint32_t>(p[0] | (p[1] << 8));
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}
// Writes a character in a unit it fits (1, 2 or 4 bytes).
inline void put_unit(uint8_t* p, uint32_t unit, uint32_t cp) {
    switch (unit) {
        case 1: *p = static_cast<uint8_t>(cp); break;
        case 2: p[0] = static_cast<uint8_t>(cp); p[1] = static_cast<uint8_t>(cp >> 8); break;
        default: std::memcpy(p, &cp, 4);
    }
}
// The unit a code point needs when appended (a one-byte buffer keeps only ASCII).
inline uint32_t unit_for_append(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x10000 ? 2 : 4; }
uint32_t char_at(const cell_t* s, int32_t index);  // absolute index, nothing tested
int32_t find_char(cell_t* s, uint32_t cp);          // offset from the head, -1 when absent

// Constructors and loaders.
may_allocate cell_t* ts_make_at(cell_t* c, uint32_t capacity);  // unit 1; clears the flag bits
may_allocate cell_t* make_at(cell_t* c, uint32_t capacity, uint32_t unit);  // keeps the flag bits
// Encoding 0: UTF-8 (size in bytes); -1: UTF-16LE (size in 16-bit units). A null cell: a new
// stack cell. Any other encoding is a defect: a fatal error, never a silent success.
may_allocate cell_t* load_encoded(const void* src, uint32_t size, cell_t* c, int encoding);
may_allocate cell_t* load(const void* src, uint32_t size, int encoding);
// Strict UTF-8 of size bytes at a byte offset from the data start of a node's buffer (a
// binary's): undecodable bytes at the end raise access invalid-utf8.
may_allocate cell_t* load_utf8_strict_in(alloc::node_t node, uint32_t offset, uint32_t size);
cell_t* reset(cell_t* s);
// Conveniences: a new stack string from UTF-8 text; the text of a string as UTF-8.
may_allocate cell_t* push_utf8(std::string_view text);
std::string to_utf8(const cell_t* s);  // from the head
void to_utf8(const cell_t* s, std::string& out);  // from the head, appended to out

// Writing characters (absolute indexes; each may widen or grow the buffer).
may_allocate void append_char(cell_t* s, uint32_t cp);
may_allocate void insert_char(cell_t* s, uint32_t index, uint32_t cp);
may_allocate void poke_char(cell_t* s, uint32_t index, uint32_t cp);
void remove_part(cell_t* s, uint32_t index, uint32_t count);
void truncate_at(cell_t* s, uint32_t index);
may_allocate void move_chars(cell_t* source, cell_t* target, uint32_t bytes);
// Widens the buffer of the node in place (1 -> 2, 1 -> 4, 2 -> 4).
may_allocate alloc::series_buffer_t* widen_to(alloc::node_t n, uint32_t new_unit);

// Text. append_text appends each byte as one character (bytes 128-255 as Latin-1);
// append_utf8 decodes UTF-8 (an undecodable byte is taken as Latin-1).
may_allocate void append_text(cell_t* s, const char* text);
may_allocate void append_text_part(cell_t* s, const char* text, uint32_t count);
may_allocate void append_utf8(cell_t* s, std::string_view text);
// Joins the source's characters into the target: appended at the tail, inserted or written over
// the target's own at head + offset.
struct join_t {
    enum mode_t { append, insert, change };
    int32_t part = -1;     // characters of the source; -1: all
    int32_t offset = 0;    // from the target's head (insert and change)
    bool keep = false;     // the source's buffer keeps its unit (is not widened)
    mode_t mode = append;
};
may_allocate void concatenate(cell_t* target, cell_t* source, const join_t& how = {});

// Comparison: the sign of first - second under a compare code (cmp::), case folded unless the
// code is strict-equal or case-sort. match: the second is a pattern at the first's head.
int equal_q(cell_t* a, cell_t* b, int code, bool match);
uint32_t fold_upper(uint32_t cp);  // the case folding the comparisons use

// Mold helpers.
may_allocate void append_escaped_char(cell_t* buffer, uint32_t cp, bool all);
void count_quotes_and_lines(const uint8_t* start, const uint8_t* end, uint32_t unit,
                            int32_t& quotes, int32_t& lines);
bool brace_balanced_q(const uint8_t* brace, const uint8_t* end, uint32_t unit);

// Actions (slot signatures of runtime/actions.h).
cell_t* make(cell_t* proto, cell_t* spec, int type);
cell_t* to(cell_t* proto, cell_t* spec, int type);
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step);
int compare(cell_t* value, cell_t* other, int mode);

// Search (string-find.cpp): the element at an address, pushed: a char! for type 0 or char!, an
// integer! for binary!.
cell_t* find(cell_t* series, cell_t* value, const find_opts_t& opts);
cell_t* select(cell_t* series, cell_t* value, const find_opts_t& opts);
cell_t* push_element(const uint8_t* p, uint32_t unit, uint32_t element_type);

// Sort (string-sort.cpp).
cell_t* sort(cell_t* series, const sort_opts_t& opts);
// Sorts `records` block records of `rec` cells in place by the string cell at `offset` in each, as
// the sort (or, with case_, case-sort) comparison orders them. Answers false, changing nothing,
// unless every compared cell is a string of one type of the family. Never allocates.
bool sort_records_by_text(cell_t* cells, uint32_t records, uint32_t rec, uint32_t offset,
                          bool reverse, bool case_, bool stable);

// Modification (string-modify.cpp, string-edit.cpp): the action slots. The owner of the series
// is told before and after each change.
may_allocate cell_t* append(cell_t* series, cell_t* value, const insert_opts_t& opts);
may_allocate cell_t* insert(cell_t* series, cell_t* value, const insert_opts_t& opts);
may_allocate cell_t* change(cell_t* series, cell_t* value, const insert_opts_t& opts);
may_allocate cell_t* swap(cell_t* a, cell_t* b);
may_allocate cell_t* take(cell_t* series, cell_t* part, bool deep, bool last);
may_allocate cell_t* trim(cell_t* series, const trim_opts_t& opts);
// Removes every character of the set: tab, line feed, carriage return and space without one;
// a char! or integer!; the characters (bytes) of a string or binary from its head.
void remove_chars(cell_t* s, const cell_t* with);
void trim_lines(cell_t* s);
void trim_spaces(cell_t* s, bool head, bool tail);

// The set operations on two strings in cells 0 and 1 of the current argument frame (cell 1
// unused by unique): code 8 unique, 9 union, 10 intersect, 11 exclude, 12 difference. The new
// string! goes to cell 0. skip: the /skip argument or nullptr.
may_allocate void do_set_op(bool case_, const cell_t* skip, int code);

void init();
void init_constants();

}  // namespace string

namespace conv {
const char* byte_to_hex(uint32_t byte);             // two digits, static buffer
const char* integer_to_hex(int32_t v, bool trim);   // eight digits (trimmed), static buffer
// [a][b] -> [b][gap][a], b following a; the caller has gap bytes of room after b.
void swap_regions(uint8_t* a, uint32_t length_a, uint8_t* b, uint32_t length_b, uint32_t gap);
}  // namespace conv

namespace util {
// Appends four spaces per level (nothing when level <= 0); returns part - 4 x level.
may_allocate int mold_indent(cell_t* buffer, int level, int part);
}  // namespace util
