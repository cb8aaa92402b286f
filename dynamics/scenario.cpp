#include "dynamics/scenario.h"

#include <cstdio>

#include "dynamics/run_context.h"
#include "dynamics/transport.h"
#include "dynamics/vegetation.h"
#include "model/scenario_rules.h"
#include "random/ranmar_block.h"

namespace {

// The run's lengths in units: one iteration is `cell_count` units. The clocks
// are 64-bit: a 701 x 701 run passes 2^31 units after 4,370 iterations.
struct run_lengths {
    std::int64_t cell_count;
    std::int64_t run;
    std::int64_t season;
};

run_lengths lengths_of(const model_record& record) {
    const std::int64_t cell_count = static_cast<std::int64_t>(record.land.size_x) * record.land.size_y;
    return {cell_count, record.total_iterations * cell_count, record.season_iterations * cell_count};
}

// One step of a windy period: the events of a whole iteration, or of a season
// of no length one event. False when a stop request came between the events.
bool blow(landscape& land, const wind_period& period, run_context& context, ranmar_block& block,
          scenario_position& at, const run_lengths& length, const scenario_hooks& hooks) {
    if (length.season > 0) {
        // Until the events' draws make up an iteration no clock moves, so no
        // period, season or report can come between them: only a stop request.
        if (!transport_slabs(land, period, context, block, at.pick_accumulator, length.cell_count,
                             hooks.stop_request, at.counts.periods[at.period_index])) {
            return false;
        }
    } else {
        // A season of no length updates the vegetation after every event.
        at.pick_accumulator += transport_slab(land, period, context, block, &at.counts.periods[at.period_index]);
    }
    if (at.pick_accumulator >= length.cell_count) {
        // Draws beyond a whole iteration are dropped, not carried over.
        at.run_clock += length.cell_count;
        at.season_clock += length.cell_count;
        at.period_clock += length.cell_count;
        at.pick_accumulator = 0;
    }
    return true;
}

// One step of a calm period: one unit passes.
void stay_calm(scenario_position& at) {
    ++at.period_clock;
    ++at.run_clock;
    ++at.season_clock;
}

// What follows every step: the report of an iteration it completed, the
// season when it is over, the observer. True when the step completed an
// iteration (at.last_reported then holds it).
bool close_step(model_record& record, scenario_position& at, ranmar_state& rng, const ranmar_block& block,
                const run_lengths& length, const scenario_hooks& hooks, bool season_message) {
    const std::int64_t iteration = at.run_clock / length.cell_count;
    const bool completed = iteration != at.last_reported;
    if (completed && hooks.print_progress) {
        std::printf("\niteration number: %d", static_cast<int>(iteration));
        std::fflush(stdout);
    }
    at.last_reported = iteration;
    if (at.season_clock >= length.season) {
        if (season_message) std::printf("     Evaluating seasonal response of vegetation\n");
        seasonal_update(record.land);
        at.season_clock = 0;
    }
    if (completed && hooks.observer) {
        rng = block.state();
        hooks.observer->iteration_done(static_cast<int>(iteration), record, at, rng);
    }
    return completed;
}

} // namespace

scenario_end run_scenario(model_record& record, scenario_position& at, ranmar_state& rng,
                          const scenario_hooks& hooks) {
    landscape& land = record.land;
    // A grid of sizes off the bound holds no cells to play on (loading refuses one).
    if (!grid_size_allowed(land.size_x, land.size_y)) {
        return scenario_end::complete;
    }
    const run_lengths length = lengths_of(record);
    if (length.run > 0 && !scenario_can_advance(record)) return scenario_end::complete; // refused at loading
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

    while (at.run_clock < length.run) {
        const wind_period period = record.periods[at.period_index];
        if (at.period_clock >= period.iterations * length.cell_count) {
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
            if (!blow(land, period, context, block, at, length, hooks)) return scenario_end::stop_requested;
        } else {
            stay_calm(at);
        }
        if (close_step(record, at, rng, block, length, hooks, season_message) && hooks.stop_after_iteration > 0 &&
            at.last_reported >= hooks.stop_after_iteration && at.run_clock < length.run) {
            return scenario_end::iteration_reached;
        }
    }
    return scenario_end::complete;
}
