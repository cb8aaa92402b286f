// The scenario run: plays the 12 wind periods in turn until the run's length.
#pragma once

#include <atomic>
#include <cstdint>

#include "dynamics/transport.h"
#include "model/model.h"
#include "random/ranmar.h"

// The slabs the run moved in each of the 12 periods, over every cycle played.
// Partial when the run went on from a checkpoint that did not carry them: the
// counts then start where it did.
struct transport_counts {
    std::array<transport_tally, PERIOD_COUNT> periods{};
    bool partial = false;
};

// Where a run stands in its scenario: every clock it keeps, in units (one
// iteration is size_x * size_y units). Between two events this and the
// generator are all the run needs, besides the landscape, to go on exactly.
struct scenario_position {
    std::int32_t period_index = 0;     // the period being played, 0 to 11
    std::int64_t period_clock = 0;     // units into that period
    std::int64_t run_clock = 0;        // units since the run began
    std::int64_t season_clock = 0;     // units since the last seasonal update
    std::int64_t pick_accumulator = 0; // cells drawn towards the next iteration (the model's counter2 sum)
    std::int64_t last_reported = 0;    // the last completed iteration reported
    transport_counts counts;           // what the events moved so far; no clock reads it
};

// Watches a run from outside without changing its course (snapshots, progress,
// checkpoints).
struct scenario_observer {
    virtual ~scenario_observer() = default;
    // Called at the step that completes `iteration`, after its season; the
    // position then stands between two events.
    virtual void iteration_done(int iteration, const model_record& record, const scenario_position& at,
                                const ranmar_state& rng) = 0;
};

struct scenario_hooks {
    bool print_progress = true;            // the console's iteration and season messages
    scenario_observer* observer = nullptr; // may be null
    // Read before every event: once set, the run stops at that event boundary.
    const std::atomic<bool>* stop_request = nullptr;
    // The run also stops right after the step that completes this iteration
    // (its observer call included); 0 or less: no such stop.
    std::int64_t stop_after_iteration = 0;
};

enum class scenario_end {
    complete,      // the run's length has passed
    stop_requested, // stop_request was set; the position stands between two events
    iteration_reached, // stop_after_iteration was completed
};

// Plays on from `at` (a fresh position starts the run) with `rng`, the run's
// own generator, until the run is complete or a hook stops it. Throws
// run_stopped when the dynamics cannot go on; the landscape is then consistent.
scenario_end run_scenario(model_record& record, scenario_position& at, ranmar_state& rng,
                          const scenario_hooks& hooks);
