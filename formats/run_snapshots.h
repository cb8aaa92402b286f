// The snapshots of a run directory in either form vegdune-run writes them:
// text grids (heights_NNNNNN.txt ...) or one netCDF series (--netcdf), listed
// and read alike, so that the tools which follow a run need not know which.
#pragma once

#include <string>
#include <vector>

#include "model/model.h"
#include "rundir/run_directory.h"

namespace formats {

// The series of vegdune-run --netcdf in a run's snapshot directory.
constexpr const char* SERIES_FILE = "series.nc";
std::string series_path(const std::string& run_dir);

// The snapshots of a run directory in order of iteration: the text ones of
// tools::find_snapshots and those of the series. Two at one iteration (text
// grids and a series left by two runs) are both listed, the text one first.
// Refuses (tools::tool_error) a series that cannot be read.
std::vector<tools::grid_set> run_snapshots(const std::string& run_dir);

// Where a grid set's landscape lies, for messages: its height grid, or
// "DIR/snapshots/series.nc, iteration 20".
std::string grid_set_place(const tools::grid_set& set);

// Reads a grid set's heights and vegetation, and its net changes when
// `changes`, into the landscape, whose size must be set; the rest of the
// landscape is left as it was. Text grids are read as tools::read_heights
// and read_vegetation read them; a series snapshot must have the
// landscape's size. Refusals are tools::tool_error.
void read_grid_set(const tools::grid_set& set, landscape& land, bool changes = false);

// The snapshot of run_snapshots(dir) at `iteration` (`shown` as the user gave
// it), the last for -1. Refuses (tools::tool_error) one not there, naming
// those there are, and one that stands twice. `snapshots` is not empty.
const tools::grid_set& snapshot_at(const std::vector<tools::grid_set>& snapshots, const std::string& dir,
                                   const std::string& shown, long long iteration);

// Refuses two snapshots at one iteration, which a tool drawing or tabulating
// a run cannot choose between: those at `iteration`, or at any for -1.
void refuse_twin_snapshots(const std::vector<tools::grid_set>& snapshots, int iteration = -1);

} // namespace formats
