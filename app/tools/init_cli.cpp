#include <cmath>
#include <functional>

#include "app/tools/cli.h"
#include "formats/raster.h"
#include "formats/terrain.h"
#include "generate/init_options.h"
#include "generate/landscape.h"

namespace tools {

namespace {

std::string quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t'\"\\$;&|<>()*?") == std::string::npos) return arg;
    std::string text = "'";
    for (char c : arg) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// vegdune-init's options of the landscape, scenario and parameters, each read by its rule as CLI11 hands it over.
void declare_init_options(CLI::App& app, init_given& given) {
    for (const init_option& option : init_options()) {
        const std::string name = long_name(option.names);
        const auto read = [&given, name](const std::string& text) { read_init_option(given, name, text); };
        if (option.value == init_value::texts) {
            app.add_option_function<std::vector<std::string>>(
                   option.names,
                   [read](const std::vector<std::string>& texts) {
                       for (const std::string& text : texts) read(text);
                   },
                   option.help)
                ->take_all();
            continue;
        }
        const char* shown = option.value == init_value::whole ? "N"
                            : option.value == init_value::real ? "X"
                            : option.value == init_value::name ? "NAME"
                                                               : "TEXT";
        app.add_option_function<std::string>(option.names, read, option.help)->type_name(shown);
    }
}

// The starting grids read from measured terrain, checked and converted before anything is written.
struct imported_grids {
    std::unique_ptr<landscape> land = std::make_unique<landscape>();
    bool heights = false;
    bool vegetation = false;
    std::vector<std::string> notes;
};

struct import_request {
    std::string heights_from;
    std::string vegetation_from;
    std::string fill;
    std::string vegetation_fill;
    double slab_thickness = 0;
    bool cut = false;
};

imported_grids import_grids(const import_request& r, const std::string& size, bool sand_given, bool vegetation_given,
                            init_settings& s) {
    imported_grids grids;
    if (r.heights_from.empty()) {
        if (r.slab_thickness > 0) throw tool_error("--slab-thickness converts the heights of --heights-from: give it");
        if (!r.fill.empty()) throw tool_error("--fill fills the NODATA cells of --heights-from: give it");
    }
    if (r.vegetation_from.empty() && !r.vegetation_fill.empty()) {
        throw tool_error("--vegetation-fill fills the NODATA cells of --vegetation-from: give it");
    }
    if (r.heights_from.empty() && r.vegetation_from.empty()) {
        if (r.cut) throw tool_error("--cut cuts the grids of --heights-from or --vegetation-from: give one");
        return grids;
    }
    if (!r.heights_from.empty() && sand_given) throw tool_error("give either --sand or --heights-from, not both");
    if (!r.vegetation_from.empty() && vegetation_given) {
        throw tool_error("give either --vegetation or --vegetation-from, not both");
    }
    int wanted_x = 0, wanted_y = 0;
    if (!size.empty()) parse_size(size, wanted_x, wanted_y);
    std::vector<std::pair<formats::raster, bool>> rasters; // with: holds heights
    if (!r.heights_from.empty()) rasters.emplace_back(formats::read_raster(r.heights_from), true);
    if (!r.vegetation_from.empty()) rasters.emplace_back(formats::read_raster(r.vegetation_from), false);
    landscape& land = *grids.land;
    for (auto& [grid, heights] : rasters) {
        std::string note;
        int sx = 0, sy = 0;
        // The first grid sets the size when --size does not; the second must then agree.
        formats::fit_grid(grid, r.cut, wanted_x, wanted_y, sx, sy, note);
        if (!note.empty()) grids.notes.push_back(note);
        wanted_x = land.size_x = sx;
        wanted_y = land.size_y = sy;
        formats::import_options options;
        if (heights) {
            options.fill = formats::parse_fill(r.fill, "--fill");
            options.slab_thickness = r.slab_thickness;
            formats::import_heights(grid, options, land, note);
            grids.heights = true;
            // The model knows slabs only as a fraction of the cell side; say what the terrain's make.
            const double ratio = grid.cell_size > 0 ? r.slab_thickness / grid.cell_size : 0;
            if (r.slab_thickness > 0 && grid.cell_size > 0 && std::fabs(ratio - s.slab_height) > 1e-6 * ratio) {
                grids.notes.push_back(format_message(
                    "slabs of %g on cells of %g (the grid's unit) make a slab height (slab thickness over cell "
                    "side) of %g; the run's is %g (--slab-height sets it)",
                    r.slab_thickness, grid.cell_size, ratio, static_cast<double>(s.slab_height)));
            }
        } else {
            options.fill = formats::parse_fill(r.vegetation_fill, "--vegetation-fill");
            options.fill_option = "--vegetation-fill";
            formats::import_vegetation(grid, options, land, note);
            grids.vegetation = true;
        }
        if (!note.empty()) grids.notes.push_back(note);
    }
    s.size_x = land.size_x;
    s.size_y = land.size_y;
    return grids;
}

} // namespace

int init_main(int argc, const char* const* argv) {
    CLI::App app{"Writes a complete run directory for vegdune: scenario, parameters and the three grids.\n"
                 "Start from a preset or the defaults (a bare 100 x 100 sheet 8 slabs thick, wind 1,0); every\n"
                 "option given overrides the preset. The landscape's randomness comes from --seed alone, so the\n"
                 "same command makes the same directory.\n\nPresets:\n" +
                     preset_summary(),
                 "vegdune-init"};
    init_given given;
    std::string dir;
    bool force = false;
    app.add_option("DIR", dir, "run directory to write (created when missing)")->required();
    declare_init_options(app, given);
    app.add_flag("-f,--force", force, "replace a run already in DIR");
    import_request import;
    app.add_option("--heights-from", import.heights_from,
                   "starting heights from a measured terrain: an ESRI ASCII grid, or a netCDF variable FILE.nc:VAR; "
                   "its rows north first become rows y = 0 on, its size the run's; slabs unless --slab-thickness");
    app.add_option("--vegetation-from", import.vegetation_from,
                   "starting vegetation (0 to 1) from an ESRI ASCII grid or a netCDF variable FILE.nc:VAR");
    add_real(app, "--slab-thickness", import.slab_thickness, above_rule(0, "metres"),
             "the heights of --heights-from are metres: divided by this thickness of a slab, rounded to the "
             "nearest slab");
    app.add_option("--fill", import.fill,
                   "NODATA cells of --heights-from take this value (the grid's unit), or min, max or mean of the "
                   "others; without it they are refused");
    app.add_option("--vegetation-fill", import.vegetation_fill, "likewise for --vegetation-from");
    app.add_flag("--cut", import.cut,
                 "take the north-west corner of a grid larger than 8192 x 8192 (or than --size) instead of refusing it");


    return parse_and_run(app, argc, argv, [&] {
        init_settings s = settings_of(given);
        const auto counted = [&app](const char* name) { return app.get_option(name)->count() > 0; };
        const imported_grids imported = import_grids(import, given.size, counted("--sand"), counted("--vegetation"), s);
        std::string command;
        // The program by its name, not by where it happened to be built.
        std::string program = argv[0];
        const std::size_t slash = program.rfind('/');
        if (slash != std::string::npos) program.erase(0, slash + 1);
        command = quoted(program.c_str());
        for (int i = 1; i < argc; ++i) command += " " + quoted(argv[i]);
        check_settings(s);
        for (const std::string& warning : settings_warnings(s)) {
            std::fflush(stdout);
            std::fprintf(stderr, "vegdune-init: warning: %s\n", warning.c_str());
        }
        const std::vector<std::string> removed = write_run_directory(dir, s, command, force, [&imported](landscape& land) {
            for (int x = 0; x < land.size_x; ++x) {
                for (int y = 0; y < land.size_y; ++y) {
                    if (imported.heights) land.cells[x][y].height = imported.land->cells[x][y].height;
                    if (imported.vegetation) land.cells[x][y].vegetation = imported.land->cells[x][y].vegetation;
                }
            }
        });
        if (!removed.empty()) {
            std::string list;
            for (const std::string& name : removed) list += (list.empty() ? "" : ", ") + name;
            std::printf("removed from the earlier run in %s: %s\n", dir.c_str(), list.c_str());
        }
        for (const std::string& note : imported.notes) std::printf("note: %s\n", note.c_str());
        std::printf("wrote the run directory %s: %d x %d cells, %d iteration%s; run it with vegdune or vegdune-run\n",
                    dir.c_str(), s.size_x, s.size_y, s.iterations, s.iterations == 1 ? "" : "s");
        return 0;
    });
}

} // namespace tools
