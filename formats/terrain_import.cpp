/*
 * Reads the rasters a request names and converts them one after the other into one landscape,
 * while notes and warnings gather in the same result. Heights go first, because the size they
 * settle on becomes the size wanted of the plant cover. For heights the base comes off before the
 * grid is fitted, and the units are declared once the fitted size is known.
 */
#include "formats/terrain_import.h"

#include "formats/terrain.h"
#include "formats/terrain_base.h"

namespace formats {

namespace {

void take_heights(raster grid, const terrain_import_request& r, imported_terrain& out) {
    std::string note;
    if (!r.base.empty()) {
        // Done on the grid as read, before fit_grid, so the thickness check below judges what lies
        // above the base and not the raw elevations.
        subtract_base(grid, parse_base(r.base, "--base"), note);
        out.notes.push_back(note);
    }
    if (const auto warning = thick_sheet_warning(grid, r.slab_thickness)) out.warnings.push_back(*warning);
    landscape& land = *out.land;
    int sx = 0, sy = 0;
    fit_grid(grid, r.cut, r.wanted_x, r.wanted_y, sx, sy, note);
    if (!note.empty()) out.notes.push_back(note);
    land.size_x = sx;
    land.size_y = sy;
    terrain_request declared;
    declared.slab_thickness = r.slab_thickness;
    declared.cell_size = r.cell_size;
    declared.slab_height = r.slab_height;
    declared.iteration_days = r.iteration_days;
    declared.size_x = sx;
    declared.size_y = sy;
    // Needs the fitted size_y, because cutting rows moves the south-west corner that is declared.
    out.declaration = declare_terrain(grid, declared);
    import_options options;
    options.fill = parse_fill(r.fill, "--fill");
    options.slab_thickness = r.slab_thickness;
    import_heights(grid, options, land, note);
    if (!note.empty()) out.notes.push_back(note);
    for (const std::string& line : out.declaration.notes) out.notes.push_back(line);
    // take_vegetation reads this flag to decide whether land's size or the requested one is
    // wanted.
    out.heights = true;
}

void take_vegetation(const raster& grid, const terrain_import_request& r, imported_terrain& out) {
    landscape& land = *out.land;
    std::string note;
    int sx = 0, sy = 0;
    // The heights set the size when --size does not; the plant cover must then agree.
    const int wanted_x = out.heights ? land.size_x : r.wanted_x;
    const int wanted_y = out.heights ? land.size_y : r.wanted_y;
    fit_grid(grid, r.cut, wanted_x, wanted_y, sx, sy, note);
    if (!note.empty()) out.notes.push_back(note);
    land.size_x = sx;
    land.size_y = sy;
    import_options options;
    options.fill = parse_fill(r.vegetation_fill, "--vegetation-fill");
    options.fill_option = "--vegetation-fill";
    import_vegetation(grid, options, land, note);
    if (!note.empty()) out.notes.push_back(note);
    out.vegetation = true;
}

} // namespace

imported_terrain import_terrain(const terrain_import_request& r) {
    // Refused even when a vegetation grid is given, since the base is applied to heights alone.
    if (r.heights_from.empty() && !r.base.empty()) {
        throw formats_error("--base takes the sand of --heights-from above a base: give it");
    }
    imported_terrain out;
    // Both grids are read before either is converted, so that a bad second file is told before any work.
    std::optional<raster> heights, vegetation;
    if (!r.heights_from.empty()) heights = read_raster(r.heights_from);
    if (!r.vegetation_from.empty()) vegetation = read_raster(r.vegetation_from);
    // Moved because take_heights owns its grid and subtracts the base in place; take_vegetation
    // reads its grid through a const reference.
    if (heights) take_heights(std::move(*heights), r, out);
    if (vegetation) take_vegetation(*vegetation, r, out);
    return out;
}

} // namespace formats
