// Sorting a block of one million integers (quicksort and the stable merge sort, through the
// compare action as `sort` does) against std::sort on the same cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/memory.h"
#include "runtime/sort-impl.h"
#include "runtime/stack.h"

namespace {

// Compares four sorts on identical cells: the block sort in its quick and stable forms, the raw
// quicksort template and std::sort. Every sort works in place, so each iteration first restores
// the unsorted order with the timer paused. The block sorts reach their comparison through the
// datatype action table, which setup prepares once, while the other two read the integers
// directly. The gap between the raw and block quicksorts therefore shows the cost around the
// algorithm.
constexpr int32_t count = 1000000;

// Only the right cell's type is checked. The function is installed in the integer row of the
// action table, so the left cell is taken to be an integer.
int int_compare(cell_t* a, cell_t* b, int) {
    if (!cell::is(b, type::integer)) return cmp::incomparable;
    int32_t x = integer::get(a), y = integer::get(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

std::vector<cell_t> random_cells() {
    // The fixed seed gives the same sequence in every run, so all four benchmarks sort equal data.
    std::mt19937 gen(2026);
    std::vector<cell_t> v(count);
    // The remainder keeps values within 0 to 999,999,999, which fits a signed 32-bit integer, so
    // none turns negative when read back.
    for (auto& c : v) c = cell_t{type::integer, 0, static_cast<uint32_t>(gen() % 1000000000), 0};
    return v;
}

void setup() {
    static bool up = false;
    if (up) return;
    up = true;
    alloc::init_memory();
    stack::init();
    unset::init();
    none::init();
    logic::init();
    series::init();
    block::init();
    string::init();
    // Each datatype owns a row of action_stride slots, and action numbers count from 1, hence the
    // - 1. A compare action that is already registered is left in place.
    auto& slot = datatype::action_table[type::integer * datatype::action_stride + act::compare - 1];
    if (!slot) slot = reinterpret_cast<datatype::action_fn>(&int_compare);
}

void BlockSort(benchmark::State& state, bool stable) {
    setup();
    auto cells = random_cells();
    cell_t* b = block::push_only(count);
    for (auto _ : state) {
        state.PauseTiming();
        // The same block is emptied and refilled each time; without this, every iteration after
        // the first would sort sorted input.
        block::clear_at_head(b);
        for (auto& c : cells) block::append_cell(b, &c);
        state.ResumeTiming();
        block::sort(b, {.stable = stable});
        benchmark::DoNotOptimize(block::ts_head(b));
    }
}
void BlockQuickSort(benchmark::State& state) { BlockSort(state, false); }
void BlockMergeSort(benchmark::State& state) { BlockSort(state, true); }

void StdSortCells(benchmark::State& state) {
    auto cells = random_cells();
    for (auto _ : state) {
        state.PauseTiming();
        auto v = cells;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), [](const cell_t& a, const cell_t& b) {
            return integer::get(&a) < integer::get(&b);
        });
        benchmark::DoNotOptimize(v.data());
    }
}

// The sorts alone, with the integer order inlined, on a plain array of cells.
struct int_order {
    // Bytes from one element to the next. The sort sees raw byte pointers, so this has to equal
    // the size of a cell.
    uint32_t width = 16;
    int compare(const uint8_t* a, const uint8_t* b) const {
        int32_t i = integer::get(reinterpret_cast<const cell_t*>(a));
        int32_t j = integer::get(reinterpret_cast<const cell_t*>(b));
        // Gives -1, 0 or 1 without subtracting the values, which could overflow. For 3 and 7 it is
        // 0 - 1 = -1.
        return (i > j) - (i < j);
    }
};
void RawQuickSortCells(benchmark::State& state) {
    auto cells = random_cells();
    for (auto _ : state) {
        state.PauseTiming();
        auto v = cells;
        state.ResumeTiming();
        sort::detail::quick_sort(v.data(), count, int_order{});
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(RawQuickSortCells)->Unit(benchmark::kMillisecond);

BENCHMARK(StdSortCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BlockQuickSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BlockMergeSort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
