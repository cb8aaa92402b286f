#include "observe/export_grids.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "formats/common.h"
#include "formats/esri_ascii.h"
#include "formats/georef.h"
#include "formats/geotiff.h"
#include "formats/grid_source.h"
#include "formats/netcdf_grid.h"
#include "formats/run_declaration.h"
#include "formats/text_grid.h"
#include "io/result_guard.h"
#include "io/run_files.h"
#include "io/run_writers.h"
#include "observe/run_record.h"
#include "options/option_rules.h"
#include "run/version.h"
#include "rundir/run_directory.h"

namespace tools {

using formats::formats_error;
using formats::layer;

namespace {

constexpr const char* PROGRAM = "vegdune-export";

layer parse_kind(const std::string& text) {
    if (text == "heights" || text == "height") return layer::height;
    if (text == "vegetation") return layer::vegetation;
    if (text == "changes" || text == "net_change") return layer::net_change;
    throw formats_error("--kind " + text + " is not heights, vegetation or changes");
}

// Where the outputs go: -o is the file when there is one, the directory when there are several.
std::vector<std::string> place(const std::vector<std::string>& defaults, const std::string& output) {
    if (output.empty()) return defaults;
    if (defaults.size() == 1 && !is_directory(output)) return {output};
    if (!is_directory(output)) {
        if (::mkdir(output.c_str(), 0777) != 0) {
            throw formats_error("cannot make the output directory " + output + ": " + std::strerror(errno));
        }
    }
    std::vector<std::string> names;
    for (const std::string& name : defaults) names.push_back(run_path(output, formats::base_name(name)));
    return names;
}

// The settings with a run source turned into what it names, and the run
// whose units a snapshot's grids carry (empty for any other source).
struct resolved_settings {
    export_settings s;
    std::string run_dir;
};

// A run directory alone or with its part (as vegdune-render takes a panel):
// its input or results as a run directory's grids, a snapshot as its own
// files, its text grids with the run's parameters or its series with --snapshot K.
resolved_settings with_run_source(const export_settings& given) {
    resolved_settings r{given, {}};
    export_settings& s = r.s;
    if (s.sources.size() != 1) return r;
    const std::optional<formats::run_source> source = formats::parse_run_source(s.sources[0]);
    if (!source) return r;
    if (source->part != formats::run_part::latest && s.input) {
        throw formats_error("give the part once: " + s.sources[0] + " or --input");
    }
    if (source->part == formats::run_part::snapshot && !s.snapshot.empty()) {
        throw formats_error("give the snapshot once: " + s.sources[0] + " or --snapshot");
    }
    if (s.input || source->part == formats::run_part::input) {
        s.sources = {source->dir};
        s.input = true;
        return r;
    }
    const run_directory run = open_run_directory(source->dir);
    const formats::run_grids found = formats::resolve_run_source(run, *source);
    s.sources = {source->dir};
    s.input = found.part == formats::run_part::input;
    if (found.part != formats::run_part::snapshot) return r;
    r.run_dir = source->dir;
    if (!found.set.series.empty()) {
        s.sources = {found.set.series};
        s.snapshot = std::to_string(found.set.iteration);
    } else {
        s.sources = {found.set.heights, found.set.vegetation, found.set.changes};
        // The run's parameters give the grids their size and attributes.
        if (s.parameters.empty()) s.parameters = run_path(source->dir, run.names.parameter_file);
    }
    return r;
}

// Each source grid: its file, the layer it fills.
struct grid {
    std::string file;
    layer which;
};

// What the sources hold, read and checked, before anything is written.
struct export_input {
    std::unique_ptr<landscape> land = new_landscape();
    formats::file_metadata meta;
    std::vector<grid> grids;
    std::string nc_default; // the netCDF file's name when -o gives none; empty: -o must
    bool snapshot = false;  // one snapshot of a series, read whole
};

// The iteration --snapshot names among a series' iterations: K, or the last.
int snapshot_iteration(const std::string& file, const std::string& snapshot, const std::vector<int>& iterations) {
    if (snapshot == "last") {
        if (iterations.empty()) throw formats_error(file + ": the series holds no snapshot yet");
        return iterations.back();
    }
    try {
        return read_whole_as<int>("--snapshot", snapshot, {0, NO_LIMIT, ""});
    } catch (const option_error&) {
        throw formats_error("--snapshot " + snapshot + " is neither an iteration (a whole number) nor last");
    }
}

// One snapshot of a netCDF series, --snapshot K or last.
void from_series(export_input& in, const export_settings& s) {
    const std::string& file = s.sources[0];
    const std::vector<int> iterations = formats::series_iterations(file);
    if (s.snapshot.empty()) {
        throw formats_error(file + " is a snapshot series of " + std::to_string(iterations.size()) +
                            " snapshots: choose one with --snapshot K (an iteration) or --snapshot last");
    }
    const int iteration = snapshot_iteration(file, s.snapshot, iterations);
    formats::read_series_snapshot(file, iteration, *in.land);
    formats::declare_series_in_metadata(in.meta, file, s.cell_size, s.slab_thickness);
    in.meta.attributes.push_back({"iteration", static_cast<std::int64_t>(iteration)});
    in.meta.title = "vegdune snapshot of iteration " + std::to_string(iteration);
    in.snapshot = true;
    const std::string digits = format_message("%06d", iteration);
    for (layer which : formats::ALL_LAYERS) {
        in.grids.push_back(
            {run_path(formats::directory_of(file), std::string(formats::grid_word(which)) + "_" + digits + ".txt"),
             which});
    }
    in.nc_default = formats::with_extension(file, "") + "_" + digits + ".nc";
}

// A run directory's input or results, with the run that made them when its record still vouches for them.
void from_run_directory(export_input& in, const export_settings& s, const std::string& source) {
    const run_directory run = open_run_directory(source);
    const std::string& dir = run.dir;
    *in.land = run.record->land;
    in.meta.scenario = formats::scenario_of(*run.record);
    formats::declare_run_in_metadata(in.meta, dir, s.cell_size, s.slab_thickness);
    const grid_set& set = s.input ? run.input : run.output;
    const std::string* files[] = {&set.heights, &set.vegetation, &set.changes};
    for (layer which : formats::ALL_LAYERS) {
        const std::string& file = *files[static_cast<int>(which)];
        if (!is_file(file)) {
            throw formats_error(s.input ? "the run directory " + dir + " lacks its input grid " + file
                                        : "the run directory " + dir + " holds no results yet (" + file +
                                              " is missing); --input exports its input grids");
        }
        in.grids.push_back({file, which});
    }
    if (const std::optional<run_record> record = run_record::read(dir)) {
        if (files_unchanged(s.input ? record->inputs() : record->results(), dir)) {
            in.meta.attributes.push_back({"seed", static_cast<std::int64_t>(record->seed())});
            in.meta.attributes.push_back({"run_id", record->run_id()});
        }
    }
    in.meta.title = s.input ? "vegdune run input" : "vegdune run results";
    in.nc_default = run_path(dir, s.input ? "input.nc" : "output.nc");
}

// The size of each grid from its rows; they must agree.
void size_from_rows(export_input& in) {
    for (std::size_t k = 0; k < in.grids.size(); ++k) {
        int sx = 0, sy = 0;
        infer_grid_size(in.grids[k].file, sx, sy);
        if (k > 0 && (sx != in.land->size_x || sy != in.land->size_y)) {
            throw formats_error(format_message("%s holds %d x %d cells but %s %d x %d", in.grids[0].file.c_str(),
                                               in.land->size_x, in.land->size_y, in.grids[k].file.c_str(), sx, sy));
        }
        in.land->size_x = sx;
        in.land->size_y = sy;
    }
}

// Text grid files, sized by --size, --parameters or their rows; a run's
// snapshot carries the run's units.
void from_grid_files(export_input& in, const export_settings& s, const std::string& run_dir) {
    for (const std::string& source : s.sources) {
        if (!is_file(source)) throw formats_error("cannot read " + source + ": no such file or directory");
        in.grids.push_back({source, s.kind.empty() ? formats::guess_layer(source) : parse_kind(s.kind)});
    }
    if (!run_dir.empty()) formats::declare_run_in_metadata(in.meta, run_dir, s.cell_size, s.slab_thickness);
    if (!s.parameters.empty()) {
        load_parameters(*in.land, s.parameters);
        check_sizes(*in.land, s.parameters);
    } else {
        in.meta.parameters_known = false;
    }
    if (!s.size.empty()) {
        parse_size(s.size, in.land->size_x, in.land->size_y);
    } else if (s.parameters.empty()) {
        size_from_rows(in);
    }
    in.meta.title = "vegdune grids";
    if (in.grids.size() == 1) in.nc_default = formats::with_extension(in.grids[0].file, ".nc");
}

// Heights in metres stand on cells in metres, or every slope a GIS takes
// from them is wrong: the slab height is the slab's thickness over the
// cell's side, so the side follows from the slab height, as the pictures
// take it. Grids without their parameters do not say it.
void settle_cell_size(export_input& in) {
    if (!(in.meta.slab_thickness > 0 && in.meta.cell_size == 0)) return;
    if (in.meta.parameters_known) {
        in.meta.cell_size = cell_side_metres(*in.land, in.meta.slab_thickness);
    } else {
        std::fprintf(stderr,
                     "%s: note: heights in metres on cells of 1, whose side these grids do not give; give "
                     "--cell-size, or --parameters for the slab height that makes it\n",
                     PROGRAM);
    }
}

// Reads the sources into one landscape and the description of the files.
export_input read_sources(const resolved_settings& r) {
    const export_settings& s = r.s;
    export_input in;
    in.meta.cell_size = s.cell_size;
    in.meta.slab_thickness = s.slab_thickness;
    in.meta.attributes.push_back({"source", std::string(PROGRAM) + " " + program_version()});
    in.meta.attributes.push_back({"program_version", std::string(program_version())});
    in.meta.attributes.push_back({"history", s.history});
    formats::check_lengths(in.meta);

    const bool one_netcdf = s.sources.size() == 1 && is_file(s.sources[0]) && formats::looks_like_netcdf(s.sources[0]);
    if (!s.snapshot.empty() && !one_netcdf) {
        throw formats_error("--snapshot takes one snapshot series (a netCDF file written by vegdune-run --netcdf)");
    }
    if (one_netcdf) {
        from_series(in, s);
    } else {
        std::vector<std::string> dirs;
        for (const std::string& source : s.sources) {
            if (is_directory(source)) dirs.push_back(source);
        }
        if (!dirs.empty()) {
            if (s.sources.size() != 1) throw formats_error("give one run directory alone, or grid files");
            from_run_directory(in, s, dirs[0]);
        } else {
            from_grid_files(in, s, r.run_dir);
        }
    }
    settle_cell_size(in);
    return in;
}

using staged_outputs = std::vector<std::unique_ptr<formats::atomic_output>>;

// One netCDF file of every grid, a variable a layer.
void stage_netcdf(export_input& in, const std::string& output, staged_outputs& staged) {
    bool present[3] = {};
    std::vector<layer> layers;
    for (const grid& g : in.grids) {
        const int k = static_cast<int>(g.which);
        if (present[k]) {
            throw formats_error(std::string("two grids of ") + formats::grid_word(g.which) +
                                " for one netCDF file: export them one at a time, or with --to asc");
        }
        present[k] = true;
        layers.push_back(g.which);
        if (!in.snapshot) formats::read_text_grid(g.file, g.which, *in.land);
    }
    if (in.nc_default.empty() && output.empty()) {
        throw formats_error("several grids go into one netCDF file: name it with -o FILE.nc");
    }
    const std::string target = output.empty() ? in.nc_default : output;
    if (is_directory(target)) throw formats_error("-o " + target + " is a directory; name the netCDF file");
    for (const grid& g : in.grids) {
        if (one_file(g.file, target)) throw formats_error("the output " + target + " would replace its input");
    }
    staged.push_back(std::make_unique<formats::atomic_output>(target));
    formats::write_netcdf_grid(staged.back()->temporary(), *in.land, layers, in.meta);
}

// An ESRI ASCII grid, its coordinate system beside it under the grid's own name, staged as it is.
void stage_esri_ascii(const export_input& in, layer which, const std::string& target, staged_outputs& staged) {
    staged.push_back(std::make_unique<formats::atomic_output>(target));
    formats::file_metadata grid_meta = in.meta;
    if (grid_meta.georef) grid_meta.georef->crs_wkt.clear();
    formats::write_esri_ascii(staged.back()->temporary(), *in.land, which, grid_meta);
    if (in.meta.georef && !in.meta.georef->crs_wkt.empty()) {
        const std::string prj = formats::prj_path(target);
        staged.push_back(std::make_unique<formats::atomic_output>(prj));
        write_text_file(staged.back()->temporary(), formats::prj_text(in.meta.georef->crs_wkt, prj));
    }
}

// A file a source grid (ESRI ASCII or GeoTIFF), none on an input, no two on one name.
void stage_grid_files(export_input& in, const export_settings& s, staged_outputs& staged) {
    const bool tif = s.to == "tif";
    std::vector<std::string> defaults;
    for (const grid& g : in.grids) defaults.push_back(formats::with_extension(g.file, tif ? ".tif" : ".asc"));
    const std::vector<std::string> targets = place(defaults, s.output);
    for (std::size_t k = 0; k < in.grids.size(); ++k) {
        for (const grid& g : in.grids) {
            if (one_file(g.file, targets[k])) {
                throw formats_error("the output " + targets[k] + " would replace its input");
            }
        }
        for (std::size_t j = 0; j < k; ++j) {
            if (targets[j] == targets[k]) throw formats_error("two grids would go to " + targets[k]);
        }
    }
    for (std::size_t k = 0; k < in.grids.size(); ++k) {
        const grid& g = in.grids[k];
        if (!in.snapshot) formats::read_text_grid(g.file, g.which, *in.land);
        if (tif) {
            staged.push_back(std::make_unique<formats::atomic_output>(targets[k]));
            formats::write_geotiff_layer(staged.back()->temporary(), *in.land, g.which, in.meta);
        } else {
            stage_esri_ascii(in, g.which, targets[k], staged);
        }
    }
}

} // namespace

std::vector<std::string> export_grids(const export_settings& settings) {
    const resolved_settings r = with_run_source(settings);
    export_input in = read_sources(r);
    // Everything is read and checked before the first file is written, and the
    // files take their names only when all of them are complete.
    staged_outputs staged;
    if (r.s.to == "nc") {
        stage_netcdf(in, r.s.output, staged);
    } else {
        stage_grid_files(in, r.s, staged);
    }
    for (auto& output : staged) output->commit();
    std::vector<std::string> written;
    for (const auto& output : staged) written.push_back(output->target());
    return written;
}

} // namespace tools
