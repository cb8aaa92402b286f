// A run's starting grids from measured terrain, in one call: the heights (the
// terrain above a base, in slabs), the plant cover, the grid fitted to the run,
// and what the terrain declares for the run (its units and place).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/terrain_units.h"
#include "model/model.h"

namespace formats {

struct terrain_import_request {
    std::string heights_from;    // a grid as read_raster takes it; empty: none
    std::string vegetation_from; // likewise
    std::string fill, vegetation_fill; // fill rules (parse_fill); empty: none
    std::string base;            // --base: min, a level or a grid file; empty: the values are the sand
    double slab_thickness = 0;   // metres a slab; 0: the heights are slabs
    double cell_size = 0;        // metres a cell; 0: the file's
    std::optional<float> slab_height;     // --slab-height, when given
    std::optional<double> iteration_days; // --iteration-days, when given
    bool cut = false;
    int wanted_x = 0, wanted_y = 0; // --size; 0: the file's
};

struct imported_terrain {
    std::unique_ptr<landscape> land = std::make_unique<landscape>(); // its size, and the grids imported
    bool heights = false;
    bool vegetation = false;
    std::vector<std::string> notes;    // what was cut, filled, based and declared
    std::vector<std::string> warnings; // an implausibly thick sheet
    terrain_declaration declaration;   // of the heights' grid
};

// Reads, fits and converts the grids; nothing is written. Refuses
// (formats_error, one line) whatever the readers, fit_grid, subtract_base,
// declare_terrain and import_heights / import_vegetation refuse, and a base
// without heights.
imported_terrain import_terrain(const terrain_import_request& request);

} // namespace formats
