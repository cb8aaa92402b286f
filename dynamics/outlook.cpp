/*
 * Estimates the hops left in a run and words the message for one that needs too many. outlook_of
 * takes the largest landing chance over the grid and returns the default outlook unless that
 * chance is tiny. Otherwise it shares the iterations out among the periods and adds up the hops of
 * the windy ones without a lee. The shadow test behind this needs begin_run first, then
 * begin_period for each wind.
 */
#include "dynamics/outlook.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "dynamics/run_context.h"
#include "dynamics/transport.h"

namespace {

// The largest chance over the grid that a hop lands on a draw.
double largest_landing_chance(const landscape& land) {
    double q = 0;
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            const cell_pos pos{x, y};
            const float c = deposit_chance(land, pos, is_bare(land, pos) ? land.p_bare : land.p_sand);
            if (!(c >= 0.0f)) continue; // never: the hop-cycle check stops such a run
            // The + 1 counts the draw of exactly 0: c = 0 gives 1 / 16777216, and c = 0.5 gives
            // 8388609 / 16777216.
            q = std::max(q, c >= 1.0f ? 1.0 : (std::floor(static_cast<double>(c) * 16777216.0) + 1) / 16777216.0);
            if (q >= 1.0 / SLOW_SLAB_HOPS) return q; // enough to know the run is not slow
        }
    }
    return q;
}

bool has_lee(const landscape& land, wind_period wind, run_context& context) {
    // in_shadow takes its lee table from the context, so the table must match this wind before the
    // scan.
    begin_period(context, land, wind);
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            if (in_shadow(land, wind, cell_pos{x, y}, context)) return true;
        }
    }
    return false;
}

// Iterations each period plays from the run's start to its end.
void iterations_played(const model_record& record, double (&played)[PERIOD_COUNT]) {
    std::int64_t cycle = 0;
    for (const wind_period& p : record.periods) cycle += std::max(p.iterations, 0);
    const std::int64_t total = std::max(record.total_iterations, 0);
    for (double& n : played) n = 0;
    if (cycle == 0) return;
    // With lengths 100 and 50, the others 0, a total of 320 makes 2 cycles and a rest of 20: the
    // first period plays 220, the second 100.
    const std::int64_t cycles = total / cycle;
    std::int64_t rest = total % cycle;
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        const std::int64_t length = std::max(record.periods[k].iterations, 0);
        const std::int64_t tail = std::min(rest, length);
        rest -= tail;
        played[k] = static_cast<double>(cycles) * static_cast<double>(length) + static_cast<double>(tail);
    }
}

} // namespace

run_outlook outlook_of(const model_record& record, const scenario_position& at) {
    run_outlook outlook;
    const landscape& land = record.land;
    if (land.size_x < 1 || land.size_y < 1 || land.size_x > GRID_MAX || land.size_y > GRID_MAX) return outlook;
    if (record.total_iterations <= 0) return outlook;
    land.cells.fit(); // the per-cell questions below read the cells as the events do
    const double q = largest_landing_chance(land);
    // q is still 0 when no cell had a usable chance, so it is tested before the division.
    if (q <= 0 || 1.0 / q <= SLOW_SLAB_HOPS) return outlook;
    outlook.hops_per_slab = 1.0 / q;
    const double cells = static_cast<double>(land.size_x) * land.size_y;
    // What is left of the run, shared among the periods as over the whole run.
    const double done = std::floor(static_cast<double>(at.run_clock) / cells);
    // After 250 of 1000 iterations this is 0.75, applied alike to every period's count.
    const double left = std::max(0.0, 1.0 - done / record.total_iterations);
    double played[PERIOD_COUNT];
    iterations_played(record, played);
    const auto context = std::make_unique<run_context>();
    begin_run(*context, land);
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        const wind_period wind = record.periods[k];
        // has_lee may scan the whole grid, so the cheap tests come first.
        if (played[k] <= 0 || (wind.dx == 0 && wind.dy == 0) || has_lee(land, wind, *context)) continue;
        if (outlook.period < 0) outlook.period = k;
        outlook.expected_hops += played[k] * left * cells * outlook.hops_per_slab;
    }
    return outlook;
}

std::string impractical_text(const model_record& record, const run_outlook& outlook) {
    const landscape& land = record.land;
    // Needs an outlook that counted a period: the default index of -1 would read outside the
    // array.
    const wind_period wind = record.periods[outlook.period];
    return format_message(
        "Run that cannot finish in practice: in the wind (%d, %d) of period %d no cell lies in the lee and no "
        "deposition chance reaches 1 in %.0f (p_bare %g, p_sand %g), so each slab takes about %.0f hops to land: "
        "about %.1e hops for the rest of the run on this %d x %d grid, more than %.0e",
        wind.dx, wind.dy, outlook.period + 1, SLOW_SLAB_HOPS, land.p_bare, land.p_sand, outlook.hops_per_slab,
        outlook.expected_hops, land.size_x, land.size_y, SLOW_RUN_HOPS);
}
