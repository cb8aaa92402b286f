#include <functional>

#include "app/tools/cli.h"
#include "generate/landscape.h"

namespace tools {

namespace {

wind_period parse_period(const std::string& text) {
    const auto last = text.rfind(',');
    const std::string refusal = "the period \"" + text + "\" is not DX,DY,ITERATIONS (e.g. 1,0,50; 0,0,10 is a calm)";
    if (last == std::string::npos) throw tool_error(refusal);
    wind_period p{0, 0, 0};
    const std::string hop = text.substr(0, last);
    if (hop != "0,0") {
        try {
            p = parse_wind(hop);
        } catch (const tool_error&) {
            throw tool_error(refusal);
        }
    }
    try {
        std::size_t used = 0;
        const std::string n = text.substr(last + 1);
        p.iterations = std::stoi(n, &used);
        if (used != n.size()) throw tool_error(refusal);
    } catch (const std::logic_error&) {
        throw tool_error(refusal);
    }
    return p;
}

std::string quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t'\"\\$;&|<>()*?") == std::string::npos) return arg;
    std::string text = "'";
    for (char c : arg) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The options of the landscape, scenario and parameters, as given.
struct init_options {
    init_settings given;
    std::string preset;
    std::string size;
    std::string wind;
    std::vector<std::string> periods;
    // Each option that the user gives is copied over the preset.
    std::vector<std::pair<CLI::Option*, std::function<void(init_settings&)>>> copies;
};

void declare_init_options(CLI::App& app, init_options& o) {
    init_settings& given = o.given;
    std::string& preset = o.preset;
    std::string& size = o.size;
    std::string& wind = o.wind;
    std::vector<std::string>& periods = o.periods;
    const auto keep = [&o](CLI::Option* option, auto member) {
        o.copies.emplace_back(option, [&o, member](init_settings& s) { s.*member = o.given.*member; });
        return option;
    };

    const whole_rule slabs{0, 32767, "slabs"};
    const real_rule probability = range_rule(0, 1, "", "probability");
    const real_rule angle = between_rule(0, 90, "degrees");
    add_choice(app, "-p,--preset", preset, preset_names(),
               "transverse, barchan, parabolic or nebkha (the example folders' names barchans and nebkhas too)",
               preset_aliases());
    app.add_option("--size", size, "grid size, N or NXxNY cells, 1 to 701 (default 100)");
    keep(add_choice(app, "--sand", given.sand, {"sheet", "cone", "heaps"}, "initial sand: sheet, cone or heaps (default sheet)"),
         &init_settings::sand);
    keep(add_whole(app, "--thickness", given.thickness, slabs, "slabs of sand under everything (default 8 for a sheet, 0 otherwise)"),
         &init_settings::thickness);
    keep(add_whole(app, "--relief", given.relief, slabs, "random relief of a sheet: each cell up to this many slabs higher or lower"),
         &init_settings::relief);
    keep(add_whole(app, "--cone-height", given.cone_height, slabs, "slabs at the summit of the cone (default 40)"),
         &init_settings::cone_height);
    keep(add_whole(app, "--cone-radius", given.cone_radius, whole_rule{0, NO_LIMIT, "cells"},
                   "cells from summit to foot (default a quarter of the smaller side)"),
         &init_settings::cone_radius);
    keep(add_whole(app, "--heaps", given.heaps, whole_rule{0, NO_LIMIT, "heaps"}, "number of random heaps (default 20)"),
         &init_settings::heaps);
    keep(add_whole(app, "--heap-height", given.heap_height, slabs, "slabs at the top of a heap (default 15)"),
         &init_settings::heap_height);
    keep(add_whole(app, "--heap-radius", given.heap_radius, whole_rule{0, NO_LIMIT, "cells"},
                   "cells from top to foot of a heap (default 5)"),
         &init_settings::heap_radius);
    keep(add_choice(app, "--vegetation", given.vegetation, {"none", "uniform", "patches"},
                    "initial plants: none, uniform or patches (default none)"),
         &init_settings::vegetation);
    keep(add_real(app, "--veg-value", given.veg_value, range_rule(0, 1),
                  "vegetation of a covered cell, 0 to 1 (default 0.5)"),
         &init_settings::veg_value);
    keep(add_real(app, "--cover", given.cover, range_rule(0, 1, "", "fraction"),
                  "fraction of the cells that patches cover, 0 to 1 (default 0.2)"),
         &init_settings::cover);
    keep(add_whole(app, "--patch-radius", given.patch_radius, whole_rule{0, NO_LIMIT, "cells"},
                   "cells; 0 gives single plants (default 3)"),
         &init_settings::patch_radius);
    app.add_option("--wind", wind, "one prevailing wind DX,DY, cells a hop (default 1,0)");
    app.add_option("--period", periods,
                   "a wind period DX,DY,ITERATIONS (0,0 is a calm); give it up to 12 times for a scenario, "
                   "missing periods last 0 iterations")
        ->take_all();
    keep(add_whole(app, "--iterations", given.iterations, whole_rule{0, 2147483647, "iterations"},
                   "length of the run (default 200)"),
         &init_settings::iterations);
    keep(add_whole(app, "--season", given.season, whole_rule{1, 2147483647, "iterations"},
                   "iterations between vegetation updates (default 50)"),
         &init_settings::season);
    keep(add_real(app, "--p-bare", given.p_bare, probability, "deposition probability on bare ground (default 0.4)"),
         &init_settings::p_bare);
    keep(add_real(app, "--p-sand", given.p_sand, probability, "deposition probability on sand (default 0.6)"),
         &init_settings::p_sand);
    keep(add_whole(app, "--veg-type", given.veg_type, whole_rule{0, 4, ""},
                   "vegetation response 1 to 4, 0 for none (default 0)"),
         &init_settings::veg_type);
    keep(add_real(app, "--repose-bare", given.repose_bare, angle, "angle of repose, degrees, sparse plants (default 30)"),
         &init_settings::repose_bare);
    keep(add_real(app, "--repose-veg", given.repose_veg, angle, "angle of repose, degrees, vegetation 0.3 or more (default 35)"),
         &init_settings::repose_veg);
    keep(add_real(app, "--shadow-angle", given.shadow_angle, angle, "wind shadow angle, degrees (default 15)"),
         &init_settings::shadow_angle);
    keep(add_real(app, "--slab-height", given.slab_height, above_rule(0),
                  "slab thickness over cell side (default 0.1)"),
         &init_settings::slab_height);
    keep(add_whole(app, "--seed", given.seed, whole_rule{0, NO_LIMIT, ""},
                   "seed of the landscape's own randomness (default 1); the run's seed is vegdune-run's"),
         &init_settings::seed);
}

// The settings the options give: the preset, then every option given over it.
init_settings settings_of(const init_options& o) {
    init_settings s;
    if (!o.preset.empty()) apply_preset(o.preset, s);
    for (auto& [option, copy] : o.copies) {
        if (option->count() > 0) copy(s);
    }
    if (!o.size.empty()) parse_size(o.size, s.size_x, s.size_y);
    if (!o.wind.empty()) s.wind = parse_wind(o.wind);
    if (!o.wind.empty() && !o.periods.empty()) throw tool_error("give either --wind or --period, not both");
    for (const std::string& p : o.periods) s.periods.push_back(parse_period(p));
    return s;
}

} // namespace

init_settings read_init_options(const std::vector<std::string>& options) {
    CLI::App app{"", "vegdune-init"};
    init_options o;
    declare_init_options(app, o);
    std::vector<const char*> argv{"vegdune-init"};
    for (const std::string& option : options) argv.push_back(option.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const option_error& error) {
        throw tool_error(error.what());
    } catch (const CLI::ParseError& error) {
        throw tool_error(error.what());
    }
    init_settings s = settings_of(o);
    check_settings(s);
    return s;
}

int init_main(int argc, const char* const* argv) {
    CLI::App app{"Writes a complete run directory for vegdune: scenario, parameters and the three grids.\n"
                 "Start from a preset or the defaults (a bare 100 x 100 sheet 8 slabs thick, wind 1,0); every\n"
                 "option given overrides the preset. The landscape's randomness comes from --seed alone, so the\n"
                 "same command makes the same directory.\n\nPresets:\n" +
                     preset_summary(),
                 "vegdune-init"};
    init_options o;
    std::string dir;
    bool force = false;
    app.add_option("DIR", dir, "run directory to write (created when missing)")->required();
    declare_init_options(app, o);
    app.add_flag("-f,--force", force, "replace a run already in DIR");

    return parse_and_run(app, argc, argv, [&] {
        const init_settings s = settings_of(o);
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
        const std::vector<std::string> removed = write_run_directory(dir, s, command, force);
        if (!removed.empty()) {
            std::string list;
            for (const std::string& name : removed) list += (list.empty() ? "" : ", ") + name;
            std::printf("removed from the earlier run in %s: %s\n", dir.c_str(), list.c_str());
        }
        std::printf("wrote the run directory %s: %d x %d cells, %d iterations; run it with vegdune or vegdune-run\n",
                    dir.c_str(), s.size_x, s.size_y, s.iterations);
        return 0;
    });
}

} // namespace tools
