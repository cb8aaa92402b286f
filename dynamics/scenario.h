// The scenario run: plays the 12 wind periods in turn until the run's length.
#pragma once

#include <cstdint>

#include "model/model.h"

void run_scenario(model_record& record);

// True when some period has iterations > 0, so that a run with a positive
// length can advance; a scenario without one would cycle for ever.
bool scenario_can_advance(const model_record& record);
