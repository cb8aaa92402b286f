// The figures of a whole ensemble as one tidy table.
#pragma once

#include <string>

#include "model/model.h"

namespace ensemble {

// CSV, header first: member, each varied value, seed, then vegdune-stats' columns
// (set, iteration, the figures, run id) for every grid set of every member in manifest
// order: its input, its snapshots (unless `snapshots` is false), its results when
// they exist. The wind is `wind` when `given_wind`, else each member's first windy
// period. With `dunes`, each row also has the field figures of vegdune-dunes and,
// last, `dune_class`: the class most of the landscape's dunes have (ties to the
// class listed first; "none" when it has no dunes), which the studies' phase
// diagram reads.
std::string ensemble_stats_csv(const std::string& dir, bool snapshots, bool given_wind, wind_period wind,
                               bool dunes = false);

} // namespace ensemble
