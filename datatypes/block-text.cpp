// block! text and comparison: the molder of a block's values (new lines, indentation, the part
// budget), form and mold of blocks, and the comparison of two blocks.
#include "datatypes/block.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "runtime/actions.h"

using series_internal::cycle_find;
using series_internal::cycle_guard;
using series_internal::limit_q;

namespace block {

// Every character written is taken off opts.part, and what is left is returned. The node stays in
// the cycle guard for the whole walk, so that mold, on meeting the same block again inside a
// value, writes a placeholder instead of recursing without end.
int mold_values(cell_t* b, cell_t* buffer, mold_opts_t opts) {
    const bool only = opts.only;
    opts.only = false;  // the values inside are molded whole
    cell_t blk = *b;
    cycle_guard walk(blk.w2);
    bool limited = limit_q(opts.part_arg);
    bool indented = false;
    int32_t n = length(&blk);
    for (int32_t i = 0; i < n; i++) {
        // The budget stops the walk only under a part limit; without one it may run below zero.
        // This exit also skips the closing new line after the loop.
        if (limited && opts.part <= 0) return opts.part;
        if (i >= length(&blk)) break;  // a mold of a nested value may have shortened the block
        cell_t item = *ts_abs_at(&blk, blk.w1 + static_cast<uint32_t>(i));
        if (!opts.flat && cell::new_line_q(&item)) {
            // Only a mark on the first value raises the indentation. With 1 and 2 both marked,
            // each gets its own line one level in and the closing bracket returns to the outer
            // level. With only 2 marked, it starts a line at the outer level and the bracket
            // follows it directly.
            if (!only && i == 0) {
                opts.indent++;
                indented = true;
            }
            // Without brackets the first value opens the text, so it gets its indentation but no
            // line break before it.
            if (!(only && i == 0)) {
                string::append_char(buffer, '\n');
                opts.part--;
            }
            opts.part = util::mold_indent(buffer, opts.indent, opts.part);
        } else if (i > 0) {
            string::append_char(buffer, ' ');
            opts.part--;
        }
        // The item lives on the stack while it is molded: molding allocates.
        cell_t* held = stack::push(&item);
        opts.part = actions::mold_value(held, buffer, opts);
        stack::pop(1);
    }
    if (indented) {
        opts.indent--;
        string::append_char(buffer, '\n');
        opts.part = util::mold_indent(buffer, opts.indent, opts.part - 1);
    }
    return opts.part;
}

int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    cell_t blk = *value;
    if (cycle_find(blk.w2)) {
        string::append_text(buffer, "...");
        return part - 3;
    }
    cycle_guard walk(blk.w2);
    bool limited = limit_q(part_arg);
    int32_t n = length(&blk);
    for (int32_t i = 0; i < n; i++) {
        if (limited && part <= 0) break;
        if (i >= length(&blk)) break;
        cell_t item = *ts_abs_at(&blk, blk.w1 + static_cast<uint32_t>(i));
        cell_t* held = stack::push(&item);
        part = actions::form_value(held, buffer, part_arg, part);
        stack::pop(1);
        // No space follows the last value, nor text that already ends in a new line, carriage
        // return or tab. The buffer itself is read for this, since the value's own form decides
        // how the text ends.
        if (i + 1 < n) {
            cell_t out = *buffer;
            int32_t total = string::total_length(&out);
            uint32_t last = total > 0 ? string::char_at(&out, total - 1) : 0;
            if (last != '\n' && last != '\r' && last != '\t') {
                string::append_char(buffer, ' ');
                part--;
            }
        }
    }
    return part;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    uint32_t t = cell::type_of(value);
    if (cycle_find(value->w2)) {
        const char* text = t == type::paren ? "(...)" : series::path_type_q(t) ? "..." : "[...]";
        string::append_text(buffer, text);
        return opts.part - (series::path_type_q(t) ? 3 : 5);
    }
    char open = t == type::paren ? '(' : '[';
    char close = t == type::paren ? ')' : ']';
    if (!opts.only) {
        string::append_char(buffer, static_cast<uint8_t>(open));
        opts.part--;
    }
    // The options go by value: mold_values clears `only` in its own copy, so the test below still
    // sees the caller's setting and the brackets stay paired.
    opts.part = mold_values(value, buffer, opts);
    if (!opts.only) {
        string::append_char(buffer, static_cast<uint8_t>(close));
        opts.part--;
    }
    return opts.part;
}

namespace {
// Numbers of different types are compared by value, so an integer and a float in the same position
// are not ordered by their type numbers.
bool number_type(uint32_t t) { return t == type::integer || t == type::float_ || t == type::percent; }
}  // namespace

int compare_values(cell_t* b1, cell_t* b2, int mode) {
    bool same = b1->w2 == b2->w2 && b1->w1 == b2->w1;
    if (mode == cmp::same) return same ? 0 : -1;
    if (same) return 0;
    // A block already being compared further up is not entered again: two such blocks count as
    // equal, one alone as different.
    if (cycle_find(b1->w2)) return cycle_find(b2->w2) ? 0 : -1;
    cell_t x = *b1, y = *b2;
    int32_t len1 = length(&x), len2 = length(&y);
    bool equality = mode == cmp::equal || mode == cmp::not_equal || mode == cmp::strict_equal ||
                    mode == cmp::parse_case || mode == cmp::parse || mode == cmp::find;
    // Equality is settled by length before any value is read. The sort modes compare the common
    // part first: [1 2] against [1 2 3] gives 1 here for equality, but -1 from by_length when
    // sorting.
    if (equality && len1 != len2) return 1;
    int32_t n = len1 < len2 ? len1 : len2;
    int by_length = len1 < len2 ? -1 : len1 > len2 ? 1 : 0;
    if (n == 0) return by_length;
    cycle_guard g1(x.w2);
    cycle_guard g2(y.w2);
    for (int32_t i = 0; i < n; i++) {
        cell_t* c1 = ts_abs_at(&x, x.w1 + static_cast<uint32_t>(i));
        cell_t* c2 = ts_abs_at(&y, y.w1 + static_cast<uint32_t>(i));
        uint32_t t1 = cell::type_of(c1), t2 = cell::type_of(c2);
        bool compatible = t1 == t2 || (::word::word_cell_type_q(t1) && ::word::word_cell_type_q(t2)) ||
                          (number_type(t1) && number_type(t2));
        if (!compatible) return t1 < t2 ? -1 : 1;
        int r = actions::compare_value(c1, c2, mode);
        if (r != 0) return r;
    }
    return by_length;
}

int compare(cell_t* value, cell_t* other, int mode) {
    uint32_t t1 = cell::type_of(value), t2 = cell::type_of(other);
    if (t1 != t2) {
        // Parse lets a path match a lit-path. Any other pair of different types, such as a block
        // and a paren, is incomparable whatever the values are.
        bool paths = (mode == cmp::parse_case || mode == cmp::parse) &&
                     ((t1 == type::path && t2 == type::lit_path) || (t1 == type::lit_path && t2 == type::path));
        if (!paths) return cmp::incomparable;
    }
    return compare_values(value, other, mode);
}

}  // namespace block
