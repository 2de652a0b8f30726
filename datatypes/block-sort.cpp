// block! sort: records of one or more cells, the default comparator and the one that calls a
// user function.
//
// The records are sorted in a copy outside the collected heap, then written back: a comparator
// may run code that allocates (so buffers move) or even changes the block, and the sort must
// never write into a buffer that moved under it. The copy is marked by the collector while the
// sort runs.
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/hash.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/words.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/sort-impl.h"
#include "runtime/sort.h"

using series_internal::given;
using series_internal::int_of;

namespace block {

namespace {

// The copies being sorted (sorts nest when a comparator sorts), marked at every collection.
std::vector<std::vector<cell_t>*> active;
bool marker_added = false;
void mark_active() {
    for (auto* w : active)
        if (!w->empty()) collector::mark_cells(w->data(), w->data() + w->size());
}
struct active_guard {
    explicit active_guard(std::vector<cell_t>* w) {
        if (!marker_added) {
            collector::add_mark_callback(mark_active);
            marker_added = true;
        }
        active.push_back(w);
    }
    ~active_guard() { active.pop_back(); }
};

// What compare_function receives through op.
struct callback_t {
    cell_t fn;
    uint32_t record;      // cells per record
    cell_t* blocks;       // two stack blocks that carry whole records, or null
};

using series_internal::bad_refine;

// The default comparator's order for records whose compared cells are all integer! cells.
struct integer_order {
    uint32_t width;
    uint32_t offset;  // of the compared cell
    bool reverse;
    int compare(const uint8_t* a, const uint8_t* b) const {
        int32_t i = static_cast<int32_t>(reinterpret_cast<const cell_t*>(a)[offset].w2);
        int32_t j = static_cast<int32_t>(reinterpret_cast<const cell_t*>(b)[offset].w2);
        int r = (i > j) - (i < j);
        return reverse ? -r : r;
    }
};

bool all_integers(const cell_t* cells, size_t n, uint32_t rec, uint32_t offset) {
    for (size_t i = offset; i < n; i += rec)
        if (!cell::is(&cells[i], type::integer)) return false;
    return true;
}

}  // namespace

int compare_default(const void* a, const void* b, intptr_t op, uint32_t flags) {
    auto* x = static_cast<cell_t*>(const_cast<void*>(a));
    auto* y = static_cast<cell_t*>(const_cast<void*>(b));
    uint32_t count = 1;
    if (flags & 2) {
        count = flags >> 2;
    } else {
        x += flags >> 2;
        y += flags >> 2;
    }
    if (flags & 1) std::swap(x, y);
    for (uint32_t i = 0; i < count; i++, x++, y++) {
        int r = actions::compare_value(x, y, static_cast<int>(op));
        if (r == cmp::incomparable) r = static_cast<int>(cell::type_of(x)) - static_cast<int>(cell::type_of(y));
        if (r != 0) return r;
    }
    return 0;
}

// The function answers whether its first argument comes first; it gets (b, a), or (a, b) with
// /reverse. Numbers are read as first minus second and negated, as the string sort does, so a
// comparator sorts blocks and strings the same way.
int compare_function(const void* a, const void* b, intptr_t op, uint32_t flags) {
    auto* cb = reinterpret_cast<callback_t*>(op);
    const auto* x = static_cast<const cell_t*>(a);
    const auto* y = static_cast<const cell_t*>(b);
    const cell_t* first = (flags & 1) ? x : y;
    const cell_t* second = (flags & 1) ? y : x;
    cell_t args[2];
    if (cb->blocks) {
        const cell_t* recs[2] = {first, second};
        for (int i = 0; i < 2; i++) {
            alloc::series_buffer_t* s = alloc::buffer_of(cb->blocks[i].w2);
            std::memcpy(s->head_ptr(), recs[i], cb->record * sizeof(cell_t));
            s->tail = s->head + cb->record * sizeof(cell_t);
            args[i] = cb->blocks[i];
        }
    } else {
        args[0] = *first;
        args[1] = *second;
    }
    cell_t* r = hooks::call_with(&cb->fn, args, 2, nullptr, hooks::callback::sort);
    cell_t v = *r;
    stack::pop(1);
    return series_internal::compare_answer(&v);
}

cell_t* sort(cell_t* series, const sort_opts_t& opts) {
    const auto& [case_, skip, comparator, part, all, reverse, stable] = opts;
    int32_t len = length(series);
    if (len <= 0) return series;
    ts_head(series);
    if (given(part)) {
        len = series::sort_part_count(series, part, len);
        if (len == 0) return series;
    }
    int32_t rec = 1;
    if (given(skip)) {
        if (!cell::is(skip, type::integer)) bad_refine("skip", skip);
        rec = int_of(skip);
        if (rec < 1 || len % rec != 0 || rec > len) bad_refine("skip", skip);
    } else if (all) {
        fire(err::script_bad_refines);
    }
    uint32_t records = static_cast<uint32_t>(len / rec);
    uint32_t flags = reverse ? 1 : 0;
    int mode = case_ ? cmp::case_sort : cmp::sort;
    sort::comparator_t cmp_fn = compare_default;
    callback_t cb{};
    cell_t* record_blocks = nullptr;
    if (given(comparator)) {
        uint32_t ct = cell::type_of(comparator);
        if (ct == type::function || ct == type::routine || ct == type::native || ct == type::action) {
            cmp_fn = compare_function;
            cb.fn = *comparator;
            cb.record = static_cast<uint32_t>(rec);
            if (all && given(skip)) {
                flags |= 2 | (static_cast<uint32_t>(rec) << 2);
                record_blocks = push_only(rec);
                push_only(rec);
                cb.blocks = record_blocks;
            }
        } else if (ct == type::integer) {
            if (!given(skip) || all) fire(err::script_bad_refines);
            int32_t k = int_of(comparator);
            if (k < 1 || k > rec) fire(err::script_out_of_range, comparator);
            flags |= static_cast<uint32_t>(k - 1) << 2;
        } else {
            bad_refine("compare", comparator);
        }
    } else if (all) {
        flags |= 2 | (static_cast<uint32_t>(rec) << 2);
    }
    series::notify(series, words::w::sort, nullptr, static_cast<int32_t>(series->w1), 0);
    uint32_t now = static_cast<uint32_t>(length(series) / rec);
    if (now < records || !given(part)) records = now;
    uint32_t width = static_cast<uint32_t>(rec) * sizeof(cell_t);
    size_t cells = static_cast<size_t>(records) * static_cast<size_t>(rec);
    if (records >= 2 && cmp_fn == compare_default && !(flags & 2) &&
        all_integers(ts_head(series), cells, static_cast<uint32_t>(rec), flags >> 2)) {
        // Integers only: nothing can allocate, so the block is sorted in place with the
        // comparison inlined.
        integer_order order{width, flags >> 2, (flags & 1) != 0};
        if (stable) sort::detail::merge_sort(ts_head(series), records, nullptr, order);
        else sort::detail::quick_sort(ts_head(series), records, order);
    } else if (records >= 2 && cmp_fn == compare_default && !(flags & 2) &&
               string::sort_records_by_text(ts_head(series), records, static_cast<uint32_t>(rec),
                                            flags >> 2, (flags & 1) != 0, case_, stable)) {
        // Texts only: sorted by their located characters, nothing allocates.
    } else if (records >= 2) {
        cell_t* from = ts_head(series);
        std::vector<cell_t> work(from, from + cells);
        {
            active_guard mark(&work);
            collector::held_cell fn_hold(cb.fn);
            intptr_t op = cmp_fn == compare_function ? reinterpret_cast<intptr_t>(&cb) : mode;
            sort::comparison_t by{cmp_fn, op, flags};
            if (stable) sort::merge_sort(work.data(), records, width, by);
            else sort::quick_sort(work.data(), records, width, by);
        }
        // Written back over what is left of the range: the block may have changed meanwhile.
        size_t room = static_cast<size_t>(length(series));
        std::memcpy(ts_head(series), work.data(), (cells < room ? cells : room) * sizeof(cell_t));
    }
    if (record_blocks) stack::pop(2);
    // Before the owner hears of it: its handler may leave by an error.
    if (records >= 2 && cell::is(series, type::hash)) hash::reindex(series);
    series::notify(series, words::w::sorted, nullptr, static_cast<int32_t>(series->w1), 0);
    return series;
}

}  // namespace block
