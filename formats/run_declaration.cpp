/*
 * Fills a file's metadata with the units and place of the run its grids come from. Both entry
 * points first build an optional run_units, one from the run's settings and the other from a
 * series' global attributes, and pass it through take, which sets it against the tool's options.
 * The georeference is then taken from the same source.
 */
#include "formats/run_declaration.h"

#include "formats/netcdf_layout.h"
#include "io/run_files.h"
#include "options/declared_units.h"
#include "options/option_rules.h"
#include "rundir/run_directory.h"

namespace formats {

namespace {

void take(file_metadata& meta, const std::optional<run_units>& declared, const std::string& where,
          double cell_size_option, double slab_thickness_option) {
    const tools::working_units units = tools::units_for_tool(declared, where, cell_size_option, slab_thickness_option);
    // A declaration without a cell side leaves the one already in meta; with no declaration at all
    // the option's value is taken, even 0.
    if (units.cell_size_m > 0 || !declared) meta.cell_size = units.cell_size_m;
    meta.slab_thickness = units.slab_thickness_m;
    if (units.iteration_days) meta.attributes.push_back({"iteration_days", *units.iteration_days});
}

} // namespace

void declare_run_in_metadata(file_metadata& meta, const std::string& run_dir, double cell_size_option,
                             double slab_thickness_option) {
    const run_settings declared = read_run_settings(run_dir);
    take(meta, declared.units, run_paths(run_dir).settings_file(), cell_size_option, slab_thickness_option);
    meta.georef = declared.georef;
}

void declare_series_in_metadata(file_metadata& meta, const std::string& series, double cell_size_option,
                                double slab_thickness_option) {
    nc::handle file = nc::open_for_reading(series);
    const double cell = nc::global_double(file.id(), "cell_size", 0.0);
    const double slab = nc::global_double(file.id(), "slab_thickness", 0.0);
    std::optional<run_units> declared;
    // Cell side and slab thickness count as declared only together; a series with just one of them
    // is treated like one without units.
    if (cell > 0 && slab > 0) {
        declared = run_units{cell, slab, std::nullopt};
        const double days = nc::global_double(file.id(), "iteration_days", 0.0);
        // Zero stands for a missing attribute, so iteration_days is then left unset and take adds
        // no such attribute.
        if (days > 0) declared->iteration_days = days;
    }
    take(meta, declared, series, cell_size_option, slab_thickness_option);
    // The series' own cell side when the options give none, as it always was.
    if (meta.cell_size == 0) meta.cell_size = cell;
    // find_series also refuses a file that is not laid out as a series.
    meta.georef = nc::read_georeference(file.id(), series, nc::find_series(file.id(), series));
    file.close();
}

} // namespace formats
