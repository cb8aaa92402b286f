// Test conveniences: the stages of the dynamics called one at a time, outside
// a run. The programs never take these paths: a run passes its own generator
// and builds its tables once (run/run_flow.h). Here the tests drive one stream
// of their own, `ranmar`, and each call builds the tables it needs afresh.
#pragma once

#include "dynamics/avalanche.h"
#include "dynamics/run_context.h"
#include "dynamics/scenario.h"
#include "dynamics/shadow.h"
#include "dynamics/transport.h"
#include "random/ranmar.h"
#include "reference/literal_dynamics.h"

// The stages of the event, one at a time (dynamics/transport.cpp); a run only
// plays the whole event.
cell_pos pick_source(landscape& land, wind_period wind, int& counter, run_context& context, ranmar_state& rng);
int try_deposit(landscape& land, wind_period wind, cell_pos pos, run_context& context, ranmar_state& rng);
// The checks behind the endless-event detection, with the literal shadow test;
// they draw nothing. A success that needs an erosion or deposition draw of
// exactly 0 still counts as possible.
// Could any cell ever give a slab to this wind?
bool source_can_exist(const landscape& land, wind_period wind);
// Could any cell on the cycle of hops from `start` ever take the slab?
bool landing_can_exist(const landscape& land, wind_period wind, cell_pos start);

// The stream the tests drive, reset by their fixtures.
inline ranmar_state ranmar{};

inline double ranmar_next() { return ranmar_next(ranmar); }
inline void ranmar_init(int ij, int kl) { ranmar_init(ranmar, ij, kl); }
inline int uniform_int(int a, int b) { return uniform_int(ranmar, a, b); }
inline double uniform_real(double a, double b) { return uniform_real(ranmar, a, b); }
inline cell_pos random_cell(int size_x, int size_y) { return random_cell(ranmar, size_x, size_y); }
inline double normal_deviate(double mean, double sd) { return normal_deviate(ranmar, mean, sd); }

// A context for one call, with the tables of this landscape and wind.
inline run_context context_for(const landscape& land, wind_period wind) {
    run_context context;
    begin_run(context, land);
    begin_period(context, land, wind);
    return context;
}

inline int transport_slab(landscape& land, wind_period wind) {
    run_context context = context_for(land, wind);
    return transport_slab(land, wind, context, ranmar);
}
inline int transport_slab(landscape& land, wind_period wind, run_context& context) {
    return transport_slab(land, wind, context, ranmar);
}
inline cell_pos pick_source(landscape& land, wind_period wind, int& counter) {
    run_context context = context_for(land, wind);
    return pick_source(land, wind, counter, context, ranmar);
}
inline int try_deposit(landscape& land, wind_period wind, cell_pos pos) {
    run_context context = context_for(land, wind);
    return try_deposit(land, wind, pos, context, ranmar);
}
// The walk with a repose table made for the call.
inline void avalanche(landscape& land, cell_pos& pos) {
    const repose_table table = build_repose_table(land);
    std::int32_t bound = INT16_MAX;
    avalanche(land, pos, table, bound);
}
// The fast shadow test with a lee table made for the call.
inline int fast_in_shadow(const landscape& land, wind_period wind, cell_pos pos) {
    const run_context context = context_for(land, wind);
    return in_shadow(land, wind, pos, context);
}

// The whole scenario from its start on the tests' stream, with its console unless told otherwise.
inline scenario_end run_scenario(model_record& record, const scenario_hooks& hooks = scenario_hooks{}) {
    scenario_position at;
    return run_scenario(record, at, ranmar, hooks);
}

inline cell_pos literal_pick_source(landscape& land, wind_period wind, int& counter) {
    return literal_pick_source(land, wind, counter, ranmar);
}
inline int literal_try_deposit(landscape& land, wind_period wind, cell_pos pos) {
    return literal_try_deposit(land, wind, pos, ranmar);
}
inline int literal_transport_slab(landscape& land, wind_period wind) { return literal_transport_slab(land, wind, ranmar); }
inline void literal_run_scenario(model_record& record) { literal_run_scenario(record, ranmar); }
