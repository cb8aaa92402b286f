/*
 * Puts together the file names of a run directory from fixed patterns and the list's names;
 * results() builds the bare names first, then joins each to the directory.
 */
#include "io/run_paths.h"

std::string snapshot_name(const std::string& kind, int iteration, const char* extension) {
    // Six digits are a minimum: 120 gives 000120, while 1234567 keeps its seven.
    return format_message("%s_%06d.%s", kind.c_str(), iteration, extension);
}

std::string checkpoint_name(long iteration) { return format_message("checkpoint_%06ld.vdck", iteration); }

run_names fresh_run_names() {
    return run_names{"scenario.txt", "parameters.txt", "heights.txt", "vegetation.txt", "changes.txt"};
}

run_paths run_paths::read(const std::string& dir) { return run_paths(dir, read_run_list(dir)); }

grid_files run_paths::result_names() const {
    return {RESULT_PREFIX + names.height_grid, RESULT_PREFIX + names.vegetation_grid,
            RESULT_PREFIX + names.change_grid};
}

grid_files run_paths::results() const {
    const grid_files bare = result_names();
    return {file(bare.heights), file(bare.vegetation), file(bare.changes)};
}
