#include "app/export/export_cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>


#include "app/tools/cli.h"
#include "formats/common.h"
#include "formats/esri_ascii.h"
#include "formats/geotiff.h"
#include "formats/run_declaration.h"
#include "formats/netcdf_grid.h"
#include "formats/grid_source.h"
#include "formats/run_snapshots.h"
#include "formats/text_grid.h"
#include "io/result_guard.h"
#include "io/run_files.h"
#include "io/run_writers.h"
#include "observe/run_record.h"
#include "run/run_flow.h"
#include "rundir/run_directory.h"

namespace export_tool {

using formats::formats_error;
using formats::layer;
using tools::is_directory;
using tools::is_file;

namespace {

constexpr const char* PROGRAM = "vegdune-export";

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name with its extension (if any) replaced.
std::string with_extension(const std::string& path, const std::string& extension) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has ? path.substr(0, dot) : path) + extension;
}

layer parse_kind(const std::string& text) {
    if (text == "heights" || text == "height") return layer::height;
    if (text == "vegetation") return layer::vegetation;
    if (text == "changes" || text == "net_change") return layer::net_change;
    throw formats_error("--kind " + text + " is not heights, vegetation or changes");
}

struct settings {
    std::vector<std::string> sources;
    std::string to;
    std::string snapshot;
    std::string output;
    std::string size;
    std::string kind;
    std::string parameters;
    bool input = false;
    std::string run_dir; // the run of a DIR:snapshot:K
    double cell_size = 0;
    double slab_thickness = 0;
};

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
    for (const std::string& name : defaults) names.push_back(run_path(output, base_name(name)));
    return names;
}

// A run directory alone or with its part (as vegdune-render takes a panel):
// its input or results as a run directory's grids, a snapshot as its own
// files, its text grids with the run's parameters or its series with --snapshot K.
settings with_run_source(settings s) {
    if (s.sources.size() != 1) return s;
    const std::optional<formats::run_source> source = formats::parse_run_source(s.sources[0]);
    if (!source) return s;
    if (source->part != formats::run_part::latest && s.input) {
        throw formats_error("give the part once: " + s.sources[0] + " or --input");
    }
    if (source->part == formats::run_part::snapshot && !s.snapshot.empty()) {
        throw formats_error("give the snapshot once: " + s.sources[0] + " or --snapshot");
    }
    if (s.input || source->part == formats::run_part::input) {
        s.sources = {source->dir};
        s.input = true;
        return s;
    }
    const tools::run_directory run = tools::open_run_directory(source->dir);
    const formats::run_grids found = formats::resolve_run_source(run, *source);
    s.sources = {source->dir};
    s.input = found.part == formats::run_part::input;
    if (found.part != formats::run_part::snapshot) return s;
    s.run_dir = source->dir;
    if (!found.set.series.empty()) {
        s.sources = {found.set.series};
        s.snapshot = std::to_string(found.set.iteration);
    } else {
        s.sources = {found.set.heights, found.set.vegetation, found.set.changes};
        // The run's parameters give the grids their size and attributes.
        if (s.parameters.empty()) s.parameters = run_path(source->dir, run.names.parameter_file);
    }
    return s;
}

int run(const settings& given, const std::string& history) {
    const settings s = with_run_source(given);
    auto land = tools::new_landscape();
    formats::file_metadata meta;
    meta.cell_size = s.cell_size;
    meta.slab_thickness = s.slab_thickness;
    meta.attributes.push_back({"source", std::string("vegdune-export ") + tools::program_version()});
    meta.attributes.push_back({"program_version", std::string(tools::program_version())});
    meta.attributes.push_back({"history", history});
    formats::check_lengths(meta);

    // Each source grid: its file, the layer it fills.
    struct grid {
        std::string file;
        layer which;
    };
    std::vector<grid> grids;
    std::string nc_default;
    bool snapshot = false;

    const bool one_netcdf = s.sources.size() == 1 && is_file(s.sources[0]) && formats::looks_like_netcdf(s.sources[0]);
    if (!s.snapshot.empty() && !one_netcdf) {
        throw formats_error("--snapshot takes one snapshot series (a netCDF file written by vegdune-run --netcdf)");
    }
    if (one_netcdf) {
        const std::string& file = s.sources[0];
        const std::vector<int> iterations = formats::series_iterations(file);
        if (s.snapshot.empty()) {
            throw formats_error(file + " is a snapshot series of " + std::to_string(iterations.size()) +
                                " snapshots: choose one with --snapshot K (an iteration) or --snapshot last");
        }
        int iteration = 0;
        if (s.snapshot == "last") {
            if (iterations.empty()) throw formats_error(file + ": the series holds no snapshot yet");
            iteration = iterations.back();
        } else if (s.snapshot.find_first_not_of("0123456789") == std::string::npos && s.snapshot.size() <= 9) {
            iteration = std::stoi(s.snapshot);
        } else {
            throw formats_error("--snapshot " + s.snapshot + " is neither an iteration (a whole number) nor last");
        }
        formats::read_series_snapshot(file, iteration, *land);
        formats::declare_series_in_metadata(meta, file, s.cell_size, s.slab_thickness);
        meta.attributes.push_back({"iteration", static_cast<std::int64_t>(iteration)});
        meta.title = "vegdune snapshot of iteration " + std::to_string(iteration);
        snapshot = true;
        const std::string digits = format_message("%06d", iteration);
        for (layer which : formats::ALL_LAYERS) {
            grids.push_back({run_path(directory_of(file), std::string(formats::grid_word(which)) + "_" + digits + ".txt"),
                             which});
        }
        nc_default = with_extension(file, "") + "_" + digits + ".nc";
    } else {
        std::vector<std::string> dirs;
        for (const std::string& source : s.sources) {
            if (is_directory(source)) dirs.push_back(source);
        }
        if (!dirs.empty()) {
            if (s.sources.size() != 1) throw formats_error("give one run directory alone, or grid files");
            const tools::run_directory run = tools::open_run_directory(dirs[0]);
            const std::string& dir = run.dir;
            *land = run.record->land;
            meta.scenario = formats::scenario_of(*run.record);
            formats::declare_run_in_metadata(meta, dir, s.cell_size, s.slab_thickness);
            const tools::grid_set& set = s.input ? run.input : run.output;
            const std::string* files[] = {&set.heights, &set.vegetation, &set.changes};
            for (layer which : formats::ALL_LAYERS) {
                const std::string& file = *files[static_cast<int>(which)];
                if (!is_file(file)) {
                    throw formats_error(s.input ? "the run directory " + dir + " lacks its input grid " + file
                                                : "the run directory " + dir + " holds no results yet (" + file +
                                                      " is missing); --input exports its input grids");
                }
                grids.push_back({file, which});
            }
            // The run that made these files, when its record still vouches for them.
            if (const std::optional<tools::run_record> record = tools::run_record::read(dir)) {
                if (tools::files_unchanged(s.input ? record->inputs() : record->results(), dir)) {
                    meta.attributes.push_back({"seed", static_cast<std::int64_t>(record->seed())});
                    meta.attributes.push_back({"run_id", record->run_id()});
                }
            }
            meta.title = s.input ? "vegdune run input" : "vegdune run results";
            nc_default = run_path(dir, s.input ? "input.nc" : "output.nc");
        } else {
            for (const std::string& source : s.sources) {
                if (!is_file(source)) throw formats_error("cannot read " + source + ": no such file or directory");
                grids.push_back({source, s.kind.empty() ? formats::guess_layer(source) : parse_kind(s.kind)});
            }
            if (!s.run_dir.empty()) formats::declare_run_in_metadata(meta, s.run_dir, s.cell_size, s.slab_thickness);
            if (!s.parameters.empty()) {
                load_parameters(*land, s.parameters);
                check_sizes(*land, s.parameters);
            } else {
                meta.parameters_known = false;
            }
            if (!s.size.empty()) {
                tools::parse_size(s.size, land->size_x, land->size_y);
            } else if (s.parameters.empty()) {
                // The size of each grid from its rows; they must agree.
                for (std::size_t k = 0; k < grids.size(); ++k) {
                    int sx = 0, sy = 0;
                    tools::infer_grid_size(grids[k].file, sx, sy);
                    if (k > 0 && (sx != land->size_x || sy != land->size_y)) {
                        throw formats_error(format_message("%s holds %d x %d cells but %s %d x %d",
                                                           grids[0].file.c_str(), land->size_x, land->size_y,
                                                           grids[k].file.c_str(), sx, sy));
                    }
                    land->size_x = sx;
                    land->size_y = sy;
                }
            }
            meta.title = "vegdune grids";
            if (grids.size() == 1) nc_default = with_extension(grids[0].file, ".nc");
        }
    }

    // Heights in metres stand on cells in metres, or every slope a GIS takes
    // from them is wrong: the slab height is the slab's thickness over the
    // cell's side, so the side follows from the slab height, as the pictures
    // take it. Grids without their parameters do not say it.
    if (meta.slab_thickness > 0 && meta.cell_size == 0) {
        if (meta.parameters_known) {
            meta.cell_size = tools::cell_side_metres(*land, meta.slab_thickness);
        } else {
            std::fprintf(stderr,
                         "%s: note: heights in metres on cells of 1, whose side these grids do not give; give "
                         "--cell-size, or --parameters for the slab height that makes it\n",
                         PROGRAM);
        }
    }

    // Everything is read and checked before the first file is written, and the
    // files take their names only when all of them are complete.
    std::vector<std::unique_ptr<formats::atomic_output>> staged;
    if (s.to == "nc") {
        bool present[3] = {};
        std::vector<layer> layers;
        for (const grid& g : grids) {
            const int k = static_cast<int>(g.which);
            if (present[k]) {
                throw formats_error(std::string("two grids of ") + formats::grid_word(g.which) +
                                    " for one netCDF file: export them one at a time, or with --to asc");
            }
            present[k] = true;
            layers.push_back(g.which);
            if (!snapshot) formats::read_text_grid(g.file, g.which, *land);
        }
        if (nc_default.empty() && s.output.empty()) {
            throw formats_error("several grids go into one netCDF file: name it with -o FILE.nc");
        }
        const std::string target = s.output.empty() ? nc_default : s.output;
        if (is_directory(target)) throw formats_error("-o " + target + " is a directory; name the netCDF file");
        for (const grid& g : grids) {
            if (one_file(g.file, target)) throw formats_error("the output " + target + " would replace its input");
        }
        staged.push_back(std::make_unique<formats::atomic_output>(target));
        formats::write_netcdf_grid(staged.back()->temporary(), *land, layers, meta);
    } else {
        const bool tif = s.to == "tif";
        std::vector<std::string> defaults;
        for (const grid& g : grids) defaults.push_back(with_extension(g.file, tif ? ".tif" : ".asc"));
        const std::vector<std::string> targets = place(defaults, s.output);
        for (std::size_t k = 0; k < grids.size(); ++k) {
            for (const grid& g : grids) {
                if (one_file(g.file, targets[k])) {
                    throw formats_error("the output " + targets[k] + " would replace its input");
                }
            }
            for (std::size_t j = 0; j < k; ++j) {
                if (targets[j] == targets[k]) throw formats_error("two grids would go to " + targets[k]);
            }
        }
        for (std::size_t k = 0; k < grids.size(); ++k) {
            if (!snapshot) formats::read_text_grid(grids[k].file, grids[k].which, *land);
            staged.push_back(std::make_unique<formats::atomic_output>(targets[k]));
            if (tif) {
                formats::write_geotiff_layer(staged.back()->temporary(), *land, grids[k].which, meta);
            } else {
                // The coordinate system goes beside the grid under the grid's own name, staged as it is.
                formats::file_metadata grid_meta = meta;
                if (grid_meta.georef) grid_meta.georef->crs_wkt.clear();
                formats::write_esri_ascii(staged.back()->temporary(), *land, grids[k].which, grid_meta);
                if (meta.georef && !meta.georef->crs_wkt.empty()) {
                    const std::string prj = formats::prj_path(targets[k]);
                    staged.push_back(std::make_unique<formats::atomic_output>(prj));
                    write_text_file(staged.back()->temporary(), formats::prj_text(meta.georef->crs_wkt, prj));
                }
            }
        }
    }
    for (auto& output : staged) output->commit();
    for (auto& output : staged) std::printf("wrote %s\n", output->target().c_str());
    return 0;
}

} // namespace

int export_main(int argc, const char* const* argv) {
    CLI::App app{"Converts vegdune's grids for GIS and array tools: text grids, a run directory (DIR: its latest\n"
                 "state, its results once saved, else its last snapshot, else its input; or DIR:input, DIR:results,\n"
                 "DIR:snapshot:K) or one snapshot of a netCDF series, to ESRI ASCII grids (--to asc, one file\n"
                 "a grid) or to a netCDF file (--to nc, one file with a variable a grid: height, vegetation,\n"
                 "net_change).\n"
                 "Rows go north first, row y = 0 of the text grids the northern edge; the lower-left corner lies\n"
                 "at (0, 0); cells are --cell-size metres, else 1 (coordinates count cells). Heights and net\n"
                 "changes are slabs, or metres with --slab-thickness, and then the cells too are in metres:\n"
                 "the slab thickness over the slab height. Names: the input's with .asc or .nc, beside\n"
                 "it; -o is the file for one output, the directory for several. Nothing is written unless every\n"
                 "output can be.",
                 PROGRAM};
    settings s;
    app.add_option("SOURCE", s.sources,
                   "text grid files, a run directory DIR (its latest state: its results once it has saved them, else "
                   "its last snapshot, else its input; --input: its input grids), DIR:input, DIR:results, "
                   "DIR:snapshot:K or DIR:snapshot:last (a run's snapshot, text grids or series alike), or a netCDF "
                   "snapshot series with --snapshot")
        ->required();
    tools::add_choice(app, "--to", s.to, {"asc", "nc", "tif"}, "asc, nc or tif (GeoTIFF)")->required();
    app.add_option("--snapshot", s.snapshot, "the iteration of the snapshot to take from a series, or last");
    tools::add_real(app, "--cell-size", s.cell_size, tools::above_rule(0, "metres"),
                    "side of a cell in metres (default: the run's declared units, or the series'; with "
                    "--slab-thickness, the slab thickness over the slab height; else 1 cell); beside a declaration "
                    "it must agree with it");
    tools::add_real(app, "--slab-thickness", s.slab_thickness, tools::above_rule(0, "metres"),
                    "thickness of a slab in metres: heights and changes in metres (default: the run's declared "
                    "units; beside them it must agree)");
    app.add_option("-o,--output", s.output, "output file (one output) or directory (several)");
    app.add_option("--size", s.size, "size of text grids N or NXxNY (default: the parameters, else the file's rows)");
    app.add_option("--parameters", s.parameters, "parameter file of text grids: their size and the attributes");
    tools::add_choice(app, "--kind", s.kind, {"heights", "vegetation", "changes"},
                      "what text grids hold: heights, vegetation or changes (default: from the name)");
    app.add_flag("--input", s.input, "for a run directory given alone, its input grids (as DIR:input)");
    std::string history = PROGRAM;
    for (int k = 1; k < argc; ++k) history += std::string(" ") + argv[k];
    return tools::parse_and_run(app, argc, argv, [&] {
        return run(s, history);
    });
}

} // namespace export_tool
