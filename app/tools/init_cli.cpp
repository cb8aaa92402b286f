/*
 * Runs the vegdune-init command: it gathers the options of the landscape and of measured terrain,
 * makes one init_settings of them and has write_run_directory write the run. The landscape options
 * come from the table init_options() and collect in init_given, while the terrain options fill a
 * request of their own. After parsing, the order is settings_of, prepare_terrain, check_settings,
 * then the writing. Imported cells are laid over the landscape by a callback passed to the writing
 * step.
 */
#include <cmath>
#include <functional>

#include "app/tools/cli.h"
#include "formats/init_terrain.h"
#include "generate/init_options.h"
#include "generate/landscape.h"

namespace tools {

namespace {

// Writes one argument for the recorded command: unchanged when it is not empty and holds none of
// the listed characters, otherwise in single quotes. An empty argument becomes '', since it would
// otherwise vanish from the line.
std::string quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t'\"\\$;&|<>()*?") == std::string::npos) return arg;
    std::string text = "'";
    // Nothing can be escaped inside single quotes, so a quote in the argument closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    for (char c : arg) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// vegdune-init's options of the landscape, scenario and parameters, each read by its rule as CLI11 hands it over.
void declare_init_options(CLI::App& app, init_given& given) {
    for (const init_option& option : init_options()) {
        const std::string name = long_name(option.names);
        // The callback runs during parsing, after this function has returned. So name, a local of
        // the loop, is copied, while given is held by reference and must outlive the parse.
        const auto read = [&given, name](const std::string& text) { read_init_option(given, name, text); };
        // An option of several texts passes each one to the same reader in turn; take_all keeps
        // the texts of a repeated option together.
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
        // The placeholder --help shows for the value; a kind not named here falls through to TEXT.
        const char* shown = option.value == init_value::whole ? "N"
                            : option.value == init_value::real ? "X"
                            : option.value == init_value::name ? "NAME"
                                                               : "TEXT";
        app.add_option_function<std::string>(option.names, read, option.help)->type_name(shown);
    }
}

// The options of a start from measured terrain and of the units it declares.
void declare_terrain_options(CLI::App& app, formats::init_terrain_request& import) {
    // The grids and how they are read go into the nested terrain request, the units into import
    // itself.
    formats::terrain_import_request& terrain = import.terrain;
    app.add_option("--heights-from", terrain.heights_from,
                   "starting heights from a measured terrain: an ESRI ASCII grid, a GeoTIFF, or a netCDF variable "
                   "FILE.nc:VAR; its rows north first become rows y = 0 on, its size the run's; slabs unless "
                   "--slab-thickness. With --slab-thickness and the grid's cell side the run declares its units and "
                   "the grid's place (run_settings.json)");
    app.add_option("--vegetation-from", terrain.vegetation_from,
                   "starting vegetation (0 to 1) from an ESRI ASCII grid, a GeoTIFF or a netCDF variable FILE.nc:VAR");
    // Heights are divided by this thickness, so it must stay above 0.
    add_real(app, "--slab-thickness", import.slab_thickness, above_rule(0, "metres"),
             "metres a slab: the heights of --heights-from are metres, divided by it and rounded to the nearest "
             "slab; the slab height becomes this thickness over the cell side");
    add_real(app, "--cell-size", import.cell_size, above_rule(0, "metres"),
             "metres a cell: with --slab-thickness the run's units (declared in run_settings.json); for "
             "--heights-from the cells' side when the grid does not give it");
    add_real(app, "--iteration-days", import.iteration_days, above_rule(0, "days"),
             "the time one iteration stands for, declared beside the units (celerities per year)");
    app.add_option("--base", terrain.base,
                   "the sand is the terrain above this base: min (its lowest cell), a LEVEL, or a grid FILE of the "
                   "ground beneath; the model has no non-erodible surface, so without it every value is sand");
    app.add_option("--fill", terrain.fill,
                   "NODATA cells of --heights-from take this value (the grid's unit), or min, max or mean of the "
                   "others; without it they are refused");
    app.add_option("--vegetation-fill", terrain.vegetation_fill, "likewise for --vegetation-from");
    app.add_flag("--cut", terrain.cut,
                 "take the north-west corner of a grid larger than 8192 x 8192 (or than --size) instead of refusing it");
}

// The command line as the run directory records it (init.txt): the program by
// its name, not by where it happened to be built, each argument quoted for a shell.
std::string recorded_command(int argc, const char* const* argv) {
    // Keeps what follows the last slash: ./build/vegdune-init is recorded as vegdune-init, and a
    // name without a slash stays whole.
    std::string program = argv[0];
    const std::size_t slash = program.rfind('/');
    if (slash != std::string::npos) program.erase(0, slash + 1);
    std::string command = quoted(program.c_str());
    for (int i = 1; i < argc; ++i) command += " " + quoted(argv[i]);
    return command;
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
    formats::init_terrain_request import;
    declare_terrain_options(app, import);
    return parse_and_run(app, argc, argv, [&] {
        // The settings can be built only here, inside the lambda, because given is filled by
        // callbacks that run during parsing.
        init_settings s = settings_of(given);
        // A value alone cannot tell an option that was given from one left at its default; count()
        // can. get_option throws for an undeclared name, so the three names below must stay in
        // step with the table of init_options().
        const auto counted = [&app](const char* name) { return app.get_option(name)->count() > 0; };
        import.size = given.size;
        import.sand_given = counted("--sand");
        import.vegetation_given = counted("--vegetation");
        import.slab_height_given = counted("--slab-height");
        const formats::imported_terrain imported = formats::prepare_terrain(import, s);
        const std::string command = recorded_command(argc, argv);
        // Comes after prepare_terrain, which is handed the settings too, so that the check covers
        // them as they stand when the run is written.
        check_settings(s);
        std::vector<std::string> warnings = imported.warnings;
        for (const std::string& warning : settings_warnings(s)) warnings.push_back(warning);
        for (const std::string& warning : warnings) {
            // Standard output is buffered and standard error is not; flushing first keeps the
            // lines in order when both go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "vegdune-init: warning: %s\n", warning.c_str());
        }
        // The callback replaces heights and vegetation independently, so importing one leaves the
        // other as generated. It walks the size of land while indexing imported.land, which must
        // therefore be at least as large in both directions.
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
            // The separator goes in front of each name but the first, so the list ends without a
            // comma.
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
