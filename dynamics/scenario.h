// The scenario run: plays the 12 wind periods in turn until the run's length.
#pragma once

#include <cstdint>

#include "model/model.h"

// Watches a run from outside without changing its course (snapshots, progress).
struct scenario_observer {
    virtual ~scenario_observer() = default;
    // Called at the step that completes `iteration`, after its season.
    virtual void iteration_done(int iteration, const model_record& record) = 0;
};

struct scenario_options {
    bool print_progress = true;            // the console's iteration and season messages
    scenario_observer* observer = nullptr; // may be null
};

void run_scenario(model_record& record);
void run_scenario(model_record& record, const scenario_options& options);

// True when some period has iterations > 0, so that a run with a positive
// length can advance; a scenario without one would cycle for ever.
bool scenario_can_advance(const model_record& record);
