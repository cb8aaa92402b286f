// Run directories as the companion tools see them: their grid sets (input,
// snapshots, results), grid files read on their own, and failures as one line.
#pragma once

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "io/run_files.h"
#include "io/run_paths.h"
#include "io/run_writers.h"
#include "model/scenario_rules.h"
#include "model/model.h"

namespace tools {

// A refusal of a tool (the message one line, no program name): the one
// refusal of the house, run_refused, under the name the tools have used.
using tool_error = run_refused;

// Runs a tool body: prints "<program>: <message>" on standard error for a
// refusal (and "not enough memory" when memory runs out) and returns its
// status; report_refusal prints the line. Neither refuses anything.
void report_refusal(const char* program, const std::string& message);
template <class Body>
int guarded(const char* program, Body&& body) {
    try {
        return body();
    } catch (const run_refused& refusal) {
        report_refusal(program, refusal.what());
        return refusal.status;
    } catch (const std::bad_alloc&) {
        report_refusal(program, "not enough memory");
        return EXIT_REFUSED;
    }
}

// Parameters a fresh landscape takes when nothing else says (the classic
// bare-sand values). These, cell_side_metres, new_landscape, is_directory,
// is_file and without_trailing_slash refuse nothing.
void default_parameters(landscape& land);
// The side of a cell in metres for slabs `slab_thickness` metres thick: the slab
// height is the slab's thickness over the cell's side. The slab height is read
// in single precision (0.1 is 0.100000001), so it is taken to six figures, as
// it was written. 0 when either is not positive.
double cell_side_metres(const landscape& land, double slab_thickness);
std::unique_ptr<landscape> new_landscape();

bool is_directory(const std::string& path);
bool is_file(const std::string& path);
// A path as a label or a name to show: without the slashes at its end ("runs/a/" is "runs/a"; "/" stays).
std::string without_trailing_slash(std::string path);

// "DX,DY" as a hop, each a whole number from -100000 to 100000 (read by the
// option rules' read_whole; blanks before a number are let pass). Refuses
// (tool_error) anything else: 'the wind "1;0" is not DX,DY (...)', and the
// calm 0,0.
wind_period parse_wind(const std::string& text);
// "N" or "NXxNY", each 1 ... GRID_MAX, read as parse_wind reads. Refuses
// (tool_error) anything else ('the size "ten" is not N or NXxNY (...)') and a
// side off 1 ... GRID_MAX ("the size 0x5 lies off the grid: ...").
void parse_size(const std::string& text, int& size_x, int& size_y);

// Grid readers: size_y rows of size_x values, row y = 0 first. Sizes must be
// set. Refuse (tool_error, run_refused) a file that cannot be read, a value
// missing or not a number, and values past the size; clearing refuses nothing.
void read_heights(landscape& land, const std::string& file);
void read_vegetation(landscape& land, const std::string& file);
void clear_vegetation(landscape& land);

// The values of each row of a grid file that holds any (blank lines are
// skipped), one row a line as this system writes grids; nothing when the
// file cannot be opened (errno says why). Refuses nothing.
std::optional<std::vector<long>> grid_row_widths(const std::string& file);
// Rows and values per row of a grid written one row per line; refuses
// (tool_error) a file that cannot be read, holds no values or more than
// GRID_MAX in a direction, and one whose rows differ in length.
void infer_grid_size(const std::string& file, int& size_x, int& size_y);
// Refuses (tool_error) a grid file whose content does not have the size it is
// read with: size_y rows of size_x values (`size_from` says where the size
// came from). A file that cannot be opened is left to the reader to name.
void check_grid_shape(const std::string& file, int size_x, int size_y, const std::string& size_from);

// One landscape's worth of grid files: three text grids, or (a snapshot of
// vegdune-run --netcdf) the snapshot `iteration` of the series `series`, and
// then the three grid names are empty. The readers of formats/ read either.
struct grid_set {
    std::string label;   // input, snapshot, output
    int iteration = -1;  // iteration the grids stand at; -1 when not known
    std::string heights;
    std::string vegetation;
    std::string changes;
    std::string series;  // a netCDF snapshot series; empty for text grids
};

// A run directory as the run-file list describes it: its paths (run_paths:
// the directory, the list's names, the results, snapshots/, checkpoints/,
// run.json), the scenario and parameters loaded, and its two grid sets.
struct run_directory : run_paths {
    std::unique_ptr<model_record> record; // scenario, parameters and run_settings.json loaded, cells unset
    run_settings settings;                // run_settings.json as it was read (the defaults when missing)
    grid_set input;
    grid_set output;                      // the result names, whether or not they exist
};
// Refuses (tool_error) a path that is no directory or holds no run-file list,
// and whatever the loader refuses in the list, scenario, parameters and
// run_settings.json (run_refused).
run_directory open_run_directory(const std::string& dir);

// Snapshot files written by vegdune-run (DIR/snapshots/KIND_NNNNNN.EXTENSION).
std::string snapshot_dir(const std::string& run_dir); // run_paths(run_dir).snapshots_dir()
using ::snapshot_name;
// The text snapshots present in a run directory, in order of iteration (those
// of a series are listed by formats/run_snapshots.h, which reads netCDF);
// none when it has no snapshots/ folder or it cannot be read.
std::vector<grid_set> find_snapshots(const run_paths& run);
std::vector<grid_set> find_snapshots(const std::string& run_dir);
// The iteration of a snapshot or checkpoint file name ("heights_000120.txt":
// 120), -1 when the name is not KIND_NNNNNN.EXTENSION with an iteration of at
// most 2147483647.
long numbered_file(const std::string& name, const std::string& kind, const std::string& extension);

// Checkpoints written by vegdune-run: DIR/checkpoints/checkpoint_NNNNNN.vdck.
std::string checkpoint_dir(const std::string& run_dir); // run_paths(run_dir).checkpoints_dir()
using ::checkpoint_name;
struct checkpoint_file {
    long iteration;
    std::string path;
};
// The checkpoints present, newest (highest iteration) first; none when it has
// no checkpoints/ folder or it cannot be read.
std::vector<checkpoint_file> find_checkpoints(const run_paths& run);
std::vector<checkpoint_file> find_checkpoints(const std::string& run_dir);

} // namespace tools
