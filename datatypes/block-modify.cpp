// block! modification and copying: insert/append, change, take, swap, trim, copy (deep and
// typed). Every change notifies the series' owner before and after, and re-reads the buffer
// after the first notification, whose handler may have changed it.
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/door.h"
#include "datatypes/hash.h"
#include "datatypes/none.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/hooks.h"
#include "runtime/raise.h"
#include "runtime/throw.h"
#include "datatypes/words.h"

using alloc::series_buffer_t;
using series_internal::given;

namespace block {

namespace {
// head and tail are byte offsets and a cell takes 16 bytes, so head 0 and tail 48 give 3 cells.
inline int32_t cells_in(const series_buffer_t* s) {
    return static_cast<int32_t>((s->tail - s->head) / sizeof(cell_t));
}
// The index counts from the buffer's head, not from the series' own position, and the pointer
// holds only until the buffer moves.
inline cell_t* cell_at(series_buffer_t* s, int32_t i) {
    return reinterpret_cast<cell_t*>(s->head_ptr()) + i;
}
// Needed again after a notification, whose handler may have shortened the block: position 5 over 3
// remaining cells becomes 3, the tail. A position still inside the block is kept.
void clip_head(cell_t* b) {
    int32_t n = cells_in(series::buffer(b));
    if (static_cast<int32_t>(b->w1) > n) b->w1 = static_cast<uint32_t>(n);
}
// Room for `more` cells after the tail: doubling, or the exact size.
void ensure_room(cell_t* b, int64_t more, bool exact) {
    series_buffer_t* s = series::buffer(b);
    int64_t used = static_cast<int64_t>(s->tail) - s->head;
    int64_t want = used + 16 * more;
    // Checked in 64 bits before anything is narrowed: 0x7FFFFFF cells of 16 bytes are 0x7FFFFFF0
    // bytes, the upper limit for want.
    if (more > 0x7FFFFFF || used < 0 || want > 0x7FFFFFF0) fire(err::internal_no_memory);
    if (static_cast<int64_t>(s->head) + want > s->size) {
        // With 160 bytes used and 3 more cells, want is 208 and doubling asks for 416. A doubled
        // size over the limit falls back to want.
        int64_t size = exact ? want : 2 * want;
        if (size > 0x7FFFFFF0) size = want;
        alloc::expand_series_copy(s, static_cast<uint32_t>(size));
    }
}
// The cells to write: a value, or the cells of a block from its head (count of them).
std::vector<cell_t> source_cells(const cell_t* value, bool many, int32_t count) {
    if (!many) return {*value};
    cell_t v = *value;
    std::vector<cell_t> out(static_cast<size_t>(count));
    util::copy_bytes(out.data(), ts_head(&v), static_cast<size_t>(count) * sizeof(cell_t));
    return out;
}
int32_t source_count(cell_t* value, bool many) { return many ? length(value) : 1; }
bool copyable_q(uint32_t t) {
    return series::series_type_q(t) || t == type::map || t == type::bitset || t == type::object ||
           t == type::error;
}
// A datatype! cell names one type in w1. Otherwise a bitmap of 96 bits starts at w1, highest bit
// first: type 10 is byte 1, mask 0x20.
bool type_in(uint32_t t, const cell_t* types) {
    if (cell::is(types, type::datatype)) return types->w1 == t;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(&types->w1);
    return t < 96 && (bits[t >> 3] & (0x80 >> (t & 7))) != 0;
}
}  // namespace

}  // namespace block

namespace door {

namespace {
// block!'s insert core (the insert and append actions, and the writers that reach it through
// door::insert).
[[gnu::always_inline]] inline cell_t* insert_block(cell_t* series, const cell_t* value, const insert_opts_t& opts,
                                                 tell_t tell) {
    using namespace block;
    int part = opts.part, dup = opts.dup;
    bool only = opts.only, append_q = opts.append_q;
    cell_t v = *value;
    collector::held_cell hold(v);
    bool many = !only && series::block_like_q(cell::type_of(&v));
    int32_t count = source_count(&v, many);
    // An empty source, or a dup below 1 further down, returns the series untouched: no
    // notification, and append does not move it to the head.
    if (count <= 0) return series;
    // A negative part means the whole source, and a larger one is cut to it. Zero is kept and goes
    // on to the notifications with no cells.
    if (part < 0 || part > count) part = count;
    if (dup < 1) return series;
    clip_head(series);
    // The product is taken in 64 bits, as part and dup may each fit an int while their product
    // does not.
    int64_t cells = static_cast<int64_t>(part) * dup;
    if (cells > 0x7FFFFFFF) fire(err::internal_no_memory);
    int32_t index = append_q ? cells_in(series::buffer(series)) : static_cast<int32_t>(series->w1);
    // Without tell_around the owner gets neither this notification nor the one at the end; only
    // hooks::changing runs.
    if (tell == tell_around)
        series::notify(series, append_q ? words::w::append : words::w::insert, &v, index,
                       static_cast<int32_t>(cells));
    else
        hooks::changing(series::buffer(series));
    // The handler may have shortened or lengthened the block, so the position is clipped and
    // at_tail worked out from the buffer as it is now.
    clip_head(series);
    bool at_tail = append_q || static_cast<int32_t>(series->w1) == cells_in(series::buffer(series));
    ensure_room(series, cells, dup >= 5);
    // Read the source only now: nothing allocates from here on, and it may share the buffer.
    part = part > source_count(&v, many) ? source_count(&v, many) : part;
    // part can only have shrunk since room was made, so the reserved cells still suffice.
    cells = static_cast<int64_t>(part) * dup;
    // The source is copied out first because a block inserted into itself would have its cells
    // shifted by the memmove below.
    std::vector<cell_t> src = source_cells(&v, many, part);
    series_buffer_t* s = series::buffer(series);
    int32_t total = cells_in(s);
    int32_t at = at_tail ? total : static_cast<int32_t>(series->w1);
    cell_t* pos = cell_at(s, at);
    // Opens the gap. With 5 cells, at 2, part 2 and dup 2, the last 3 cells move from 2 to 6, the
    // source fills 2 and 3, repeat_fill fills 4 and 5, and the tail ends at 9.
    if (!at_tail) std::memmove(pos + cells, pos, static_cast<size_t>(total - at) * sizeof(cell_t));
    if (part > 0) std::memcpy(pos, src.data(), static_cast<size_t>(part) * sizeof(cell_t));
    if (dup > 1 && part > 0)
        util::repeat_fill(reinterpret_cast<uint8_t*>(pos), static_cast<uint32_t>(part) * sizeof(cell_t),
                          static_cast<uint32_t>(dup));
    s->tail += static_cast<uint32_t>(cells) * sizeof(cell_t);
    // Cells added at the tail leave the other positions alone, so only those from at on are
    // entered. An insertion further up shifts later cells and needs the whole index rebuilt.
    if (cell::is(series, type::hash)) {
        if (at_tail) hash::indexed_tail(series, at);
        else hash::reindex(series);
    }
    if (tell == tell_around)
        series::notify(series, append_q ? words::w::appended : words::w::inserted, &v, index,
                       static_cast<int32_t>(cells));
    // append answers the block at its head, insert the position just past the new cells. The count
    // is read again because the last handler may have removed some.
    if (append_q) {
        series->w1 = 0;
    } else {
        int32_t h = at + static_cast<int32_t>(cells);
        int32_t n = cells_in(series::buffer(series));
        series->w1 = static_cast<uint32_t>(h > n ? n : h);
    }
    return series;
}
}  // namespace

// Block-like series go straight to the core, which honours tell; other types are dispatched
// through their insert or append action.
cell_t* insert(cell_t* series, const cell_t* value, const insert_opts_t& opts, tell_t tell) {
    uint32_t t = cell::type_of(series);
    if (series::block_like_q(t)) return insert_block(series, value, opts, tell);
    // The other types' actions always tell the owner; no writer asks them not to.
    TUL_ASSERT(tell == tell_around);
    auto f = actions::get_action<slot::insert>(t, opts.append_q ? act::append : act::insert);
    return f(series, const_cast<cell_t*>(value), opts);
}

// Sends no notification itself. The old length is taken before appending, so that a hash! can
// enter all the new cells in one step.
void append_quiet(cell_t* series, const cell_t* cells, int32_t n) {
    int32_t from = series::total_length(series);
    for (int32_t i = 0; i < n; i++) block::append_cell(series, cells + i);
    // Entered before anything else runs: the writer may tell an owner next.
    if (cell::is(series, type::hash)) hash::indexed_tail(series, from);
}

}  // namespace door

namespace block {

cell_t* insert(cell_t* series, cell_t* value, const insert_opts_t& opts) {
    return door::insert_block(series, value, opts, door::tell_around);
}

// Replaces removed cells at the position with the source repeated dup times, shifting the rest
// when the counts differ. Here part counts the cells to remove, not the source cells to use as in
// insert.
cell_t* change(cell_t* series, cell_t* value, const insert_opts_t& opts) {
    int part = opts.part, dup = opts.dup;
    bool only = opts.only;
    cell_t v = *value;
    collector::held_cell hold(v);
    // Unlike insert, a dup below 1 still writes the source once.
    if (dup < 1) dup = 1;
    clip_head(series);
    bool many = !only && series::block_like_q(cell::type_of(&v));
    // Recomputed at each call, since the notification may change the buffer between two uses.
    auto available = [&] { return cells_in(series::buffer(series)) - static_cast<int32_t>(series->w1); };
    int32_t n = source_count(&v, many);
    int64_t removed = part >= 0 ? part : static_cast<int64_t>(n) * dup;
    if (removed > available()) removed = available();
    series::notify(series, words::w::change, nullptr, static_cast<int32_t>(series->w1),
                   static_cast<int32_t>(removed));
    clip_head(series);
    if (removed > available()) removed = available();
    // The handler may also have changed the source block, so its count is taken again before the
    // sizes are settled.
    n = source_count(&v, many);
    int64_t inserted = static_cast<int64_t>(n) * dup;
    if (inserted > 0x7FFFFFF) fire(err::internal_no_memory);
    // Without part, as many cells are overwritten as are written, up to the tail: 4 cells written
    // at 3 in a block of 5 remove 2 and grow it by 2.
    if (part < 0) removed = inserted < available() ? inserted : available();
    int64_t grow = inserted - removed;
    if (grow > 0) ensure_room(series, grow, true);
    // Read after the last growth and before the memmove, so a source sharing this buffer is
    // neither stale nor already shifted.
    std::vector<cell_t> src = source_cells(&v, many, n);
    series_buffer_t* s = series::buffer(series);
    int32_t total = cells_in(s);
    int32_t at = static_cast<int32_t>(series->w1);
    cell_t* pos = cell_at(s, at);
    // Closes or widens the gap. With 6 cells, at 1, removing 3 and writing 1, the last 2 cells
    // move from 4 to 2.
    if (inserted != removed)
        std::memmove(pos + inserted, pos + removed, static_cast<size_t>(total - at - removed) * sizeof(cell_t));
    if (n > 0) std::memcpy(pos, src.data(), static_cast<size_t>(n) * sizeof(cell_t));
    if (dup > 1 && n > 0)
        util::repeat_fill(reinterpret_cast<uint8_t*>(pos), static_cast<uint32_t>(n) * sizeof(cell_t),
                          static_cast<uint32_t>(dup));
    // grow may be negative, so the sum is made in signed 64 bits; in the case of 3 cells replaced
    // by 1 the tail drops by 32 bytes.
    s->tail = static_cast<uint32_t>(static_cast<int64_t>(s->tail) + grow * 16);
    if (cell::is(series, type::hash)) {
        // Equal counts leave all other cells in place, so only the overwritten positions need new
        // index entries.
        if (inserted == removed) {
            hash::replaced(series, at, static_cast<int32_t>(inserted));
        } else {
            hash::reindex(series);
        }
    }
    series::notify(series, words::w::changed, nullptr, at, static_cast<int32_t>(inserted));
    int32_t h = at + static_cast<int32_t>(inserted);
    int32_t count = cells_in(series::buffer(series));
    series->w1 = static_cast<uint32_t>(h > count ? count : h);
    return series;
}

namespace {
// Replaces each series in the block by its deep copy.
void copy_series_deep(cell_t* b) {
    int32_t n = length(b);
    for (int32_t i = 0; i < n; i++) {
        // The item is held by value and its slot is looked up again for the store, because making
        // the copy allocates and may move the block's buffer.
        cell_t item = *ts_abs_at(b, static_cast<uint32_t>(i));
        if (!series::series_type_q(cell::type_of(&item))) continue;
        cell_t* c = actions::push_copy(&item, true, nullptr);
        *ts_abs_at(b, static_cast<uint32_t>(i)) = *c;
        // The copy is now referenced from the block, so its stack slot is given back on each
        // round.
        stack::pop(1);
    }
}
}  // namespace

cell_t* take(cell_t* series, cell_t* part, bool deep, bool last) {
    cell_t* r = series::take(series, part, deep, last);
    if (cell::is(r, type::none)) return r;
    // Done before a single value is unwrapped below, so that value is a copy too if it is a
    // series.
    if (deep) copy_series_deep(r);
    // Only the block made here needs an index: a hash! taken out as the one value is the same
    // table as before (and a deep copy of one was indexed as it was made), so a second index
    // would leave every other cell naming that table with one that no longer follows it.
    if (!given(part) && length(r) == 1) {
        *r = *ts_abs_at(r, 0);
        // r no longer holds the block but the one cell it contained, so take without part answers
        // the value itself.
        return r;
    }
    if (cell::is(r, type::hash)) hash::make_index(r);
    return r;
}

cell_t* swap(cell_t* series1, cell_t* series2) {
    if (!series::block_like_q(cell::type_of(series2))) fire(err::script_invalid_arg, series2);
    // With nothing to exchange on one side, neither owner is notified.
    if (ts_tail_q(series1) || ts_tail_q(series2) || length(series1) <= 0 || length(series2) <= 0)
        return series1;
    series::notify(series1, words::w::swap, nullptr, static_cast<int32_t>(series1->w1), 1);
    series::notify(series2, words::w::swap, nullptr, static_cast<int32_t>(series2->w1), 1);
    // Tested again because either handler may have emptied a side. The closing notifications are
    // sent even if nothing was swapped.
    if (length(series1) > 0 && length(series2) > 0) {
        cell_t* a = ts_abs_at(series1, series1->w1);
        cell_t* b = ts_abs_at(series2, series2->w1);
        cell_t t = *a;
        *a = *b;
        *b = t;
        // Both positions leave the index before either is put back (they may share one).
        bool one = series1->w2 == series2->w2 && series1->w1 == series2->w1;
        // When both name the same cell, the second index update is skipped, so the position is not
        // released and entered twice.
        bool h1 = cell::is(series1, type::hash), h2 = cell::is(series2, type::hash) && !one;
        if (h1) hash::released(series1, static_cast<int32_t>(series1->w1));
        if (h2) hash::released(series2, static_cast<int32_t>(series2->w1));
        if (h1) hash::indexed(series1, static_cast<int32_t>(series1->w1));
        if (h2) hash::indexed(series2, static_cast<int32_t>(series2->w1));
    }
    series::notify(series1, words::w::swaped, nullptr, static_cast<int32_t>(series1->w1), 1);
    series::notify(series2, words::w::swaped, nullptr, static_cast<int32_t>(series2->w1), 1);
    return series1;
}

cell_t* trim(cell_t* series, const trim_opts_t&) {
    series::notify(series, words::w::trim, nullptr, static_cast<int32_t>(series->w1), 0);
    clip_head(series);
    series_buffer_t* s = series::buffer(series);
    cell_t* from = cell_at(s, static_cast<int32_t>(series->w1));
    cell_t* to = from;
    cell_t* end = s->tail_cell();
    // Compacts in place from the position on: in [1 none 2 none], 1 and 2 land in the first two
    // slots, to stops at 2, and the tail drops by 2 cells.
    for (; from < end; from++)
        if (!cell::is(from, type::none)) *to++ = *from;
    s->tail -= static_cast<uint32_t>(end - to) * sizeof(cell_t);
    // Before the owner hears of it: its handler may leave by an error.
    if (cell::is(series, type::hash)) hash::reindex(series);
    series::notify(series, words::w::trimmed, nullptr, static_cast<int32_t>(series->w1), 0);
    return series;
}

// Replaces by copies the cells at first, first + step and so on below end whose type is both
// copyable and listed in types; other cells are left as they are.
void copy_typed_values(cell_t* b, uint32_t first, uint32_t end, uint32_t step, bool deep,
                       const cell_t* types) {
    cell_t blk = *b;
    cell_t kinds = *types;
    // A step of 0 would keep the loop on the same cell forever.
    if (step < 1) step = 1;
    for (uint32_t i = first; i < end; i += step) {
        // The length is read on every round, so an end beyond the tail, or a block that got
        // shorter, stops the walk.
        if (static_cast<int32_t>(i) >= cells_in(series::buffer(&blk))) break;
        cell_t item = *ts_abs_at(&blk, i);
        uint32_t t = cell::type_of(&item);
        if (!copyable_q(t) || !type_in(t, &kinds)) continue;
        // Only a deep copy hands the types on, so that nested levels are filtered by the same set.
        cell_t* c = actions::push_copy(&item, deep, deep ? &kinds : nullptr);
        *ts_abs_at(&blk, i) = *c;
        stack::pop(1);
    }
}

cell_t* copy(cell_t* series, cell_t* result, cell_t* part, bool deep, cell_t* types) {
    cell_t src = *series;
    collector::held_node hold(src.w2);
    // A shallow copy comes first and is the only step that applies part; the later steps replace
    // values inside the result, never in the source.
    series::copy(series, result, part, false, nullptr);
    bool typed = given(types) && !cell::is(types, type::none);
    if (!deep && !typed) return result;
    // From here the result is a block!, so no index has to follow the cells replaced below.
    if (cell::is(result, type::hash)) cell::set_type(result, type::block);
    // The node being on the path already means the block contains itself, and copying would not
    // end. The path is cleared before the error is raised.
    if (deep && series_internal::cycle_find(src.w2)) {
        series_internal::cycle_reset();
        fire(err::internal_no_cycle);
    }
    // Only deep copies are put on the path, and the destructor takes them off at either return. A
    // block that appears twice side by side is therefore no cycle.
    struct walk_t {
        bool on;
        explicit walk_t(bool d, alloc::node_t n) : on(d) { if (on) series_internal::cycle_push(n); }
        ~walk_t() { if (on) series_internal::cycle_pop(); }
    } walk(deep, src.w2);
    if (typed) {
        copy_typed_values(result, 0, static_cast<uint32_t>(length(result)), 1, deep, types);
        return result;
    }
    // Reached only by a deep copy without types, where every nested series is copied.
    copy_series_deep(result);
    return result;
}

}  // namespace block
