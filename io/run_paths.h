// A run directory's path and where each of its files lies: the run-file list
// and the five files it names, the three results, the directory's settings and
// record, and the snapshots/ and checkpoints/ folders with their numbered
// files. Everything that names a file of a run directory asks this one type,
// so that a directory's layout is said once. It only joins names: it reads,
// checks and creates nothing, and refuses nothing but where run_paths::read
// reads the list's names.
#pragma once

#include <string>
#include <utility>

#include "io/run_files.h"
#include "io/run_settings.h"

// The three grids of one landscape, as paths or as names.
struct grid_files {
    std::string heights;
    std::string vegetation;
    std::string changes;
};

// A snapshot file's name: KIND_NNNNNN.EXTENSION ("heights_000120.txt"). Like
// the checkpoint's, it refuses nothing.
std::string snapshot_name(const std::string& kind, int iteration, const char* extension);
// A checkpoint file's name: checkpoint_NNNNNN.vdck.
std::string checkpoint_name(long iteration);

// The names the files of a run made by this system take: scenario.txt,
// parameters.txt, heights.txt, vegetation.txt, changes.txt.
run_names fresh_run_names();

struct run_paths {
    std::string dir = ".";  // as given; "." is the working directory
    run_names names;        // as the list gives them; empty until known

    run_paths() = default;
    explicit run_paths(std::string dir, run_names names = {}) : dir(std::move(dir)), names(std::move(names)) {}
    // The directory with the names its list gives now; refuses (run_refused)
    // as read_run_list does: a list missing, unreadable or naming fewer than five.
    static run_paths read(const std::string& dir);

    // A name as a path of the directory (run_path: an absolute name stays as it is).
    std::string file(const std::string& name) const { return run_path(dir, name); }

    std::string list_file() const { return file(RUN_LIST_NAME); }
    // The five files of the list; empty names while the names are not known.
    std::string scenario() const { return file(names.scenario_file); }
    std::string parameters() const { return file(names.parameter_file); }
    std::string heights() const { return file(names.height_grid); }
    std::string vegetation() const { return file(names.vegetation_grid); }
    std::string changes() const { return file(names.change_grid); }
    // The results: "output" + each grid's name, as names and as paths.
    grid_files result_names() const;
    grid_files results() const;

    std::string settings_file() const { return file(RUN_SETTINGS_NAME); }
    std::string run_record() const { return file(RUN_RECORD_NAME); }

    std::string snapshots_dir() const { return file(SNAPSHOTS_NAME); }
    std::string snapshot_file(const std::string& name) const { return run_path(snapshots_dir(), name); }
    std::string snapshot(const std::string& kind, int iteration, const char* extension) const {
        return snapshot_file(snapshot_name(kind, iteration, extension));
    }
    std::string snapshot_stats() const { return snapshot_file(SNAPSHOT_STATS_NAME); }

    std::string checkpoints_dir() const { return file(CHECKPOINTS_NAME); }
    std::string checkpoint_file(const std::string& name) const { return run_path(checkpoints_dir(), name); }
    std::string checkpoint(long iteration) const { return checkpoint_file(checkpoint_name(iteration)); }
};

