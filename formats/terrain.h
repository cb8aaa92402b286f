// A measured terrain (or plant cover) as the starting grid of a run: a raster
// read from an ESRI ASCII grid or a netCDF variable, fitted to the model's grid,
// its NODATA cells filled when the user says how, heights turned into slabs.
#pragma once

#include <string>
#include <vector>

#include "formats/common.h"
#include "formats/raster.h"
#include "model/model.h"

namespace formats {

// How to fill cells without value: a given value, or the lowest, highest or
// mean of the cells that have one. Values are in the raster's own unit.
struct fill_rule {
    enum kind { none, value, lowest, highest, mean } how = none;
    double given = 0;
};
// "none" ... or a number; refuses anything else. `option` names it in messages.
fill_rule parse_fill(const std::string& text, const std::string& option);

struct import_options {
    fill_rule fill;
    std::string fill_option = "--fill";  // named in the refusal of NODATA cells
    double slab_thickness = 0;           // metres a slab; 0: the values are slabs
};

// The size of the run's grid for a raster: its own, which must lie within
// GRID_MAX, or with `cut` its north-west corner of `wanted` cells (0: as much
// of it as fits). Refuses a grid too large to take whole, naming its size.
// `note` tells what was cut, if anything.
void fit_grid(const raster& grid, bool cut, int wanted_x, int wanted_y, int& size_x, int& size_y, std::string& note);

// The heights of the landscape (its size set) from the raster's north-west
// corner: slabs, or metres divided by the slab thickness and rounded to the
// nearest slab. Refuses cells without value unless a fill is given, values
// that are not whole slabs when no thickness is given, and heights beyond the
// 16-bit range. `note` tells what was filled, if anything.
void import_heights(const raster& grid, const import_options& options, landscape& land, std::string& note);
// Likewise the vegetation, which must lie from 0 to 1.
void import_vegetation(const raster& grid, const import_options& options, landscape& land, std::string& note);

} // namespace formats
