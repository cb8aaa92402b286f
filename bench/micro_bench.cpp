// The hot paths one call at a time, on a developed dune field, fast and literal
// side by side.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "dynamics/avalanche.h"
#include "dynamics/run_context.h"
#include "dynamics/shadow.h"
#include "dynamics/transport.h"
#include "random/ranmar.h"
#include "reference/literal_dynamics.h"

namespace {

constexpr wind_period WIND{1, 0, 1};

std::unique_ptr<landscape> copy_of(const landscape& land) {
    auto copy = std::make_unique<landscape>();
    *copy = land;
    return copy;
}

// Cells to ask about, drawn once, so that the loops time the call alone.
const std::vector<cell_pos>& random_cells() {
    static const std::vector<cell_pos> cells = [] {
        ranmar_state rng{};
        ranmar_init(rng, 1802, 77);
        std::vector<cell_pos> all(1 << 16);
        for (cell_pos& pos : all) pos = random_cell(rng, 701, 701);
        return all;
    }();
    return cells;
}

void BM_ranmar_next(benchmark::State& state) {
    ranmar_state rng{};
    ranmar_init(rng, 1802, 9373);
    // Sixteen draws a round keep the harness out of the draw's own code.
    for (auto _ : state) {
        double sum = 0;
        for (int k = 0; k < 16; ++k) sum += ranmar_next(rng);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(16 * state.iterations());
    state.counters["ns_per_draw"] = benchmark::Counter(16.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ranmar_next);

// One read of a random cell of a 701 x 701 grid (the floor's other term): the
// positions come from a list, so no draw is timed.
void BM_random_cell_read(benchmark::State& state) {
    const landscape& land = developed_field();
    const std::vector<cell_pos>& cells = random_cells();
    std::size_t k = 0;
    int sum = 0;
    for (auto _ : state) {
        const cell_pos pos = cells[k++ & (cells.size() - 1)];
        sum += land.cells[pos.x][pos.y].height;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_random_cell_read);

void BM_in_shadow_fast(benchmark::State& state) {
    const landscape& land = developed_field();
    const std::vector<cell_pos>& cells = random_cells();
    run_context context;
    begin_run(context, land);
    begin_period(context, land, WIND);
    begin_period(context, land, WIND);
    std::size_t k = 0;
    int hits = 0;
    for (auto _ : state) hits += in_shadow(land, WIND, cells[k++ & (cells.size() - 1)], context);
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_in_shadow_fast);

void BM_in_shadow_literal(benchmark::State& state) {
    const landscape& land = developed_field();
    const std::vector<cell_pos>& cells = random_cells();
    std::size_t k = 0;
    int hits = 0;
    for (auto _ : state) hits += literal_in_shadow(land, WIND, cells[k++ & (cells.size() - 1)]);
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_in_shadow_literal);

// A slab given to a random cell, or taken from it, then the walk: as after a
// deposit or an erosion.
template <bool FAST>
void avalanche_bench(benchmark::State& state) {
    auto land = copy_of(developed_field());
    const std::vector<cell_pos>& cells = random_cells();
    run_context context;
    begin_run(context, *land);
    std::size_t k = 0;
    for (auto _ : state) {
        cell_pos pos = cells[k & (cells.size() - 1)];
        cell_ref c = land->cells[pos.x][pos.y];
        const int change = (k++ & 1) ? -1 : 1;
        c.height = static_cast<std::int16_t>(c.height + change);
        c.net_change = static_cast<std::int16_t>(c.net_change + change);
        if (FAST) {
            avalanche(*land, pos, context);
        } else {
            literal_avalanche(*land, pos);
        }
        benchmark::DoNotOptimize(pos);
    }
}
void BM_avalanche_fast(benchmark::State& state) { avalanche_bench<true>(state); }
void BM_avalanche_literal(benchmark::State& state) { avalanche_bench<false>(state); }
BENCHMARK(BM_avalanche_fast);
BENCHMARK(BM_avalanche_literal);

void BM_transport_slab_fast(benchmark::State& state) {
    auto land = copy_of(developed_field());
    run_context context;
    begin_run(context, *land);
    begin_period(context, *land, WIND);
    ranmar_state rng{};
    ranmar_init(rng, 1802, 5);
    std::int64_t drawn = 0;
    for (auto _ : state) drawn += transport_slab(*land, WIND, context, rng);
    state.counters["cells_drawn"] = static_cast<double>(drawn) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_transport_slab_fast);

void BM_transport_slab_literal(benchmark::State& state) {
    auto land = copy_of(developed_field());
    ranmar_state rng{};
    ranmar_init(rng, 1802, 5);
    std::int64_t drawn = 0;
    for (auto _ : state) drawn += literal_transport_slab(*land, WIND, rng);
    state.counters["cells_drawn"] = static_cast<double>(drawn) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_transport_slab_literal);

} // namespace
