// Draws of the generator one at a time and made a block ahead, per draw.
#include <benchmark/benchmark.h>

#include "random/ranmar.h"
#include "random/ranmar_block.h"

namespace {

void BM_ranmar_block_next(benchmark::State& state) {
    ranmar_state seeded{};
    ranmar_init(seeded, 1802, 9373);
    ranmar_block block(seeded);
    // Sixteen draws a round, as BM_ranmar_next, so that the two compare.
    for (auto _ : state) {
        double sum = 0;
        for (int k = 0; k < 16; ++k) sum += block.next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(16 * state.iterations());
    state.counters["ns_per_draw"] = benchmark::Counter(16.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ranmar_block_next);

// Giving the state back, as a checkpoint or a draw count asks it.
void BM_ranmar_block_state(benchmark::State& state) {
    ranmar_state seeded{};
    ranmar_init(seeded, 1802, 9373);
    ranmar_block block(seeded);
    for (int k = 0; k < 100; ++k) block.next();
    for (auto _ : state) {
        ranmar_state s = block.state();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ranmar_block_state);

} // namespace
