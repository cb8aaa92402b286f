/*
 * Lets tools use a run's snapshots without knowing whether they are text grids or records of a
 * netCDF series. run_snapshots merges both kinds into one list ordered by iteration, snapshot_at
 * picks an entry from it, and read_grid_set loads that entry into a landscape. The series member
 * of a grid_set carries the distinction: empty means text grids, otherwise it is the path of the
 * series. The check for twins relies on the list's order.
 */
#include "formats/run_snapshots.h"

#include <algorithm>
#include <memory>

#include "formats/netcdf_grid.h"
#include "formats/text_grid.h"

namespace formats {

std::string series_path(const std::string& run_dir) { return run_paths(run_dir).snapshot_file(SERIES_FILE); }

std::vector<tools::grid_set> run_snapshots(const std::string& run_dir) {
    std::vector<tools::grid_set> sets = tools::find_snapshots(run_dir);
    const std::string series = series_path(run_dir);
    // A run without a series is an ordinary case, not an error.
    if (!tools::is_file(series)) return sets;
    std::vector<int> iterations;
    try {
        iterations = series_iterations(series);
    } catch (const formats_error& failure) {
        // Callers are promised tool_error, so the reader's refusal is passed on under that type
        // with the run directory named.
        throw tools::tool_error("cannot read the snapshots of " + run_dir + ": " + failure.what());
    }
    // The three text paths stay empty; the series path and the iteration are enough to find the
    // record again.
    for (int iteration : iterations) sets.push_back(tools::grid_set{"snapshot", iteration, "", "", "", series});
    // Stable: at one iteration the text snapshot stays before the series'.
    std::stable_sort(sets.begin(), sets.end(),
                     [](const tools::grid_set& a, const tools::grid_set& b) { return a.iteration < b.iteration; });
    return sets;
}

std::string grid_set_place(const tools::grid_set& set) {
    if (set.series.empty()) return set.heights;
    return format_message("%s, iteration %d", set.series.c_str(), set.iteration);
}

void read_grid_set(const tools::grid_set& set, landscape& land, bool changes) {
    if (set.series.empty()) {
        tools::read_heights(land, set.heights);
        tools::read_vegetation(land, set.vegetation);
        if (changes) {
            read_text_grid(set.changes, layer::net_change, land);
        }
        return;
    }
    // The series brings its own parameters; the caller's (a run's, or those
    // given on a command line) stand, and only the cells are taken.
    auto snapshot = std::make_unique<landscape>();
    read_series_snapshot(set.series, set.iteration, *snapshot);
    // Compared before any cell is copied, so a series of another size leaves the landscape as it
    // was and the loops below stay within both grids.
    if (snapshot->size_x != land.size_x || snapshot->size_y != land.size_y) {
        throw tools::tool_error(format_message("%s holds grids of %d x %d cells, but the grid is %d x %d cells: the "
                                               "series is not of this run's size",
                                               set.series.c_str(), snapshot->size_x, snapshot->size_y, land.size_x,
                                               land.size_y));
    }
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            const cell& from = snapshot->cells[x][y];
            cell_ref to = land.cells[x][y];
            to.height = from.height;
            to.vegetation = from.vegetation;
            // Without `changes` the landscape keeps the net changes it had.
            if (changes) to.net_change = from.net_change;
        }
    }
}

const tools::grid_set& snapshot_at(const std::vector<tools::grid_set>& snapshots, const std::string& dir,
                                   const std::string& shown, long long iteration) {
    // back() needs a list that is not empty, and gives the latest snapshot because the list is
    // sorted.
    const tools::grid_set* found = iteration < 0 ? &snapshots.back() : nullptr;
    for (const tools::grid_set& set : snapshots) {
        // Of two sets at this iteration the later one is kept, but the twin check below refuses
        // that case before it is returned.
        if (iteration >= 0 && set.iteration == iteration) found = &set;
    }
    if (found == nullptr) {
        std::string have;
        for (const tools::grid_set& set : snapshots) have += (have.empty() ? "" : ", ") + std::to_string(set.iteration);
        throw tools::tool_error(format_message("%s has no snapshot at iteration %s; it has %s", dir.c_str(),
                                               shown.c_str(), have.c_str()));
    }
    // Passing the found iteration limits the check to the chosen snapshot, so twins elsewhere in
    // the run do not hinder it.
    refuse_twin_snapshots(snapshots, found->iteration);
    return *found;
}

void refuse_twin_snapshots(const std::vector<tools::grid_set>& snapshots, int iteration) {
    // In order of iteration, so that twins stand side by side.
    for (std::size_t k = 1; k < snapshots.size(); ++k) {
        // Starting at k = 1 pairs each set with the one before it, so a list of none or one
        // passes.
        const tools::grid_set& a = snapshots[k - 1];
        const tools::grid_set& b = snapshots[k];
        // With snapshots at 0, 20 and 20, asking for 0 passes, while asking for 20 or -1 refuses
        // the last pair.
        if (a.iteration != b.iteration || (iteration >= 0 && a.iteration != iteration)) continue;
        throw tools::tool_error(format_message("two snapshots stand at iteration %d, %s and %s, left by two runs; "
                                               "remove the one that is not wanted",
                                               a.iteration, grid_set_place(a).c_str(), grid_set_place(b).c_str()));
    }
}

} // namespace formats
