// The run directory's own declarations beside its five run files: the model
// choices that change results (the lee geometry), the physical units one cell,
// one slab and one iteration stand for, and where the grid lies on the Earth.
//
// They live in `run_settings.json`. A directory without that file, or a file
// that leaves a key out, runs exactly as directories always have: the
// historical lee geometry, no units (lengths in cells, heights in slabs) and no
// georeference. Every program and the module read the one file the same way.
#pragma once

#include <optional>
#include <string>

#include "model/lee_geometry.h"

constexpr const char* RUN_SETTINGS_NAME = "run_settings.json";

// What one cell, one slab and (optionally) one iteration stand for.
struct run_units {
    double cell_size_m = 1.0;       // side of a cell
    double slab_thickness_m = 0.1;  // thickness of one slab
    std::optional<double> iteration_days; // the time one iteration stands for
};

// Where the grid lies, as a GIS holds it: the south-west (lower-left) corner
// of the grid in the coordinate system's own units (row 0 of the grid files is
// the northern edge), and the coordinate system as WKT (empty when unknown).
// The pixel size is the units' cell side.
struct georeference {
    double x_origin = 0.0; // west edge
    double y_origin = 0.0; // south edge
    std::string crs_wkt;
};

struct run_settings {
    std::optional<lee_geometry> lee; // absent: legacy, as a directory that states nothing
    std::optional<run_units> units;
    std::optional<georeference> georef;

    lee_geometry lee_or_default() const { return lee.value_or(lee_geometry::legacy); }
};

// The settings of the run directory `dir` ("." the working directory). A missing
// file gives the defaults. Refuses (run_refused, one line naming the file) a
// file that is not a JSON object, an unknown key, a value of the wrong kind, an
// unknown lee geometry, units that are not finite and positive, and a
// non-finite origin.
run_settings read_run_settings(const std::string& dir);

// The settings as the file holds them: only the keys that are set.
std::string run_settings_text(const run_settings& settings);

// Writes the settings file of `dir` atomically (run_refused when it cannot).
void write_run_settings(const std::string& dir, const run_settings& settings);

// The slab height the parameter file must hold for these units: slab thickness
// over cell side, rounded to the parameter's single precision.
float slab_height_of(const run_units& units);

// Refuses (run_refused) units whose slab thickness over cell side is not the
// parameter file's slab height `slab_height` (read from `parameter_file`).
void check_units_against_slab_height(const run_units& units, float slab_height, const std::string& parameter_file);
