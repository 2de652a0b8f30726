// block! construction and search actions: make, to, path steps, find, select, put, and the
// registration of block!.
#include <algorithm>

#include "datatypes/block.h"
#include "datatypes/door.h"
#include "datatypes/hash.h"
#include "datatypes/vector.h"
#include "runtime/hashtab.h"
#include "datatypes/none.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/words.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/throw.h"

using series_internal::given;
using series_internal::int_of;

namespace block {

namespace {
// Only the type bits change, so a fresh block becomes the type asked for with its head, buffer and
// other header bits as they were.
cell_t* typed(cell_t* c, int type) {
    c->header = (c->header & ~cell::type_mask) | static_cast<uint32_t>(type);
    return c;
}
using series_internal::bad_refine;
cell_t* from_body(cell_t* spec) {
    // Objects, maps and vectors give their values through their own modules.
    switch (cell::type_of(spec)) {
        case type::object:
        case type::map: {
            auto reflect = actions::get_action<slot::reflect>(cell::type_of(spec), act::reflect);
            return reflect(spec, words::body);
        }
        // make and to send only objects, maps and vectors here, so this case is the vector's; its
        // values go into the slot pushed for them.
        default: {
            cell_t* r = stack::push_slot();
            *r = cell::unset();
            return vector::to_block(spec, r);
        }
    }
}
}  // namespace

cell_t* make(cell_t* proto, cell_t* spec, int type) {
    uint32_t st = cell::type_of(spec);
    cell_t* r;
    if (st == type::integer || st == type::float_) {
        int64_t n;
        if (st == type::integer) {
            n = int_of(spec);
        } else {
            double d = cell::get_float(spec);
            // The test is written as not in range so that NaN, which fails both comparisons, is
            // refused too; the cast below would be undefined for it.
            if (!(d >= -2147483648.0 && d <= 2147483647.0)) fire(err::script_out_of_range, spec);
            n = static_cast<int64_t>(d);
        }
        // The number is a capacity, not a length, and anything below 1 becomes 1: make block! -5
        // still gives an empty block.
        r = push_only(static_cast<int32_t>(n < 1 ? 1 : n));
    } else if (series::block_like_q(st)) {
        r = clone(spec, false, false);
    } else if (st == type::object || st == type::map || st == type::vector) {
        r = from_body(spec);
    } else {
        cell_t dt = cell::datatype(type);
        fire(err::script_bad_make_arg, stack::push(&dt), spec);
    }
    return typed(r, type);
}

// A string is loaded into the values its text spells, where make refuses it. A value with no
// contents to spread ends up alone in a new block: 5 gives [5].
cell_t* to(cell_t* proto, cell_t* spec, int type) {
    uint32_t st = cell::type_of(spec);
    cell_t* r;
    if (st == type::object || st == type::map || st == type::vector) {
        r = from_body(spec);
    } else if (st == type::string) {
        r = stack::push_slot();
        *r = cell::unset();
        hooks::load_string(r, spec);
    } else if (st == type::typeset) {
        r = stack::push_slot();
        *r = cell::unset();
        typeset::to_block(spec, r);
    } else if (series::block_like_q(st)) {
        r = clone(spec, false, false);
    } else {
        cell_t v = *spec;
        r = push_only(1);
        append_cell(r, &v);
    }
    return typed(r, type);
}

namespace {
// Values equal only to values of their own type: a hash! index finds them without a scan.
bool indexed_type_q(uint32_t t) {
    switch (t) {
        case type::integer: case type::float_: case type::char_: case type::logic: case type::none:
        case type::tuple: case type::pair: case type::date: case type::time: case type::money:
            return true;
        default:
            return false;
    }
}
}  // namespace

cell_t* find(cell_t* series, cell_t* value, const find_opts_t& opts) {
    cell_t* part = opts.part;
    cell_t* skip = opts.skip;
    bool only = opts.only, last = opts.last, reverse = opts.reverse;
    // The answer starts as a copy of the series cell: a hit only moves its head, and a miss only
    // turns its header to none.
    cell_t* result = stack::push(series);
    auto none_result = [&] {
        result->header = type::none;
        return result;
    };
    alloc::series_buffer_t* b = series::buffer(series);
    int32_t total = static_cast<int32_t>((b->tail - b->head) / sizeof(cell_t));
    int32_t head = static_cast<int32_t>(series->w1);
    // A reverse search looks before the head, so a head at the tail still has cells to search; a
    // forward one has none.
    if (total == 0 || (!reverse && head >= total)) return none_result();
    if (head > total) head = total;
    // The only option need not be tested here: a word is not taken as a type, a typeset or a run
    // of cells, so the option changes nothing for it.
    if (cell::is(value, type::word) && !given(part) && !given(skip) && !last && !reverse && !opts.match &&
        !opts.any && !given(opts.with) && !opts.same && !opts.case_) {
        // A word among words, from the head on (`find [field text] type`): the words compared
        // by their canonical symbols in place, the other values as the loop below compares them.
        uint32_t want = symbol::resolve(static_cast<uint32_t>(value->w2));
        cell_t sought = *value;
        for (int32_t i = head; i < total; i++) {
            // From the buffer at each step: a compare of other values may move it.
            cell_t* c = alloc::buffer_of(series->w2)->head_cell() + i;
            if (cell::is(c, type::word) ? symbol::resolve(static_cast<uint32_t>(c->w2)) == want
                                        : actions::compare(c, &sought, cmp::find)) {
                result->w1 = static_cast<uint32_t>(opts.tail ? i + 1 : i);
                return result;
            }
        }
        return none_result();
    }
    int32_t step = 1;
    if (given(skip)) {
        if (!cell::is(skip, type::integer)) bad_refine("skip", skip);
        step = int_of(skip);
        if (step < 1) fire(err::script_out_of_range, skip);
    }
    int32_t last_cell = -1;  // the last cell searched when a part is given
    if (given(part)) {
        if (cell::is(part, type::integer)) {
            int64_t n = int_of(part);
            if (n < 1) return none_result();
            // With the head at 2 and a part of 3 the last cell is 2 + 3 - 1 = 4. The sum is made
            // in 64 bits and cut to the block, so a huge part does not overflow.
            last_cell = static_cast<int32_t>(std::min<int64_t>(head + n - 1, total));
        } else if (cell::type_of(part) == cell::type_of(series) && part->w2 == series->w2) {
            last_cell = static_cast<int32_t>(part->w1) - 1;
        } else {
            bad_refine("part", part);
        }
        if (last_cell >= total) last_cell = total - 1;
    }
    uint32_t vt = cell::type_of(value);
    bool by_type = !only && vt == type::datatype;
    bool by_typeset = !only && vt == type::typeset;
    // A block is searched as a run of neighbouring cells, and with only as one nested value: [b c]
    // is found in [a b c] at index 1, but not with only.
    bool sequence = !only && series::block_like_q(vt);
    int mode = opts.same ? cmp::same : opts.case_ ? cmp::strict_equal : cmp::find;
    cell_t sought = *value;
    int32_t n = 1;
    if (sequence) {
        n = length(&sought);
        if (n < 1) return none_result();
    }
    // The index serves forward searches for one value, and w3 is 0 when there is none. Words,
    // strings and blocks fall through to the scan.
    if (cell::is(series, type::hash) && series->w3 && indexed_type_q(vt) && !opts.match && !last &&
        !reverse && !opts.any && !given(opts.with)) {
        // The index finds the first equal value at or after the head (every step-th).
        cell_t* k = hashtab::get(series->w3, &sought, {.head = head, .skip = step, .mode = mode});
        if (!k) return none_result();
        int32_t at = static_cast<int32_t>(k - series::buffer(series)->cells());
        // The index is not told of the part, so a hit past its last cell becomes a miss here. The
        // hit is the first one, so later ones lie outside as well.
        if (last_cell >= 0 && at > last_cell) return none_result();
        result->w1 = static_cast<uint32_t>(opts.tail ? at + step : at);
        return result;
    }
    auto cell_at = [&](int32_t i) { return ts_abs_at(series, static_cast<uint32_t>(i)); };
    auto matches_one = [&](cell_t* c) {
        // A datatype! cell keeps its type number in w1, so the types are compared and the value of
        // the cell does not matter.
        if (by_type) return cell::type_of(c) == sought.w1;
        if (by_typeset) {
            uint32_t t = cell::type_of(c);
            // The typeset's bits start at w1, highest bit of each byte first: type number 10 is
            // byte 1 under mask 0x20.
            const uint8_t* bits = reinterpret_cast<const uint8_t*>(&sought.w1);
            return (bits[t >> 3] & (0x80 >> (t & 7))) != 0;
        }
        return actions::compare(c, &sought, mode);
    };
    // Going forward, bound is one past the last cell to try; going backward it is the last one
    // itself. The test at the foot of the loop follows the same split.
    int32_t pos, bound;
    bool backward = last || reverse;
    if (!backward) {
        pos = head;
        bound = last_cell >= 0 ? last_cell + 1 : total;
    } else {
        step = -step;
        if (last_cell >= 0) pos = last_cell;
        else if (last) pos = sequence ? total - n : total - 1;
        else pos = sequence ? head - n : head - 1;
        bound = 0;
    }
    // There may be no place to start: a run of 3 cells in a block of 2 gives 2 - 3 = -1 with last,
    // and reverse from the first cell gives 0 - 1.
    if (pos < 0) return none_result();
    for (;;) {
        bool found;
        if (sequence) {
            found = true;
            for (int32_t i = 0; i < n; i++) {
                int32_t at = pos + i;
                // Going forward the whole run has to end inside the part; going backward only the
                // end of the block limits it.
                if (at >= total || (!backward && at >= bound)) {
                    found = false;
                    break;
                }
                cell_t* want = ts_abs_at(&sought, sought.w1 + static_cast<uint32_t>(i));
                if (!actions::compare(cell_at(at), want, mode)) {
                    found = false;
                    break;
                }
            }
        } else {
            found = pos < total && matches_one(cell_at(pos));
        }
        if (found) {
            int32_t at = pos;
            // The tail of a hit lies past the whole run, past one cell going backward, or a full
            // step on going forward: a hit at 4 with skip 2 gives 6, the next record.
            if (opts.tail) at = sequence ? pos + n : backward ? pos + 1 : pos + step;
            result->w1 = static_cast<uint32_t>(at);
            return result;
        }
        if (opts.match) break;
        pos += step;
        if (!backward ? pos >= bound : pos < bound) break;
    }
    return none_result();
}

cell_t* select(cell_t* series, cell_t* value, const find_opts_t& opts) {
    find_opts_t plain = opts;
    // Both are turned off so that find gives the place where the key starts; its length is added
    // below. In [a b 7] the key [a b] is found at 0, and 0 + 2 leads to 7.
    plain.tail = plain.match = false;
    cell_t* r = find(series, value, plain);
    if (cell::is(r, type::none)) return r;
    int32_t n = (!opts.only && series::block_like_q(cell::type_of(value))) ? length(value) : 1;
    int32_t at = static_cast<int32_t>(r->w1) + n;
    // The head plus the length from it is the number of cells in the block. A key that ends the
    // block has nothing after it and gives none.
    if (at < static_cast<int32_t>(ts_length_q(r) + r->w1)) {
        *r = *ts_abs_at(r, static_cast<uint32_t>(at));
        return r;
    }
    r->header = type::none;
    return r;
}

cell_t* put(cell_t* series, cell_t* key, cell_t* value, bool case_) {
    // The searches, the handler and the appends run while key and value are still needed, so both
    // are copied and held first.
    cell_t v = *value, k = *key;
    collector::held_cell hold(v), hold_key(k);
    // The position after the key, or -1 when the block does not hold it.
    auto lookup = [&] {
        // With only, a block used as key matches one nested value and not a run of cells.
        cell_t* at = find(series, &k, {.only = true, .case_ = case_});
        return cell::is(at, type::none) ? -1 : static_cast<int32_t>(at->w1) + 1;
    };
    int32_t index = lookup();
    int32_t total = series::total_length(series);
    bool owned = index < 0 ? series::notify(series, words::w::put, &v, total, 0)
                           : series::notify(series, words::w::put, &v, index, total - index > 1);
    // The handler may have moved, removed or added the key: it is looked up in what it left.
    if (owned) index = lookup();
    if (index < 0) {
        // Counted after the handler ran, since it may have changed the length. The closing event
        // then reports where the new pair starts and its 2 cells.
        int32_t from = series::total_length(series);
        cell_t pair[2] = {k, v};
        door::append_quiet(series, pair, 2);
        series::notify(series, words::w::put_ed, &v, from, 2);
        return value;
    }
    if (index < series::total_length(series)) {
        cell_t* c = ts_abs_at(series, static_cast<uint32_t>(index));
        if (actions::compare_value(c, &v, cmp::find) != 0) {
            *c = v;
            hooks::changing(series::buffer(series));
            // find asks the hash! index before any scan, so the index must learn of the value that
            // now stands here.
            if (cell::is(series, type::hash)) hash::replaced(series, index);
        }
    } else {
        // The key is the last cell, so the appended value lands exactly at index.
        door::append_quiet(series, &v, 1);
    }
    series::notify(series, words::w::put_ed, &v, index, 1);
    return value;
}

cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    cell_t* value = step.value;
    bool case_ = step.case_;
    // An integer is a position, any other element a key. Setting through a key that is absent
    // raises an error, where put would add the pair.
    if (cell::is(element, type::integer)) {
        int32_t i = int_of(element);
        if (!value) return series::pick(parent, i, element);
        return series::poke(parent, i, value, element);
    }
    if (value) {
        cell_t* at = find(parent, element, {.only = true, .case_ = case_});
        if (cell::is(at, type::none)) fire(err::script_bad_path_set, step.path, element);
        auto pk = actions::get_action<slot::poke>(cell::type_of(at), act::poke);
        // at stands on the key, so counted from there the key is 1 and its value is 2.
        cell_t two = cell::integer(2);
        return pk(at, 2, value, &two);
    }
    if (cell::is(element, type::word) && !cell::is(parent, type::hash))
        return select_word(parent, element, case_);
    return select(parent, element, {.only = true, .case_ = case_});
}

namespace {
// The cells of the block.
void mark_payload(const cell_t* c) {
    if (c->w2) collector::mark_node(c->w2);
}
// The series and its head: the same block at the same position.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_cell_words(c, 1, 8); }
const char* elision_text(const cell_t*) { return "[...]"; }
}  // namespace

void init() {
    action_row_t row;  // the series! entries by default
    row.make = make;
    row.to = to;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    // eval_path does the writes as well, whenever step.value is given.
    row.set_path = nullptr;
    row.compare = compare;
    row.append = insert;
    row.change = change;
    row.copy = copy;
    row.find = find;
    row.insert = insert;
    row.put = put;
    row.select = select;
    row.sort = sort;
    row.swap = swap;
    row.take = take;
    row.trim = trim;
    row.mark = mark_payload;
    row.hash = hash_payload;
    row.reference = reference_t::yes;
    row.cycle = elision_text;
    datatype::register_(type::block, type::series, "block!", row);
}

}  // namespace block
