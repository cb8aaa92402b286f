#include "dynamics/scenario.h"

#include <cstdio>

#include "dynamics/run_context.h"
#include "dynamics/transport.h"
#include "dynamics/vegetation.h"
#include "model/scenario_rules.h"
#include "random/ranmar_block.h"

scenario_end run_scenario(model_record& record, scenario_position& at, ranmar_state& rng,
                          const scenario_hooks& hooks) {
    landscape& land = record.land;
    // A grid of sizes off the bound holds no cells to play on (loading refuses one).
    if (!grid_size_allowed(land.size_x, land.size_y)) {
        return scenario_end::complete;
    }
    // The clocks are 64-bit: a 701 x 701 run passes 2^31 units after 4,370 iterations.
    const std::int64_t cell_count = static_cast<std::int64_t>(land.size_x) * land.size_y;
    const std::int64_t run_length = record.total_iterations * cell_count;
    const std::int64_t season_length = record.season_iterations * cell_count;
    if (run_length > 0 && !scenario_can_advance(record)) return scenario_end::complete; // refused at loading
    const bool season_message = hooks.print_progress && land.veg_type > 0 && land.veg_type < 5;

    run_context context; // lee tables, repose table and the height bound of this run
    begin_run(context, land);
    bool period_begun = false;

    // The run draws from its stream made a block ahead; `rng` is given the
    // exact state back wherever it can be seen: at every observer call and
    // however the run leaves here (returns, stops, throws).
    ranmar_block block(rng);
    struct give_back {
        ranmar_state& rng;
        const ranmar_block& block;
        ~give_back() { rng = block.state(); }
    } const on_leaving{rng, block};

    while (at.run_clock < run_length) {
        const wind_period period = record.periods[at.period_index];
        const std::int64_t period_length = period.iterations * cell_count;
        if (at.period_clock >= period_length) {
            // Periods of no length are passed over.
            at.period_index = (at.period_index + 1) % PERIOD_COUNT;
            at.period_clock = 0;
            period_begun = false;
            continue;
        }
        const bool windy = period.dx != 0 || period.dy != 0;
        if (windy && !period_begun) {
            begin_period(context, land, period);
            period_begun = true;
        }
        if (hooks.stop_request && hooks.stop_request->load(std::memory_order_relaxed)) [[unlikely]] {
            return scenario_end::stop_requested;
        }
        if (windy) {
            if (season_length > 0) {
                // Until the events' draws make up an iteration no clock moves, so no
                // period, season or report can come between them: only a stop request.
                if (!transport_slabs(land, period, context, block, at.pick_accumulator, cell_count,
                                     hooks.stop_request)) {
                    return scenario_end::stop_requested;
                }
            } else {
                // A season of no length updates the vegetation after every event.
                at.pick_accumulator += transport_slab(land, period, context, block);
            }
            if (at.pick_accumulator >= cell_count) {
                // Draws beyond a whole iteration are dropped, not carried over.
                at.run_clock += cell_count;
                at.season_clock += cell_count;
                at.period_clock += cell_count;
                at.pick_accumulator = 0;
            }
        } else {
            ++at.period_clock;
            ++at.run_clock;
            ++at.season_clock;
        }
        const std::int64_t iteration = at.run_clock / cell_count;
        const bool completed = iteration != at.last_reported;
        if (completed && hooks.print_progress) {
            std::printf("\niteration number: %d", static_cast<int>(iteration));
            std::fflush(stdout);
        }
        at.last_reported = iteration;
        if (at.season_clock >= season_length) {
            if (season_message) std::printf("     Evaluating seasonal response of vegetation\n");
            seasonal_update(land);
            at.season_clock = 0;
        }
        if (completed && hooks.observer) {
            rng = block.state();
            hooks.observer->iteration_done(static_cast<int>(iteration), record, at, rng);
        }
        if (completed && hooks.stop_after_iteration > 0 && iteration >= hooks.stop_after_iteration &&
            at.run_clock < run_length) {
            return scenario_end::iteration_reached;
        }
    }
    return scenario_end::complete;
}
