// GeoTIFF grids through GDAL: one band of a landscape out, with its place and
// coordinate system in the GeoTIFF tags, and any single-band GeoTIFF in, as a
// raster with the place it gives.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/common.h"
#include "formats/georef.h"
#include "formats/raster.h"
#include "model/model.h"

namespace formats {

// One band to write, rows north first (row y = 0 first), as the text grids.
struct geotiff_band {
    int columns = 0;
    int rows = 0;
    // Either whole values (heights and net changes in slabs) ...
    std::vector<std::int16_t> whole;
    // ... or real ones (metres, vegetation); NaN is no value (the band's NODATA).
    std::vector<float> real;
    std::string description; // the band's description: "height of the sand surface (slabs)"
    std::string unit;        // the band's unit: "m", or empty
    std::vector<std::pair<std::string, std::string>> metadata; // tags: parameters, seed, run id ...
};

// Writes a GeoTIFF (deflated, tiled when large) with the geotransform and the
// coordinate system of `place` (none when its WKT is empty), through a
// temporary file beside it renamed into place. Refuses (formats_error) a band
// whose values are not columns x rows and what GDAL cannot write.
void write_geotiff(const std::string& path, const geotiff_band& band, const grid_place& place);

// One layer of a landscape as a GeoTIFF, as write_esri_ascii writes it: heights
// and net changes as 16-bit slabs, or 32-bit metres with meta.slab_thickness;
// vegetation as 32-bit floats. The grid lies at meta.georef's corner with its
// coordinate system ((0, 0) and none without), cells of meta.cell_size (1 when
// not given); the parameters and the caller's attributes become metadata tags.
// Refuses as write_geotiff does, and lengths as check_lengths.
void write_geotiff_layer(const std::string& path, const landscape& land, layer which, const file_metadata& meta);

// True when the file starts as a TIFF does (either byte order, classic or big).
bool looks_like_tiff(const std::string& path);

// Reads the first band of a GeoTIFF: rows north first (a grid stored south
// first is turned round), NODATA cells marked missing, its place (corner, cell
// size, coordinate system in `place`; cell size 0 and no place when the file
// gives no geotransform). Refuses (formats_error, one line naming the file) a file GDAL
// cannot open, more than one band, a band of complex numbers, a grid larger
// than this reader takes, rotated or non-square cells.
raster read_geotiff(const std::string& path);

} // namespace formats
