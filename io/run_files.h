// The run files: the run-file list, scenario, parameters and the three grids
// read at the start, and the three result grids written at the end.
#pragma once

#include <string>

#include "model/model.h"

// The names of a run directory's own files, beside the five its list names
// (io/run_paths.h joins them to the directory).
constexpr const char* RUN_LIST_NAME = "scenario_filenames.txt";
constexpr const char* RESULT_PREFIX = "output"; // a result is "output" + its grid's name
constexpr const char* RUN_RECORD_NAME = "run.json";
constexpr const char* SNAPSHOTS_NAME = "snapshots";
constexpr const char* SNAPSHOT_STATS_NAME = "stats.csv"; // in snapshots/
constexpr const char* CHECKPOINTS_NAME = "checkpoints";

struct run_names {
    std::string scenario_file;
    std::string parameter_file;
    std::string height_grid;
    std::string vegetation_grid;
    std::string change_grid;
};

// A name of the run-file list as a path: relative names resolve against the
// run directory `dir` ("." is the working directory and leaves names as they are).
// Refuses nothing; run_paths (io/run_paths.h) asks it for every file of a run directory.
std::string run_path(const std::string& dir, const std::string& name);

// The five names of the run-file list `list_name` in `dir`, as the list gives
// them. Refuses (run_refused) a list that is missing or unreadable ("Can't
// find file: ...") and one naming fewer than five ("File ends too early: ...").
run_names read_run_list(const std::string& dir, const std::string& list_name = RUN_LIST_NAME);

// Loads a complete run named by the run-file list in the run directory `dir`
// (with the directory's run_settings.json, when it has one) and returns the
// names it read. Refuses (run_refused) a missing file, a value
// missing or unreadable, sizes off 1 ... GRID_MAX, angles of repose under which
// avalanches need not settle and a scenario that could never advance.
// With `whole_grids`, as the companion programs and the module load, a grid
// file holding more values than the grid's size needs is refused with the
// counts (refuse_more_values); without, as the batch program always has, the
// tokens after those needed are ignored.
run_names load_run(model_record& record, const std::string& dir, bool whole_grids = false);
// As load_run, from names read already (the names' own checks are load_run's).
void load_run_files(model_record& record, const run_names& names, const std::string& dir, bool whole_grids = false);

struct run_settings;
// What the run directory's settings change in a loaded landscape: its lee
// geometry; units are checked against the slab height (run_refused).
void apply_run_settings(landscape& land, const run_settings& settings, const std::string& parameter_file);

// The loads of single files, without the checks below. Each refuses
// (run_refused) a missing file ("Can't find file: NAME") and a value missing
// or unreadable (refuse_missing, refuse_unreadable).
void load_scenario(model_record& record, const std::string& name);
void load_parameters(landscape& land, const std::string& name);
// The three grids. Refuses (run_refused) a file missing and a value missing
// or unreadable: of their faults, the one reading them side by side, cell
// after cell, would meet first. `whole_from`, when not empty, refuses a
// file with more values than the size needs, saying where the size comes from
// ("from parameters.txt").
void load_grids(landscape& land, const std::string& height_grid, const std::string& vegetation_grid,
                const std::string& change_grid, const std::string& whole_from = "");

// Refusals of values that would make the run meaningless or endless; each
// throws run_refused, "Bad value in file: FILE: ...", naming the value.
void check_sizes(const landscape& land, const std::string& parameter_file);
void check_repose(const landscape& land, const std::string& parameter_file);
void check_scenario(const model_record& record, const std::string& scenario_file);
// NaN where the model needs a number (a deposition chance, an angle, the slab
// height) and an infinite deposition chance, which makes every chance on
// vegetated ground NaN, so that no slab could land there.
void check_values(const landscape& land, const std::string& parameter_file);
// A NaN vegetation value, named by its cell and token.
void check_vegetation(const landscape& land, const std::string& vegetation_grid);

// True when every avalanche walk ends, on every grid of this size, for the
// slope limit `threshold` and `slab_height`. Refuses nothing.
bool walks_always_end(double threshold, double slab_height, int size_x, int size_y);

// Writes the three result grids. Each is written whole to a temporary file
// beside its target and renamed into place only when all three are complete,
// so that a failed save never leaves a result truncated or emptied. A result
// name that is a symbolic link is written through to the file it points to.
// Refuses (run_refused, "Can't write file: NAME: reason; ...", saying which
// results were changed) a name too long, a directory, a special file, and a
// write or rename that fails.
void write_grids(const landscape& land, const std::string& height_out, const std::string& vegetation_out,
                 const std::string& change_out);

// Saves the results under "output" + the grid names that the run-file list in
// `dir` holds now. When the list cannot be read, the results are saved under
// the names read at loading (`loaded`) and run_refused is thrown after saving,
// saying so. A failed write is refused as write_grids refuses it.
void save_run(const model_record& record, const run_names& loaded, const std::string& dir);
