// A grid of values read from a file of another program: rows north first, as
// GIS grids hold them, which is also the order of the text grids (row y = 0 first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/georef.h"

namespace formats {

struct raster {
    std::string source;  // the file (and variable) it was read from, for messages
    int columns = 0;     // x
    int rows = 0;        // y; row 0 is the northernmost
    double cell_size = 0; // side of a cell in the file's unit; 0 when the file does not say
    std::vector<double> values;          // row by row, row 0 first
    std::vector<std::uint8_t> missing;   // 1 where the file holds no value (NODATA, fill)
    // Where the file puts the grid (its corner, cell size and coordinate system);
    // none when it says nothing of it.
    std::optional<grid_place> place;

    double at(int column, int row) const { return values[static_cast<std::size_t>(row) * columns + column]; }
    bool is_missing(int column, int row) const { return missing[static_cast<std::size_t>(row) * columns + column] != 0; }
    long long missing_count() const;
    // "3 cells hold no value (NODATA), the first at column 2, row 0"; empty when none.
    std::string describe_missing() const;
};

// Reads a grid named as on the command lines (refusals: formats_error, formats/common.h): "FILE.nc:VAR" for a variable of a
// netCDF file, a GeoTIFF (told by its first bytes), otherwise an ESRI ASCII grid.
raster read_raster(const std::string& source);

} // namespace formats
