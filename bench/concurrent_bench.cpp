// Many 701 x 701 runs at once, as an ensemble runs its members on all cores:
// each thread plays its own copy of the sand sheet (own record, own generator,
// own seed) for 15 iterations, a member of an ensemble, and the benchmark
// reports members a second against one member alone, timed in the same sitting. The members share nothing but the last-level
// cache and the memory bus, which is what this measures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "dynamics/scenario.h"
#include "random/ranmar.h"

namespace {

constexpr int ITERATIONS_PER_RUN = 15;

// Plays `runs` sheets at once, one a thread; returns the wall time of the slowest.
double play_at_once(int runs, const model_record& fixture) {
    std::vector<std::unique_ptr<model_record>> records;
    for (int k = 0; k < runs; ++k) {
        records.push_back(std::make_unique<model_record>(fixture));
        records.back()->total_iterations = ITERATIONS_PER_RUN;
    }
    std::latch ready(runs + 1);
    std::latch go(1);
    std::vector<std::thread> threads;
    for (int k = 0; k < runs; ++k) {
        threads.emplace_back([&, k] {
            ranmar_state rng{};
            ranmar_init(rng, 1802, 9373 + k);
            scenario_hooks quiet;
            quiet.print_progress = false;
            scenario_position at;
            ready.count_down();
            go.wait();
            run_scenario(*records[k], at, rng, quiet);
        });
    }
    ready.arrive_and_wait();
    const auto start = std::chrono::steady_clock::now();
    go.count_down();
    for (std::thread& t : threads) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arg: how many runs at once. Each benchmark iteration times one run alone and
// then the runs together, so the ratio holds within one sitting; the figures
// take the quickest of each (on a shared machine, the least disturbed).
void BM_concurrent_sheet_701(benchmark::State& state) {
    const int runs = static_cast<int>(state.range(0));
    auto fixture = std::make_unique<model_record>();
    build_sand_sheet(*fixture);
    double alone = 1e30, together = 1e30;
    for (auto _ : state) {
        alone = std::min(alone, play_at_once(1, *fixture));
        together = std::min(together, play_at_once(runs, *fixture));
    }
    state.counters["members_per_s_alone"] = 1.0 / alone;
    state.counters["members_per_s_together"] = runs / together;
    state.counters["throughput_over_alone"] = (runs / together) / (1.0 / alone);
    state.counters["cells_MiB"] = static_cast<double>(fixture->land.cells.bytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_concurrent_sheet_701)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Iterations(3)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
