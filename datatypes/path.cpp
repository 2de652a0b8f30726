// The path types and paren!: block-shaped values with their own make, to, form and mold.
#include "datatypes/path.h"

#include <cmath>
#include <type_traits>

#include "datatypes/block.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/integer.h"
#include "runtime/actions.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace {

using series_internal::cycle_find;
using series_internal::cycle_guard;

// The values from the head, with "/" between them; form or mold each by its own action (a form
// reads only the part fields of opts).
int write_path(cell_t* value, cell_t* buffer, bool mold, mold_opts_t opts) {
    // part_arg only tells whether a limit exists; the running budget is kept in part, and that is
    // what goes back to the caller.
    cell_t* part_arg = opts.part_arg;
    int part = opts.part;
    // Each value inside the path is written with an indentation of zero, whatever the depth of the
    // path itself.
    opts.indent = 0;
    // The loop works on a copy of the cell, so the head index and the node stay fixed while nested
    // actions run.
    cell_t p = *value;
    // A node that is already being written gives "..." and costs 3. The lookup has to come before
    // the guard below, which takes this same node.
    if (cycle_find(p.w2)) {
        string::append_text(buffer, "...");
        return part - 3;
    }
    cycle_guard walk(p.w2);
    bool limited = part_arg != nullptr;  // absence is passed as null, never as an address
    int32_t n = block::length(&p);
    for (int32_t i = 0; i < n; i++) {
        // The limit is tested before a value, not inside it, so the result can fall below zero:
        // with 1 left and a one-letter word followed by another, the word brings it to 0, the
        // slash to -1, and the next pass returns -1.
        if (limited && part <= 0) return part;
        // n was read once before the loop. Reading the length again ends the walk if the series
        // has become shorter while a value was being written.
        if (i >= block::length(&p)) break;
        cell_t item = *block::ts_abs_at(&p, p.w1 + static_cast<uint32_t>(i));
        // The action gets a copy of the value on the stack instead of a pointer into the series;
        // the pop after it balances this push on every pass.
        cell_t* held = stack::push(&item);
        opts.part = part;
        part = mold ? actions::mold_value(held, buffer, opts)
                    : actions::form_value(held, buffer, part_arg, part);
        stack::pop(1);
        if (i + 1 < n) {
            string::append_char(buffer, '/');
            part--;
        }
    }
    return part;
}

// Writes a path with an optional mark on either side, where 0 means no mark. Each mark costs 1 of
// the budget: 'a/b with 10 left goes to 9 for the quote, then to 6 for the three characters of the
// path. opts is passed by value, so the caller sees the new budget only through the result.
int mold_marked(char before, char after, cell_t* value, cell_t* buffer, mold_opts_t opts) {
    if (before) {
        string::append_char(buffer, static_cast<uint8_t>(before));
        opts.part--;
    }
    opts.part = write_path(value, buffer, true, opts);
    if (after) {
        string::append_char(buffer, static_cast<uint8_t>(after));
        opts.part--;
    }
    return opts.part;
}

// The slots the path types and paren! take from their parent; every other slot is empty.
action_row_t inherited_row() {
    // Starting from an empty row means a slot not named below stays without an action. The lambda
    // takes its slot by reference, so the reference must be stripped from the type before
    // inherit_slot can produce a marker of the slot's own type.
    action_row_t row = empty_row();
    auto in = [](auto& slot) { slot = inherit_slot<std::remove_reference_t<decltype(slot)>>(); };
    in(row.make); in(row.to); in(row.form); in(row.mold); in(row.copy);
    in(row.reflect); in(row.eval_path); in(row.compare); in(row.append); in(row.at);
    in(row.back); in(row.change); in(row.clear); in(row.find); in(row.head); in(row.head_q);
    in(row.index_q); in(row.insert); in(row.length_q); in(row.move); in(row.next); in(row.pick);
    in(row.poke); in(row.put); in(row.remove); in(row.reverse); in(row.select); in(row.skip);
    in(row.swap); in(row.tail); in(row.tail_q); in(row.take); in(row.modify);
    in(row.mark); in(row.hash);  // a path is marked and hashed as its block; its cycle text is "..."
    row.reference = reference_t::inherit;
    return row;
}

// The row of a type whose parent is path!: make, to and form come from the functions below through
// inheritance, and only the mold differs.
action_row_t path_child_row(slot::mold mold) {
    action_row_t row = inherited_row();
    row.mold = mold;
    return row;
}

}  // namespace

namespace path {

// A number asks for an empty path with room for that many values; a block-like value is converted
// by block::to. Both produce block-shaped cells that are then relabelled with the requested type,
// which is how one function serves all four path types.
cell_t* make(cell_t* proto, cell_t* spec, int type) {
    uint32_t t = cell::type_of(spec);
    if (t == type::integer || t == type::float_ || t == type::percent) {
        double d = t == type::integer ? integer::get(spec) : std::trunc(cell::get_float(spec));
        // The tests run before the cast because converting NaN or an out-of-range double to
        // int32_t is undefined. So NaN, 0.5 and -4 give 1, 3.7 was cut to 3 above, and anything
        // over 1e8 is held at 100000000.
        int32_t n = std::isnan(d) || d < 1 ? 1 : d > 1e8 ? 100000000 : static_cast<int32_t>(d);
        block::make_at(proto, n);
        return cell::set_type(proto, static_cast<uint32_t>(type));
    }
    if (series::block_like_q(t)) return cell::set_type(block::to(proto, spec, type), static_cast<uint32_t>(type));
    cell_t dt = cell::datatype(type);
    fire(err::script_bad_make_arg, &dt, spec);
}

// A map, object or typeset becomes the single element of the new path; other values go through
// block::to.
cell_t* to(cell_t* proto, cell_t* spec, int type) {
    uint32_t t = cell::type_of(spec);
    if (t == type::map || t == type::object || t == type::typeset) {
        // The source is copied before proto is written, so its value is kept even when both
        // pointers name the same cell.
        cell_t held = *spec;
        block::make_at(proto, 1);
        block::append_cell(proto, &held);
        return cell::set_type(proto, static_cast<uint32_t>(type));
    }
    return cell::set_type(block::to(proto, spec, type), static_cast<uint32_t>(type));
}

// The other path types inherit this form, so their marks appear only when molded: a lit-path! is
// formed without its quote.
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    return write_path(value, buffer, false, {.part_arg = part_arg, .part = part});
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return mold_marked(0, 0, value, buffer, opts);
}

void init() {
    action_row_t row = inherited_row();
    row.make = make;
    row.to = to;
    row.form = form;
    row.mold = mold;
    datatype::register_(type::path, type::block, "path!", row);
}

}  // namespace path

namespace lit_path {
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return mold_marked('\'', 0, value, buffer, opts);
}
void init() { datatype::register_(type::lit_path, type::path, "lit-path!", path_child_row(mold)); }
}  // namespace lit_path

namespace set_path {
// The mark follows the path, and it is written even when the path was cut short as a cycle, giving
// "...:".
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return mold_marked(0, ':', value, buffer, opts);
}
void init() { datatype::register_(type::set_path, type::path, "set-path!", path_child_row(mold)); }
}  // namespace set_path

namespace get_path {
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return mold_marked(':', 0, value, buffer, opts);
}
void init() { datatype::register_(type::get_path, type::path, "get-path!", path_child_row(mold)); }
}  // namespace get_path

namespace paren {
// The cycle text is written whole, parentheses included, even when opts.only is set, and costs 5.
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    if (cycle_find(value->w2)) {
        string::append_text(buffer, "(...)");
        return opts.part - 5;
    }
    // With opts.only the contents are written bare, and neither parenthesis is charged to the
    // budget.
    if (!opts.only) {
        string::append_char(buffer, '(');
        opts.part--;
    }
    cell_t p = *value;
    opts.part = block::mold_values(&p, buffer, opts);
    if (!opts.only) {
        string::append_char(buffer, ')');
        opts.part--;
    }
    return opts.part;
}
const char* elision_text(const cell_t*) { return "(...)"; }
// The parent here is block!, not path!, so make, to and form are the block's own. random and sort
// are added because the shared row leaves them empty for paths.
void init() {
    action_row_t row = inherited_row();
    row.mold = mold;
    row.cycle = elision_text;
    auto in = [](auto& slot) { slot = inherit_slot<std::remove_reference_t<decltype(slot)>>(); };
    in(row.random);
    in(row.sort);
    datatype::register_(type::paren, type::block, "paren!", row);
}
}  // namespace paren
