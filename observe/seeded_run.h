// The simulation of vegdune, seeded explicitly, with snapshots and progress.
#pragma once

#include <string>

#include "model/model.h"

namespace tools {

// Second seeds of ranmar_init(1802, K) that give a stream of their own; the
// clock-seeded vegdune only ever uses 0 ... 999.
constexpr int SEED_MAX = 30081;
constexpr int CLOCK_SEED_MAX = 999;

enum class progress_style { automatic, bar, lines, none };

struct seeded_run_settings {
    std::string dir = ".";
    int seed = 0;
    int every = 0;                 // snapshot interval in iterations; 0: none
    progress_style progress = progress_style::automatic;
    bool snapshot_pictures = true;
};

// Runs the directory's simulation and saves its results as vegdune does;
// returns the exit status (0, 1 refused, 2 interrupted and saved).
int seeded_run(const seeded_run_settings& settings);

} // namespace tools
