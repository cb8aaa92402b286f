// ESRI ASCII grids, the plain raster format every GIS reads: a header of
// ncols, nrows, the lower-left corner, cellsize and NODATA_value, then the
// rows from north to south.
#pragma once

#include <string>

#include "formats/common.h"
#include "formats/raster.h"
#include "model/model.h"

namespace formats {

// What marks a cell without value in the grids written here. No height or net
// change can take it (they are 16-bit), and no vegetation does (0 to 1); a
// vegetation that is not a finite number is written as NODATA.
constexpr int ESRI_NODATA = -99999;

// Writes one layer of the landscape: row y = 0 first (the northern edge), the
// lower-left corner at meta.georef's origin ((0, 0) without) and its coordinate
// system in a .prj beside the grid (none without), cells of meta.cell_size metres (1 when not
// given, so that coordinates count cells). Heights and net changes are slabs,
// or metres when meta.slab_thickness is given. The file appears whole or not at all.
// Refuses (formats_error) lengths check_lengths refuses, a file it cannot
// write ("cannot write PATH: reason") and a coordinate system write_prj refuses.
void write_esri_ascii(const std::string& path, const landscape& land, layer which, const file_metadata& meta);

// Reads a grid; refuses (formats_error) a file that is not a regular file,
// too large or unreadable, a malformed or incomplete header, non-square cells,
// values that are missing, unreadable or too many, each with one line naming
// the file, and a .prj beside it that names no coordinate system. NODATA cells
// are marked missing, not refused. The raster's place is the header's corner
// (xllcenter, yllcenter taken half a cell further out) and the .prj's system.
raster read_esri_ascii(const std::string& path);

} // namespace formats
