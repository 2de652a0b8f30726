// The allocator's common path and a collection of a heap with one million small live series.
#include <benchmark/benchmark.h>

#include "runtime/collector.h"
#include "runtime/memory.h"

namespace {

void bring_up() {
    alloc::init_memory();
    collector::set_torture(0);
}

// Small series, most of them garbage at once: the bump path plus the collections it causes.
void BM_AllocSmallSeries(benchmark::State& state) {
    bring_up();
    collector::active_q = true;
    for (auto _ : state) benchmark::DoNotOptimize(alloc::alloc_bytes(16));
    collector::active_q = false;
}
BENCHMARK(BM_AllocSmallSeries);

// The same with collections off: the bump of a pointer and a node from the free list.
void BM_AllocSmallSeriesNoCollect(benchmark::State& state) {
    bring_up();
    collector::active_q = false;
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(alloc::alloc_bytes(16));
        if (++n == 1000000) {  // keep the heap bounded: collect outside the timing
            state.PauseTiming();
            collector::active_q = true;
            collector::collect();
            collector::active_q = false;
            n = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_AllocSmallSeriesNoCollect);

// One block of a million cells, each a binary! of 16 bytes, every one allocated right after a
// series that dies: the collection marks a million series and slides every one of them down.
void BM_CollectMillionLiveSeries(benchmark::State& state) {
    bring_up();
    const uint32_t count = 1000000;
    for (auto _ : state) {
        state.PauseTiming();
        collector::active_q = false;
        {
            collector::held_node list(alloc::alloc_cells(count));
            for (uint32_t i = 0; i < count; i++) {
                alloc::alloc_bytes(16);  // garbage below each live series
                alloc::node_t s = alloc::alloc_bytes(16);
                *alloc::series_tail_cell(alloc::buffer_of(list.node)) = cell_t{type::binary, 0, s, 0};
            }
            collector::active_q = true;
            state.ResumeTiming();
            collector::collect();
            state.PauseTiming();
        }
        collector::collect();  // drop the list before the next round
        state.ResumeTiming();
    }
    state.counters["live_series"] = count;
    collector::active_q = false;
}
BENCHMARK(BM_CollectMillionLiveSeries)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
