#include "dynamics/scenario.h"

#include <cstdio>

#include "dynamics/run_context.h"
#include "dynamics/transport.h"
#include "dynamics/vegetation.h"

bool scenario_can_advance(const model_record& record) {
    for (const wind_period& period : record.periods) {
        if (period.iterations > 0) return true;
    }
    return false;
}

void run_scenario(model_record& record) { run_scenario(record, scenario_options{}); }

void run_scenario(model_record& record, const scenario_options& options) {
    landscape& land = record.land;
    // A grid off the cell array has nothing to play on (loading refuses one).
    if (land.size_x < 1 || land.size_y < 1 || land.size_x > GRID_MAX || land.size_y > GRID_MAX) return;
    // The clocks are 64-bit: a 701 x 701 run passes 2^31 units after 4,370 iterations.
    const std::int64_t cell_count = static_cast<std::int64_t>(land.size_x) * land.size_y;
    const std::int64_t run_length = record.total_iterations * cell_count;
    const std::int64_t season_length = record.season_iterations * cell_count;
    if (run_length > 0 && !scenario_can_advance(record)) return; // refused at loading; never spin
    const bool season_message = options.print_progress && land.veg_type > 0 && land.veg_type < 5;

    run_context context; // lee tables, repose thresholds and the height bound of this run
    begin_run(context, land);

    int period_index = 0;
    std::int64_t run_clock = 0;
    std::int64_t season_clock = 0;
    std::int64_t pick_accumulator = 0;
    std::int64_t last_reported = 0;
    while (run_clock < run_length) {
        const wind_period period = record.periods[period_index];
        const std::int64_t period_length = period.iterations * cell_count;
        const bool windy = period.dx != 0 || period.dy != 0;
        std::int64_t period_clock = 0;
        if (windy && period_length > 0) begin_period(context, land, period);
        while (period_clock < period_length) {
            if (windy) {
                pick_accumulator += transport_slab(land, period, context);
                if (pick_accumulator >= cell_count) {
                    // Draws beyond a whole iteration are dropped, not carried over.
                    run_clock += cell_count;
                    season_clock += cell_count;
                    period_clock += cell_count;
                    pick_accumulator = 0;
                }
            } else {
                ++period_clock;
                ++run_clock;
                ++season_clock;
            }
            const std::int64_t iteration = run_clock / cell_count;
            const bool completed = iteration != last_reported;
            if (completed && options.print_progress) {
                std::printf("\niteration number: %d", static_cast<int>(iteration));
                std::fflush(stdout);
            }
            last_reported = iteration;
            if (season_clock >= season_length) {
                if (season_message) std::printf("     Evaluating seasonal response of vegetation\n");
                seasonal_update(land);
                season_clock = 0;
            }
            if (completed && options.observer) options.observer->iteration_done(static_cast<int>(iteration), record);
            if (run_clock >= run_length) return;
        }
        period_index = (period_index + 1) % PERIOD_COUNT;
    }
}
