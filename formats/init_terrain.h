// vegdune-init's start from measured terrain and its declaration of units:
// the grids of --heights-from and --vegetation-from, the units and place they
// declare, or those of --cell-size with --slab-thickness for a generated
// landscape, checked against the other options before anything is written.
#pragma once

#include <string>

#include "formats/terrain_import.h"
#include "generate/landscape.h"

namespace formats {

struct init_terrain_request {
    terrain_import_request terrain;
    double slab_thickness = 0; // metres a slab: of the imported heights, or with --cell-size the run's units
    double cell_size = 0;      // metres a cell
    double iteration_days = 0; // 0: not given
    std::string size;          // --size as given; empty: none
    bool sand_given = false, vegetation_given = false, slab_height_given = false;
};

// The imported grids (none when no file is given), with the settings' size,
// slab height, units and georeference set from them. Refuses (tool_error, one
// line) options that go only with a file not given, a grid given with the
// option that would make it, units given by halves, and what import_terrain
// refuses.
imported_terrain prepare_terrain(init_terrain_request request, tools::init_settings& s);

} // namespace formats
