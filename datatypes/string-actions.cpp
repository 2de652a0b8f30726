// string! actions: make, to, path steps, and the registration of the type.
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "datatypes/none.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/set-ops.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"

namespace conv {

namespace {
constexpr size_t swap_default = 64 * 1024;
std::vector<uint8_t> swap_scratch;
}  // namespace

// The bytes of b end up at a, and those of a at a + length_b + gap. Only the shorter region goes
// through scratch; the longer one is moved directly, with memmove because its old and new places
// can overlap. With adjacent regions of 5 and 2 bytes and no gap, 2 bytes are set aside, the 5
// move up by 2, and the 2 land at a. The shorter must be saved first, since the move can overwrite
// it.
void swap_regions(uint8_t* a, uint32_t length_a, uint8_t* b, uint32_t length_b, uint32_t gap) {
    uint32_t m = length_a < length_b ? length_a : length_b;
    if (swap_scratch.size() < m) swap_scratch.resize(m);
    if (length_a > length_b) {
        util::copy_bytes(swap_scratch.data(), b, length_b);
        std::memmove(a + length_b + gap, a, length_a);
        util::copy_bytes(a, swap_scratch.data(), length_b);
    } else {
        util::copy_bytes(swap_scratch.data(), a, length_a);
        std::memmove(a, b, length_b);
        util::copy_bytes(a + length_b + gap, swap_scratch.data(), length_a);
    }
    // The scratch outlives the call, so after a large swap it is cut back to 64 KiB rather than
    // holding its peak size.
    if (swap_scratch.size() > swap_default) {
        swap_scratch.resize(swap_default);
        swap_scratch.shrink_to_fit();
    }
}

}  // namespace conv

namespace string {

namespace {
cell_t* new_string(uint32_t capacity) {
    // The slot is set to unset before ts_make_at allocates, so it holds a valid cell meanwhile. It
    // stays pushed on return.
    cell_t* c = stack::push_slot();
    *c = cell::unset();
    return ts_make_at(c, capacity);
}

int32_t int_from_number(cell_t* spec) {
    if (cell::is(spec, type::integer)) return series_internal::int_of(spec);
    double d = cell::get_float(spec);
    // Written as a negated range test so that NaN, which fails every comparison, raises too. The
    // cast below then truncates toward zero: 3.9 gives 3, and -0.5 gives 0, which make accepts.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) fire(err::script_out_of_range, spec);
    return static_cast<int32_t>(d);
}

cell_t* retype(cell_t* c, int type) {
    cell::set_type(c, static_cast<uint32_t>(type));
    return c;
}
}  // namespace

// A number gives an empty series with room for n one-byte elements, built in proto. Other specs
// are converted, through the binary! type's own `to` action when the target is binary!, else
// through to() below.
cell_t* make(cell_t* proto, cell_t* spec, int type) {
    uint32_t st = cell::type_of(spec);
    if (st == type::integer || st == type::float_) {
        int32_t n = int_from_number(spec);
        if (n < 0) fire(err::script_out_of_range, spec);
        // The real type is written last. While the allocation runs the cell reads as unset, so it
        // can't be taken for a series with a stale node. w3 is zeroed because mark_payload treats
        // a nonzero w3 as a node.
        proto->header = type::unset;
        proto->w1 = 0;
        proto->w2 = alloc::alloc_codepoints(static_cast<uint32_t>(n), 1);
        proto->w3 = 0;
        proto->header = static_cast<uint32_t>(type);
        return proto;
    }
    if (type == type::binary) {
        if (st == type::money) {
            cell_t dt = cell::datatype(type::binary);
            fire(err::script_bad_make_arg, stack::push(&dt), spec);
        }
        auto to_binary = actions::get_action<slot::make>(type::binary, act::to);
        return to_binary(proto, spec, type);
    }
    return to(proto, spec, type);
}

// The result is not necessarily proto: string-like specs are copied into proto, while formed and
// molded ones come back in a newly pushed stack slot. Callers must use the returned cell.
cell_t* to(cell_t* proto, cell_t* spec, int type) {
    uint32_t st = cell::type_of(spec);
    if (series::string_like_q(st)) {
        series::copy(spec, proto, nullptr, false, nullptr);
        return retype(proto, type);
    }
    switch (st) {
        case type::binary: {
            // Decoded where the bytes lie: a copy of them aside would cost the binary's size again.
            cell_t v = *spec;
            // get_length pulls a head beyond the tail back to the tail, so it works on the copy v
            // and leaves spec's head alone. The offset below uses the corrected head.
            int32_t n = series::get_length(&v, false);
            uint32_t offset = alloc::buffer_of(v.w2)->head + v.w1;
            return retype(load_utf8_strict_in(v.w2, offset, static_cast<uint32_t>(n)), type);
        }
        case type::block: case type::paren: case type::hash: {
            cell_t* s = new_string(16);
            uint32_t node = spec->w2, head = spec->w1;
            for (uint32_t i = head;; i++) {
                // The buffer and its tail are looked up again for each item, so no address or
                // length read before form_value is relied on after it. A head at or past the tail
                // ends the loop at once and gives an empty string.
                alloc::series_buffer_t* b = alloc::buffer_of(node);
                if (i >= (b->tail - b->head) / sizeof(cell_t)) break;
                cell_t item = reinterpret_cast<cell_t*>(b->head_ptr())[i];
                // The item is formed from a stack copy, not from its place in the block's buffer.
                // The pop below balances this push, leaving s on top for the next round.
                cell_t* held = stack::push(&item);
                actions::form_value(held, s, nullptr, 0x7FFFFFFF);
                stack::pop(1);
            }
            return retype(s, type);
        }
        case type::refinement: {
            cell_t* s = new_string(16);
            if (type == type::string) actions::form_value(spec, s, nullptr, 0x7FFFFFFF);
            else actions::mold_value(spec, s, {.only = true, .all = true, .flat = true});
            return retype(s, type);
        }
        // make reaches this as well, since it hands none over to this function.
        case type::none: {
            cell_t dt = cell::datatype(type::string);
            fire(err::script_bad_to_arg, stack::push(&dt), spec);
        }
        default: {
            cell_t* s = new_string(16);
            actions::form_value(spec, s, nullptr, 0x7FFFFFFF);
            return retype(s, type);
        }
    }
}

// A set step.value means the path stores; otherwise it reads. Integers address by position, words
// are refused, and other elements are searched for. Actions are looked up by the parent's type, so
// a type sharing this function gets its own find, select and poke.
cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    cell_t* value = step.value;
    uint32_t t = cell::type_of(parent);
    if (cell::is(element, type::integer)) {
        int32_t i = series_internal::int_of(element);
        if (!value) return series::pick(parent, i, element);
        return series::poke(parent, i, value, element);
    }
    if (cell::is(element, type::word)) fire(err::script_invalid_path, step.path, element);
    if (!value) {
        auto sel = actions::get_action<slot::select>(t, act::select);
        return sel(parent, element, {});
    }
    auto fnd = actions::get_action<slot::find>(t, act::find);
    // The match comes back as a position, and poking index 2 from there replaces the element after
    // its first one. For "abc" and #"a", the position is at a, so b is replaced.
    cell_t* at = fnd(parent, element, {});
    if (cell::is(at, type::none)) fire(err::script_bad_path_set, step.path, element);
    auto pk = actions::get_action<slot::poke>(t, act::poke);
    cell_t two = cell::integer(2);
    return pk(at, 2, value, &two);
}

void init_constants() {}

namespace {
// The text, and the second node w3 names when it is set.
void mark_payload(const cell_t* c) {
    collector::mark_node(c->w2);
    if (c->w3) collector::mark_node(c->w3);
}
uint32_t hash_payload(const cell_t* c, bool case_sensitive) { return hashtab::hash_string(c, case_sensitive); }
}  // namespace

void init() {
    action_row_t row;  // the series! entries by default
    row.make = make;
    row.to = to;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    // Storing through a path needs no entry here, because eval_path pokes when step.value is set.
    row.set_path = nullptr;
    row.compare = compare;
    row.find = find;
    row.select = select;
    row.sort = sort;
    row.append = append;
    row.change = change;
    row.insert = insert;
    row.swap = swap;
    row.take = take;
    row.trim = trim;
    row.put = nullptr;
    row.mark = mark_payload;
    row.hash = hash_payload;
    datatype::register_(type::string, type::series, "string!", row);
    set_ops::register_(type::string, do_set_op);
}

}  // namespace string
