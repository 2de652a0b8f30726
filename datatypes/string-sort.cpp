// string! sort, inherited by binary!: fixed-width records of characters (or bytes), sorted in
// the buffer itself by a comparator chosen by unit, or by a user function.
//
// The built-in comparators fold letter case unless /case (binaries never fold): one-byte units
// fold ASCII A-Z to lower case only, wider units fold to upper case through the case tables, so
// the punctuation between "Z" and "a" sorts before the letters in a one-byte string and after
// them in a wider one.
#include <cstring>
#include <vector>

#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/words.h"
#include "runtime/casefold.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/sort-impl.h"
#include "runtime/sort.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

using alloc::series_buffer_t;
using series_internal::int_of;

namespace string {

namespace {

using series_internal::bad_refine;

template <uint32_t U>
inline int32_t read(const uint8_t* p) {
    if constexpr (U == 1) return *p;
    else if constexpr (U == 2) return p[0] | (p[1] << 8);
    else {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <uint32_t U>
inline int32_t folded(int32_t c) {
    if constexpr (U == 1) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    else return c < 0 ? c : casefold::change_case(c, true);
}

// The built-in order of records of U-byte units; flags as the comparators take them.
template <uint32_t U>
struct unit_order {
    uint32_t width;
    uint32_t count;   // units compared
    uint32_t offset;  // units skipped first
    bool fold;
    int sign;
    unit_order(uint32_t step, bool fold_, uint32_t flags)
        : width(step * U), count(flags & 2 ? flags >> 2 : 1), offset(flags & 2 ? 0 : flags >> 2),
          fold(fold_), sign(flags & 1 ? -1 : 1) {}
    int compare(const uint8_t* a, const uint8_t* b) const {
        a += offset * U;
        b += offset * U;
        for (uint32_t k = 0; k < count; k++, a += U, b += U) {
            int32_t x = read<U>(a), y = read<U>(b);
            if (x == y) continue;
            if (fold) {
                x = folded<U>(x);
                y = folded<U>(y);
                if (x == y) continue;
            }
            return x < y ? -sign : sign;
        }
        return 0;
    }
};

template <uint32_t U>
void sort_records(uint8_t* base, uint32_t records, uint32_t step, bool fold, uint32_t flags, bool stable) {
    unit_order<U> order(step, fold, flags);
    if (stable) sort::detail::merge_sort(base, records, nullptr, order);
    else sort::detail::quick_sort(base, records, order);
}

// What call_compare receives through its op argument.
struct callback_t {
    cell_t fn;
    uint32_t step;
};

// The element a user comparator receives: a char! of a string, an integer! of a binary.
cell_t element_at(const uint8_t* p, uint32_t unit, uint32_t element_type) {
    if (element_type == type::binary) return cell::integer(*p);
    return cell::char_(get_char(p, unit));
}

// The function answers whether its first argument comes first: it gets (b, a), or (a, b) with
// /reverse. With /all and /skip each argument is a new series holding a copy of the record.
int call_compare(const void* a, const void* b, intptr_t op, uint32_t flags) {
    auto* cb = reinterpret_cast<callback_t*>(op);
    uint32_t unit = (flags >> 2) & 0xF;
    uint32_t element_type = (flags >> 6) & 0x3F;
    const auto* first = static_cast<const uint8_t*>((flags & 1) ? a : b);
    const auto* second = static_cast<const uint8_t*>((flags & 1) ? b : a);
    cell_t args[2];
    cell_t* base = stack::top;  // the record copies stay on the stack through the call
    if ((flags & 2) && cb->step > 0) {
        // Two new series: the records are copied before anything allocates.
        std::vector<uint8_t> records[2] = {
            std::vector<uint8_t>(first, first + cb->step * unit),
            std::vector<uint8_t>(second, second + cb->step * unit)};
        for (int i = 0; i < 2; i++) {
            cell_t* s = stack::push_slot();
            *s = cell::unset();
            make_at(s, cb->step, unit);
            series_buffer_t* sb = alloc::buffer_of(s->w2);
            std::memcpy(sb->head_ptr(), records[i].data(), records[i].size());
            sb->tail = sb->head + static_cast<uint32_t>(records[i].size());
            if (element_type == type::binary) cell::set_type(s, type::binary);
            args[i] = *s;
        }
    } else {
        args[0] = element_at(first, unit, element_type);
        args[1] = element_at(second, unit, element_type);
    }
    cell_t* r = hooks::call_with(&cb->fn, args, 2, words::w::compare_callback, hooks::callback::sort);
    cell_t v = *r;
    stack::top = base;
    return series_internal::compare_answer(&v);
}

}  // namespace

cell_t* sort(cell_t* series, const sort_opts_t& opts) {
    cell_t* const skip = opts.skip;
    cell_t* const comparator = opts.compare;
    cell_t* const part = opts.part;
    const bool case_ = opts.case_, all = opts.all, reverse = opts.reverse, stable = opts.stable;
    uint32_t st = cell::type_of(series);
    if (st == type::vector) rt::not_built("sort of vector!");
    int32_t n = ts_length_q(series);
    bool limited = false;
    if (part) {
        n = series::sort_part_count(series, part, n);
        limited = true;
    }
    if (n == 0) return series;
    int32_t step = 1;
    if (skip) {
        if (!cell::is(skip, type::integer)) bad_refine("skip", skip);
        step = int_of(skip);
        if (step <= 0 || n % step != 0 || step > n) bad_refine("skip", skip);
    } else if (all) {
        fire(err::script_bad_refines);
    }
    uint32_t records = static_cast<uint32_t>(n / step);
    bool fold = st != type::binary && !case_;
    uint32_t flags = reverse ? 1 : 0;
    callback_t cb{};
    bool user = false;
    if (comparator) {
        uint32_t ct = cell::type_of(comparator);
        if (ct == type::function || ct == type::routine || ct == type::native || ct == type::action) {
            user = true;
            cb.fn = *comparator;
            cb.step = static_cast<uint32_t>(step);
            if (all && skip) flags |= 2;
        } else if (ct == type::integer) {
            if (!skip || all) fire(err::script_bad_refines);
            int32_t k = int_of(comparator);
            if (k < 1 || k > step) fire(err::script_out_of_range, comparator);
            flags |= static_cast<uint32_t>(k - 1) << 2;
        } else {
            bad_refine("compare", comparator);
        }
    } else if (all && skip) {
        flags |= 2 | (static_cast<uint32_t>(step) << 2);
    }
    series::notify(series, words::w::sort, nullptr, static_cast<int32_t>(series->w1), 0);
    // The owner's handler may have changed the series: its unit and length are read again.
    uint32_t now = static_cast<uint32_t>(ts_length_q(series) / step);
    if (now < records || !limited) records = now;
    series_buffer_t* b = alloc::buffer_of(series->w2);
    uint32_t unit = b->unit();
    if (records >= 2 && !user) {
        uint8_t* base = b->head_ptr() + static_cast<size_t>(series->w1) * unit;
        // Equal whole records compared exactly are identical, so stability cannot be observed.
        bool quick = !stable || (case_ && (step == 1 || all) && !comparator);
        switch (unit) {
            case 1: sort_records<1>(base, records, static_cast<uint32_t>(step), fold, flags, !quick); break;
            case 2: sort_records<2>(base, records, static_cast<uint32_t>(step), fold, flags, !quick); break;
            case 4: sort_records<4>(base, records, static_cast<uint32_t>(step), fold, flags, !quick); break;
            default: rt::unreachable();
        }
    } else if (records >= 2) {
        // A user function may allocate (buffers move) or change the series: the records are
        // sorted in a copy outside the collected heap and written back over what is left.
        flags |= unit << 2 | (st == type::binary ? type::binary : 0u) << 6;
        uint32_t width = static_cast<uint32_t>(step) * unit;
        size_t bytes = static_cast<size_t>(records) * width;
        const uint8_t* from = b->head_ptr() + static_cast<size_t>(series->w1) * unit;
        std::vector<uint8_t> work(from, from + bytes);
        {
            collector::held_cell fn_hold(cb.fn);
            const sort::comparison_t by{call_compare, reinterpret_cast<intptr_t>(&cb), flags};
            if (stable) sort::merge_sort(work.data(), records, width, by);
            else sort::quick_sort(work.data(), records, width, by);
        }
        b = alloc::buffer_of(series->w2);
        if (b->unit() == unit) {
            size_t room = static_cast<size_t>(ts_length_q(series)) * unit;
            std::memcpy(b->head_ptr() + static_cast<size_t>(series->w1) * unit, work.data(), bytes < room ? bytes : room);
        }
    }
    series::notify(series, words::w::sorted, nullptr, static_cast<int32_t>(series->w1), 0);
    return series;
}

}  // namespace string
