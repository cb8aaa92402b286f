// For a run that has run: the drift its slabs realised, from the transport
// counts in run.json, beside the drift its scenario asked for. A period asks
// for its iterations played times its hop; it realised the hops its slabs
// made times its hop. The two are in different units (iterations x cells,
// slab hops x cells), so they are compared by direction (RDD, the bearing on
// the grid's compass: x east, row 0 north), by RDP/DP and by each period's
// share of the whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "analysis/drift.h"
#include "model/model.h"

namespace tools {

struct period_realised {
    wind_period hop{0, 0, 0};        // dx, dy; iterations as the scenario gives them
    std::int64_t iterations_played = 0; // by the run, up to the iterations it did
    std::int64_t slabs = 0;
    std::int64_t hops = 0;
    drift_sum asked;    // iterations played x hop
    drift_sum realised; // hops x hop
};

struct realised_report {
    std::string dir;
    std::string run_id;
    std::string lee_geometry;
    std::int64_t iterations_done = 0;
    std::int64_t total_iterations = 0;
    bool partial = false; // counted from a resume on: the realised drift misses what came before
    std::array<period_realised, PERIOD_COUNT> periods;
    drift_sum asked;
    drift_sum realised;
};

// Refuses (tool_error) a directory that is no run directory, has no run.json,
// or whose record has no transport counts (a run of an earlier version) or
// names other hops than its scenario file now holds.
realised_report realised_drift(const std::string& dir);

std::string realised_text(const realised_report& report);
// One JSON object: dir, run_id, lee_geometry, iterations_done,
// total_iterations, partial, periods (period, dx, dy, iterations, slabs, hops,
// asked and realised with dp, rdp, rdd, rdp_dp, share), asked, realised.
std::string realised_json(const realised_report& report);

} // namespace tools
