// The sand of a measured terrain. vegdune's landscape is sand on a floor at
// height 0, and it has no non-erodible surface: every slab above the floor
// can be blown away, and cells at or below it are bare ground. A DEM gives
// the surface (elevations above a datum), so the sand is the terrain above a
// base that the user names: its lowest cell, a level, or a grid of the rock
// or ground beneath.
#pragma once

#include <optional>
#include <string>

#include "formats/common.h"
#include "formats/raster.h"

namespace formats {

struct base_rule {
    enum kind { none, lowest, level, grid } how = none;
    double level_value = 0;   // for level: in the terrain's unit
    std::string file;         // for grid: a raster as read_raster takes it
};

// "min", a number, or a grid file (anything else that names a file). Refuses
// (formats_error) an empty text, a number that is not finite and a name that is
// neither a number nor a file.
base_rule parse_base(const std::string& text, const std::string& option);

// Takes the base from every cell of the terrain (in its unit): its lowest
// cell with a value, the level, or the base grid's cell (cells without value
// stay without). Refuses (formats_error, one line naming the files) a base grid
// of another size or place than the terrain and base cells without value under
// terrain cells with one. `note` says what was taken and how many cells fall
// below the base (bare ground).
void subtract_base(raster& terrain, const base_rule& rule, std::string& note);

// A warning when the sand of an import would be implausibly thick: its
// thinnest cell more than 50 m (500 slabs when the values are slabs, i.e.
// `slab_thickness` is 0), as a DEM of elevations above sea level gives.
// It gives the figures and the way out (--base); none for a plausible sheet.
// Refuses nothing.
std::optional<std::string> thick_sheet_warning(const raster& sand, double slab_thickness);

} // namespace formats
