// Fresh run directories: a landscape, a wind scenario and every parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/run_settings.h"
#include "model/model.h"
#include "model/parameters.h"

namespace tools {

struct init_settings {
    int size_x = 100;
    int size_y = 100;
    std::string sand = "sheet"; // sheet, cone or heaps
    int thickness = -1;         // slabs under everything; -1: 8 for a sheet, 0 for a cone or heaps
    int relief = 0;             // a sheet's cells vary by up to this many slabs either way
    int cone_height = 40;       // slabs at the summit
    int cone_radius = 0;        // cells; 0: a quarter of the smaller side
    int heaps = 20;
    int heap_height = 15;
    int heap_radius = 5;
    std::string vegetation = "none"; // none, uniform or patches
    float veg_value = 0.5f;          // vegetation of a covered cell
    double cover = 0.2;              // fraction of cells that patches cover
    int patch_radius = 3;            // cells; 0 makes single plants
    wind_period wind{1, 0, 0};       // the prevailing wind, when no periods are given
    std::vector<wind_period> periods; // up to 12; those missing last 0 iterations
    int iterations = 200;
    int season = 50;
    float p_bare = real_default("p_bare");
    float p_sand = real_default("p_sand");
    int veg_type = whole_default("veg_type");
    float repose_bare = real_default("repose_bare");
    float repose_veg = real_default("repose_veg");
    float shadow_angle = real_default("shadow_angle");
    float slab_height = real_default("slab_height");
    // New directories scan the lee of every wind; legacy keeps the historical
    // scan, under which winds toward the west or north have none.
    lee_geometry lee = lee_geometry::mirrored;
    std::uint64_t seed = 1; // of the landscape's randomness only, not of the run
    // The run's declarations for run_settings.json: its units (their ratio is
    // the slab height) and where its grid lies; none: the file is left alone.
    std::optional<run_units> units;
    std::optional<georeference> georef;
};

// The named classic experiments; false for an unknown name. The names of the
// example folders (barchans, nebkhas) name their presets too.
bool apply_preset(const std::string& name, init_settings& settings);
std::vector<std::string> preset_names();
std::vector<std::string> preset_aliases();
std::string preset_summary();

// Cell visits the heaps may take to pile (about a second): more heaps, or
// wider ones, are refused before any work.
constexpr long long HEAP_WORK_MAX = 200'000'000;

// Refuses (tool_error) settings that vegdune would refuse, that make no sense,
// that would take long to build, or whose heights would not fit a cell's 16
// bits (naming the largest value that fits).
void check_settings(const init_settings& settings);

// Lines worth saying about settings that are accepted: under the legacy lee
// geometry, a wind that never casts a wind shadow.
std::vector<std::string> settings_warnings(const init_settings& settings);

// The highest cell the settings' sand would reach, before any limit.
long long highest_cell(const init_settings& settings);

// The scenario, parameters and grids of the settings.
void build_run(const init_settings& settings, model_record& record);

// Writes the run directory: scenario_filenames.txt, scenario.txt,
// parameters.txt, heights.txt, vegetation.txt, changes.txt, init.txt (the
// settings) and the lee geometry into run_settings.json (other keys a file
// there holds are kept). With `force` it first removes what an earlier run
// left (its results, snapshots/, checkpoints/ and run.json), so that the
// directory holds only the new run, and writes the settings' units and
// georeference into run_settings.json (keeping a lee geometry the file
// declares; a file left with nothing is removed), and returns what it removed
// (names relative to `dir`). `finish`, when given, changes the built landscape
// before it is written (the grids of a measured terrain replace those
// generated). Refuses (tool_error) what check_settings refuses, a directory
// it cannot create, one that holds a run already without `force` ("DIR
// already holds a run (...); give --force to replace it"), one a run works in
// (io/run_lock.h, naming the holder), an earlier run's folder it cannot
// remove, a run_settings.json that does not read, and a file it cannot write.
std::vector<std::string> write_run_directory(const std::string& dir, const init_settings& settings,
                                             const std::string& command_line, bool force,
                                             const std::function<void(landscape&)>& finish = {});

} // namespace tools
