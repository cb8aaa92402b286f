// The simulation of vegdune, seeded explicitly, with snapshots, progress,
// checkpoints, a record of the run, safe stops and bit-exact resuming.
#pragma once

#include <string>
#include <vector>

#include "formats/run_snapshots.h"
#include "model/model.h"
#include "run/run_flow.h"

class stop_signals;

namespace tools {

enum class progress_style { automatic, bar, lines, none };

// The snapshot series in the snapshot directory (vegdune-run --netcdf).
constexpr const char* SERIES_FILE = formats::SERIES_FILE;

struct seeded_run_settings {
    std::string dir = ".";
    int seed = 0;
    bool seed_given = true;        // false: from the checkpoint or the record (with resume)
    int every = 0;                 // snapshot interval in iterations; 0: none
    bool every_given = true;       // false: from the checkpoint or the record (with resume)
    int checkpoint_every = 0;      // checkpoint interval in iterations; 0: only when stopped
    bool resume = false;           // go on from the newest checkpoint, if any
    progress_style progress = progress_style::automatic;
    bool snapshot_pictures = true;
    // The snapshots' grids in one netCDF series, snapshots/SERIES_FILE, instead
    // of text grids. A resumed run keeps the form of its snapshots.
    bool netcdf = false;
    double cell_size = 0;          // metres a cell side, for the series' coordinates; 0: they count cells
    bool allow_slow = false;       // run even a run that cannot finish in practice
    std::vector<std::string> command_line; // for the record
    stop_signals* signals = nullptr;       // the signals that ask the run to stop; may be null
};

// Runs the directory's simulation and saves its results as vegdune does;
// returns the exit status (0, 1 refused, 2 stopped early and saved, 128 +
// signal when a signal stopped it and it saved a checkpoint).
int seeded_run(const seeded_run_settings& settings);

} // namespace tools
