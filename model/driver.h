// The batch program: load the run named in the working directory, play its
// wind scenario and save the evolved grids, with the stage messages between.
#pragma once

#include "dynamics/scenario.h"
#include "model/model.h"

// The whole program; returns the exit status. `record` is the one model record
// of the process, or null when it could not be obtained.
int drive_run(model_record* record);

// The same with the scenario run's options, for companion tools and tests
// that watch the run from outside.
int drive_run(model_record* record, const scenario_options& options);
