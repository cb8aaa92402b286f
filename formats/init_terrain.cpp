/*
 * Settles where a new run's terrain and units come from. prepare_terrain first has the options
 * checked and the grids imported, which fixes the size, and then settles the units: those the
 * import declares win, else a cell size and a slab thickness given together make them. Both steps
 * write into the caller's settings, the second reads the first's result, and options that
 * contradict each other end in a tool_error.
 */
#include "formats/init_terrain.h"

#include "io/run_writers.h"
#include "options/declared_units.h"
#include "rundir/run_directory.h"

namespace formats {

namespace {

// The starting grids read from measured terrain, checked and converted before anything is written.
imported_terrain import_grids(init_terrain_request& r, tools::init_settings& s) {
    terrain_import_request& t = r.terrain;
    if (r.iteration_days > 0) t.iteration_days = r.iteration_days;
    if (t.heights_from.empty()) {
        if (!t.fill.empty()) throw tools::tool_error("--fill fills the NODATA cells of --heights-from: give it");
        if (!t.base.empty()) throw tools::tool_error("--base takes the sand of --heights-from above a base: give it");
    }
    if (t.vegetation_from.empty() && !t.vegetation_fill.empty()) {
        throw tools::tool_error("--vegetation-fill fills the NODATA cells of --vegetation-from: give it");
    }
    if (t.heights_from.empty() && t.vegetation_from.empty() && t.cut) {
        throw tools::tool_error("--cut cuts the grids of --heights-from or --vegetation-from: give one");
    }
    if (!t.heights_from.empty() && r.sand_given) throw tools::tool_error("give either --sand or --heights-from, not both");
    if (!t.vegetation_from.empty() && r.vegetation_given) {
        throw tools::tool_error("give either --vegetation or --vegetation-from, not both");
    }
    if (!r.size.empty()) tools::parse_size(r.size, t.wanted_x, t.wanted_y);
    // Without a heights file the thickness goes in as 0; declare_units then reads it from the
    // request itself, as one half of a generated landscape's units.
    t.slab_thickness = t.heights_from.empty() ? 0 : r.slab_thickness;
    t.cell_size = r.cell_size;
    if (r.slab_height_given) t.slab_height = s.slab_height;
    imported_terrain imported = import_terrain(t);
    // Either grid is enough to fix the size. With neither, land is not touched and the settings
    // keep the size they came with.
    if (imported.heights || imported.vegetation) {
        s.size_x = imported.land->size_x;
        s.size_y = imported.land->size_y;
    }
    return imported;
}

// The run's units: those its terrain declares, else --cell-size with --slab-thickness for a generated landscape.
void declare_units(const init_terrain_request& r, imported_terrain& imported, tools::init_settings& s) {
    const bool slab_height_given = r.slab_height_given;
    const terrain_declaration& d = imported.declaration;
    // A declaration with units must carry a slab height too, since it is dereferenced below.
    if (d.units) {
        s.units = d.units;
        s.georef = d.georef;
        s.slab_height = *d.slab_height;
        return;
    }
    if (imported.heights) {
        if (r.iteration_days > 0) {
            throw tools::tool_error("--iteration-days declares the time of an iteration beside the run's units: give "
                             "--slab-thickness (and --cell-size when the grid does not give its cells' side)");
        }
        return;
    }
    // Both or neither: a cell size of 5 without a thickness makes true != false and is refused.
    // The last clause catches an iteration time with no cell size, which the first lets through
    // when both are 0.
    if ((r.cell_size > 0) != (r.slab_thickness > 0) || (r.iteration_days > 0 && r.cell_size <= 0)) {
        throw tools::tool_error("--cell-size and --slab-thickness declare the run's units together (or --slab-thickness "
                         "converts the heights of --heights-from): give both");
    }
    if (r.cell_size <= 0) return;
    run_units units{r.cell_size, r.slab_thickness, std::nullopt};
    if (r.iteration_days > 0) units.iteration_days = r.iteration_days;
    const float height = slab_height_of(units);
    // There is no tolerance: a slab height given beside the units must equal the computed one
    // exactly.
    if (slab_height_given && s.slab_height != height) {
        throw tools::tool_error(format_message("--slab-height %s disagrees with slabs %s m thick on cells %s m wide, which "
                                        "make a slab height of %s; leave --slab-height out and the units set it",
                                        float_text(s.slab_height).c_str(), float_text(static_cast<float>(r.slab_thickness)).c_str(),
                                        float_text(static_cast<float>(r.cell_size)).c_str(), float_text(height).c_str()));
    }
    s.units = units;
    s.slab_height = height;
    imported.notes.push_back(format_message("declared in %s: %s (slab height %s)", RUN_SETTINGS_NAME,
                                            tools::units_text(units).c_str(), float_text(height).c_str()));
}

} // namespace

// The request is taken by value, so import_grids can fill in its terrain part without changing the
// caller's copy.
imported_terrain prepare_terrain(init_terrain_request request, tools::init_settings& s) {
    imported_terrain imported = import_grids(request, s);
    declare_units(request, imported, s);
    return imported;
}

} // namespace formats
