// Writers of the run files a run is made from: scenario and parameter files in
// the layout the loader reads, and whole small text files written atomically.
#pragma once

#include <string>

#include "io/run_paths.h"
#include "model/model.h"

// The shortest decimal text that reads back as the same float ("30", not "3e+01").
std::string float_text(float value);

// 12 lines "dx dy iterations", then total_iterations and season_iterations.
std::string scenario_text(const model_record& record);
// The nine parameters, one a line, floats in their shortest exact text.
std::string parameter_text(const landscape& land);
// The run-file list naming the five files.
std::string run_list_text(const std::string& scenario_file, const std::string& parameter_file,
                          const std::string& height_grid, const std::string& vegetation_grid,
                          const std::string& change_grid);

// Writes `text` to a temporary file beside `name`, syncs it, renames it into
// place and syncs the directory; run_refused ("Can't write file: NAME: reason")
// when it cannot, the earlier file then left as it was.
void write_text_file(const std::string& name, const std::string& text);

// The scenario and parameter texts above, written so (refused alike).
void write_scenario_file(const model_record& record, const std::string& name);
void write_parameter_file(const landscape& land, const std::string& name);

// Writes a run's five files under `run`'s names, then its settings and, last,
// the run-file list: a directory is a run only once everything it names is
// there. Each file is written atomically; refuses (run_refused, "Can't write
// file: NAME: reason") a file that cannot be written, what was written before
// it then left in place and the list not yet written.
void write_run_files(const run_paths& run, const model_record& record, const run_settings& settings);
