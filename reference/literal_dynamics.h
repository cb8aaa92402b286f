// The shadow test, the avalanche walk and the transport event exactly as the
// algorithms read: full passes upwind with a square root per visited cell, the
// repose tangents taken at every call. They are the yardstick for the fast
// versions (equivalence tests, side-by-side benchmarks) and are never used by
// the programs themselves.
#pragma once

#include "model/model.h"
#include "random/ranmar.h"

int literal_in_shadow(const landscape& land, wind_period wind, cell_pos pos);
void literal_avalanche(landscape& land, cell_pos& pos);

// The transport event and the scenario run with the literal shadow test and
// avalanche in place of the fast ones; same draws, same order.
cell_pos literal_pick_source(landscape& land, wind_period wind, int& counter, ranmar_state& rng);
int literal_try_deposit(landscape& land, wind_period wind, cell_pos pos, ranmar_state& rng);
int literal_transport_slab(landscape& land, wind_period wind, ranmar_state& rng);
void literal_run_scenario(model_record& record, ranmar_state& rng);
