// Every dune figure of one 701 x 701 landscape (crests, dunes, field figures)
// and the tracking of two: a field of 400 crescent-backed heaps on a rippled
// sheet, and the same field moved and changed a little.
//
//   build/release/bench/vegdune_bench --benchmark_filter=dunes_
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "analysis/dunes.h"

namespace {

tools::dune_grid heap_field(unsigned seed, int shift) {
    tools::dune_grid g;
    g.nx = g.ny = 701;
    g.height.assign(static_cast<std::size_t>(701) * 701, 0);
    g.vegetation.assign(g.height.size(), 0.0f);
    std::mt19937 draw(seed);
    for (std::size_t k = 0; k < g.height.size(); ++k) g.height[k] = 2 + static_cast<int>(draw() % 3);
    std::mt19937 place(7);
    for (int heap = 0; heap < 400; ++heap) {
        const int cx = static_cast<int>(place() % 701) + shift, cy = static_cast<int>(place() % 701);
        const double radius = 5 + place() % 12;
        const int r = static_cast<int>(radius) + 1;
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                // Gentle upwind, steep downwind (a slip face).
                const double d = std::hypot(dx > 0 ? 3.0 * dx : dx, dy);
                if (d > radius) continue;
                int& h = g.height[static_cast<std::size_t>(((cy + dy) % 701 + 701) % 701) * 701 + ((cx + dx) % 701 + 701) % 701];
                h = std::max(h, 2 + static_cast<int>(std::lround(2.0 * (radius - d))));
            }
        }
    }
    return g;
}

void dunes_figures_701(benchmark::State& state) {
    const tools::dune_grid g = heap_field(1, 0);
    const wind_period wind{1, 0, 0};
    for (auto _ : state) {
        const tools::crest_map crests = tools::find_crests(g, wind);
        const tools::dune_map dunes = tools::find_dunes(g, wind, crests);
        const tools::field_figures f = tools::measure_field(g, wind, dunes, crests);
        benchmark::DoNotOptimize(f.spacing_along);
        state.counters["dunes"] = static_cast<double>(dunes.dunes.size());
    }
}
BENCHMARK(dunes_figures_701)->Unit(benchmark::kMillisecond);

void dunes_tracking_701(benchmark::State& state) {
    const tools::dune_grid a = heap_field(1, 0), b = heap_field(2, 6);
    const wind_period wind{1, 0, 0};
    for (auto _ : state) {
        // Both landscapes found afresh, then matched, as vegdune-dunes does for two snapshots.
        const tools::crest_map ca = tools::find_crests(a, wind), cb = tools::find_crests(b, wind);
        const tools::dune_map da = tools::find_dunes(a, wind, ca), db = tools::find_dunes(b, wind, cb);
        const tools::dune_tracks t = tools::track_dunes(a, da, b, db);
        benchmark::DoNotOptimize(t.links.size());
        state.counters["links"] = static_cast<double>(t.links.size());
    }
}
BENCHMARK(dunes_tracking_701)->Unit(benchmark::kMillisecond);

} // namespace
