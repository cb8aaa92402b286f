// Single netCDF grids: one landscape in a file of its own, a variable of any
// netCDF file read as a raster, and one snapshot taken out of a series.
#pragma once

#include <string>
#include <vector>

#include "formats/common.h"
#include "formats/raster.h"
#include "model/model.h"

namespace formats {

// Writes the given layers of the landscape as 2-D variables (y, x) in a netCDF-4
// file, with the coordinates and attributes of a snapshot series (see
// docs/formats.md). Heights and net changes are int16 slabs, or float32 metres
// when meta.slab_thickness is given. The file appears whole or not at all.
// Refuses (formats_error) lengths check_lengths refuses and whatever the
// netCDF library refuses to create or write: "PATH: DOING: reason".
void write_netcdf_grid(const std::string& path, const landscape& land, const std::vector<layer>& layers,
                       const file_metadata& meta);

// Reads variable `name` of a netCDF file: two dimensions (rows, columns), or
// three with a first of length 1. Fill and missing values are marked missing,
// packed values unpacked (scale_factor, add_offset). Rows come north first
// whatever the order of the file's y coordinate. Refuses (formats_error) a
// file that is not netCDF, a missing variable (naming those it holds), another
// shape, a type that is not a number, no cells or more than 2^26, non-square
// or uneven cells, values more than the file can hold (check_declared_bytes)
// and a coordinate system that names no variable of the file.
raster read_netcdf_variable(const std::string& path, const std::string& name);

// True when the file starts as a netCDF file does (classic or netCDF-4);
// false for a file it cannot read. Refuses nothing.
bool looks_like_netcdf(const std::string& path);

// The iterations a snapshot series holds, in order. Refuses (formats_error)
// a file that is not netCDF or not a series (find_series in netcdf_layout.h).
std::vector<int> series_iterations(const std::string& path);

// Reads the snapshot at `iteration` into the landscape: its size, the
// parameters the file records, and every cell. Refuses an iteration the series
// does not hold (naming those it holds) and a file that is not a series.
void read_series_snapshot(const std::string& path, int iteration, landscape& land);
// The cell size in metres the series records (0 when it counts cells).
// Refuses a file that cannot be opened as netCDF.
double series_cell_size(const std::string& path);

} // namespace formats
