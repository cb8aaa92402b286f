// Where a grid lies on the Earth, as the GIS formats hold it: the corner of
// the grid, the side of its cells and the coordinate system, in and out of
// ESRI `.prj` files, GDAL geotransforms and the `crs` variable of netCDF files
// (CF `grid_mapping`, `crs_wkt`). Coordinate systems are read and written
// through GDAL's spatial references.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "io/run_settings.h"

namespace formats {

// A grid's place: the south-west corner and the coordinate system of the run
// settings, and the side of a cell in the coordinate system's unit (metres:
// vegdune's cells are square and measured in metres).
struct grid_place {
    georeference georef;   // x_origin, y_origin (south-west corner), crs_wkt (empty: none)
    double cell_size = 1;  // side of a cell; coordinates count cells when nothing says otherwise
};

// The place a run's settings declare: the cell side of its units (1 without),
// the corner and coordinate system of its georeference ((0, 0) and none without).
grid_place place_of(const run_settings& settings);

// GDAL's geotransform of a grid of `rows` rows, north up: the north-west
// corner and the pixel size (cell_size, -cell_size).
std::array<double, 6> geotransform_of(const grid_place& place, int rows);

// The place a geotransform gives a grid of `rows` rows (its y origin the
// south edge). Refuses (formats_error, naming `source`) a rotated or sheared
// grid and cells that are not square; a grid stored south first
// (positive pixel height) is told by `south_first`, its rows to be turned round.
grid_place place_from_geotransform(const std::array<double, 6>& transform, int rows, const std::string& source,
                                   bool& south_first);

// Cell centres: x eastward from the west edge, y from the north edge
// southward (row 0 first, the largest y), as the files list them.
std::vector<double> x_centres(const grid_place& place, int columns);
std::vector<double> y_centres(const grid_place& place, int rows);

// The coordinate system in the WKT that vegdune keeps (OGC WKT 1, with its
// authority code when it has one), from any text GDAL reads as one: WKT of
// either kind, ESRI's WKT of a .prj, "EPSG:32633", a PROJ string. Refuses
// (formats_error, "SOURCE: ...") a text that names no coordinate system.
std::string normalised_wkt(const std::string& text, const std::string& source);

// The name of the coordinate system for messages ("WGS 84 / UTM zone 33N"),
// or "none".
std::string crs_name(const std::string& wkt);

// Refuses (formats_error, naming `source`) a coordinate system whose grid
// cells are not lengths in metres: geographic (degrees), or projected in feet.
// vegdune's cells are square in metres; an empty WKT passes.
void check_metric_crs(const std::string& wkt, const std::string& source);

// The ESRI projection file beside a grid: "dem.asc" -> "dem.prj".
std::string prj_path(const std::string& grid_path);
// The coordinate system of the .prj beside a grid (normalised), or empty when
// there is none. Refuses one GDAL cannot read as a coordinate system.
std::string read_prj(const std::string& grid_path);
// Writes the .prj beside a grid in ESRI's WKT, as GIS programs read it,
// through a temporary file renamed into place. Nothing for an empty WKT.
void write_prj(const std::string& grid_path, const std::string& crs_wkt);
// The text of such a .prj: the coordinate system in ESRI's WKT, with a newline.
// Refuses (formats_error naming `prj`) a WKT GDAL cannot read or write so.
std::string prj_text(const std::string& crs_wkt, const std::string& prj);

// netCDF: defines the scalar variable `crs` of a file in define mode, with
// `crs_wkt` and `spatial_ref` (the WKT), `GeoTransform` and, for the
// coordinate systems CF names (transverse Mercator, UTM among them), its
// `grid_mapping_name` and parameters. Returns its id; each grid variable names
// it with link_grid_mapping. Refuses (formats_error) what the library refuses.
int define_netcdf_crs(int ncid, const std::string& path, const grid_place& place, int rows);
void link_grid_mapping(int ncid, int var, const std::string& path);
// The WKT of a netCDF variable's coordinate system: its `grid_mapping`
// variable's `crs_wkt`, else `spatial_ref`; empty when it names none.
std::string read_netcdf_crs(int ncid, int var, const std::string& path);

} // namespace formats
