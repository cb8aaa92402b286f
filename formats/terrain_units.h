// What a measured terrain declares for the run made from it: the units (its
// cell side, the slab thickness its metres are cut into) and its place (the
// corner of the part taken and the coordinate system), and so the slab height
// the parameter file must hold, slab thickness over cell side.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/common.h"
#include "formats/raster.h"
#include "io/run_settings.h"

namespace formats {

struct terrain_request {
    double slab_thickness = 0;             // --slab-thickness: metres a slab; 0: the values are slabs
    double cell_size = 0;                  // --cell-size: metres a cell; 0: the file's
    std::optional<float> slab_height;      // --slab-height, when given
    std::optional<double> iteration_days;  // --iteration-days, when given
    int size_x = 0, size_y = 0;            // the run's grid: the file's north-west corner of this size
};

struct terrain_declaration {
    std::optional<run_units> units;       // none: the run states no units (values in slabs, or no cell side)
    std::optional<georeference> georef;   // none: the file does not place the grid, or no units to place it by
    std::optional<float> slab_height;     // what the parameter file must hold; none: as the options say
    std::vector<std::string> notes;       // what was declared, and why not, in the user's words
};

// The declaration of a run made from `grid`. Units are declared when the
// cell side is known (the file's, or --cell-size) and the values are metres
// (--slab-thickness); the place then too, when the file gives one: its
// coordinate system, and its corner moved to that of the part taken.
// Refuses (formats_error, one line) --cell-size against another cell side
// of the file, a coordinate system not in metres (formats/georef.h), and
// --slab-height against the one the units make.
terrain_declaration declare_terrain(const raster& grid, const terrain_request& request);

} // namespace formats
