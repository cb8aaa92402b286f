/*
 * Settles the cell side, then derives the slab height from it and the slab thickness, and finally
 * works out where the imported part lies. Units come before place: without both a cell side and a
 * slab thickness the declaration stays empty but for a note, and that note is given just for a
 * grid that has a place. Contradictions between the options and the file are thrown as
 * formats_error.
 */
#include "formats/terrain_units.h"

#include <cmath>

#include "io/run_writers.h"

namespace formats {

namespace {

// Ten significant digits keep metre coordinates readable: 0.1 prints as 0.1, and 5000.25 as
// 5000.25.
std::string text_of(double value) { return format_message("%.10g", value); }

// Zero or less means not known, on either side. With 2 from the option and 0 from the file the
// result is 2; with 2 and 2.5 it throws, as the comparison is exact; with neither known the result
// is not positive, which declare_terrain takes as no cell side.
double cell_side(const raster& grid, const terrain_request& request) {
    if (request.cell_size > 0 && grid.cell_size > 0 && request.cell_size != grid.cell_size) {
        throw formats_error(grid.source + ": cells " + text_of(grid.cell_size) + " m wide, but --cell-size is " +
                            text_of(request.cell_size) + "; leave --cell-size out and the file's is taken");
    }
    return request.cell_size > 0 ? request.cell_size : grid.cell_size;
}

// The corner of the north-west part the run takes: the west edge stays, the
// south edge rises by the rows left out.
georeference corner_of_part(const grid_place& place, int rows, int size_y) {
    // With 100 rows of 2 m cells, a part 60 rows high and a southern edge at 5000, the new edge is
    // 5000 + 40 * 2 = 5080. Equal row counts leave it where it was.
    georeference at = place.georef;
    at.y_origin = place.georef.y_origin + (rows - size_y) * place.cell_size;
    return at;
}

// An origin of (0, 0) without a coordinate system counts as no place at all; one non-zero
// coordinate or a system's text is enough to count as placed.
bool placed_anywhere(const grid_place& place) {
    return !place.georef.crs_wkt.empty() || place.georef.x_origin != 0 || place.georef.y_origin != 0;
}

} // namespace

terrain_declaration declare_terrain(const raster& grid, const terrain_request& request) {
    terrain_declaration out;
    // Checked before the units are considered, so an unsuitable coordinate system is refused even
    // when nothing would be declared.
    if (grid.place) check_metric_crs(grid.place->georef.crs_wkt, grid.source);
    const double cell = cell_side(grid, request);
    const bool placed = grid.place && placed_anywhere(*grid.place);
    // Both values are needed, since the slab height is their ratio. The optional fields stay unset
    // on this path, and the note names --cell-size too when that is also lacking.
    if (cell <= 0 || request.slab_thickness <= 0) {
        if (placed) {
            const std::string& wkt = grid.place->georef.crs_wkt;
            out.notes.push_back(format_message(
                "%s lies at (%s, %s)%s; give --slab-thickness%s to declare the run's units and keep its place",
                grid.source.c_str(), text_of(grid.place->georef.x_origin).c_str(),
                text_of(grid.place->georef.y_origin).c_str(), wkt.empty() ? "" : (" in " + crs_name(wkt)).c_str(),
                cell <= 0 ? " and --cell-size" : ""));
        }
        return out;
    }
    run_units units;
    units.cell_size_m = cell;
    units.slab_thickness_m = request.slab_thickness;
    units.iteration_days = request.iteration_days;
    const float height = slab_height_of(units);
    // An exact comparison of floats: a given slab height must equal the derived one to the last
    // bit, or the import is refused.
    if (request.slab_height && *request.slab_height != height) {
        throw formats_error(format_message("--slab-height %s disagrees with slabs %s m thick on cells %s m wide, which "
                                           "make a slab height of %s; leave --slab-height out and the import sets it",
                                           float_text(*request.slab_height).c_str(),
                                           text_of(request.slab_thickness).c_str(), text_of(cell).c_str(),
                                           float_text(height).c_str()));
    }
    out.units = units;
    out.slab_height = height;
    std::string note = format_message("declared in %s: cells %s m wide and slabs %s m thick (slab height %s)",
                                      RUN_SETTINGS_NAME,
                                      text_of(cell).c_str(), text_of(request.slab_thickness).c_str(),
                                      float_text(height).c_str());
    if (placed) {
        grid_place place = *grid.place;
        // The side may have come from --cell-size, and corner_of_part multiplies the rows left out
        // by this field, so it must hold the agreed value first.
        place.cell_size = cell;
        // A size_y of 0 stands for the whole grid, which makes the shift zero.
        out.georef = corner_of_part(place, grid.rows, request.size_y > 0 ? request.size_y : grid.rows);
        const std::string crs = out.georef->crs_wkt.empty() ? " (the file names no coordinate system)"
                                                            : " in " + crs_name(out.georef->crs_wkt);
        note += format_message(", the grid's corner at (%s, %s)%s", text_of(out.georef->x_origin).c_str(),
                               text_of(out.georef->y_origin).c_str(), crs.c_str());
    }
    out.notes.push_back(note);
    return out;
}

} // namespace formats
