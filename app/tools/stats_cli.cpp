#include "app/tools/cli.h"
#include "analysis/stats.h"

namespace tools {

namespace {

void load_set(landscape& land, const grid_set& set) {
    read_heights(land, set.heights);
    read_vegetation(land, set.vegetation);
}

} // namespace

int stats_main(int argc, const char* const* argv) {
    CLI::App app{"Figures of every grid set of a run directory as CSV, header first: the input grids, each\n"
                 "snapshot of vegdune-run in order, then the result grids when they exist.\n"
                 "Columns: set, iteration (blank for results), sand_volume (sum of heights, slabs),\n"
                 "mean_height, max_height, height_sd (slabs, over all cells), bare_fraction (height 0 or less),\n"
                 "vegetated_fraction (vegetation 0.3 or more), mean_vegetation, shadow_fraction (cells in the\n"
                 "wind shadow of the wind), crest_spacing (cells along the wind: the strongest wavelength of\n"
                 "the height profiles along the grid axis nearest the wind, from their averaged discrete\n"
                 "Fourier power, times the cosine of the wind's angle to that axis; 0 on level ground).",
                 "vegdune-stats"};
    std::string dir;
    std::string wind_text;
    std::string out;
    bool no_snapshots = false;
    app.add_option("DIR", dir, "run directory")->required();
    app.add_option("-w,--wind", wind_text, "wind DX,DY for the shadow and the crests (default: the run's first windy period)");
    app.add_flag("--no-snapshots", no_snapshots, "only the input and result grids");
    app.add_option("-o,--output", out, "write the CSV to this file instead of standard output");
    return parse_and_run(app, argc, argv, [&] {
        run_directory run = open_run_directory(dir);
        const wind_period wind = wind_text.empty() ? prevailing_wind(*run.record) : parse_wind(wind_text);
        std::vector<grid_set> sets{run.input};
        if (!no_snapshots) {
            for (const grid_set& s : find_snapshots(dir)) sets.push_back(s);
        }
        if (is_file(run.output.heights) && is_file(run.output.vegetation)) sets.push_back(run.output);
        std::string csv = stats_header() + "\n";
        auto land = std::make_unique<landscape>(run.record->land);
        for (const grid_set& set : sets) {
            load_set(*land, set);
            csv += stats_row(set.label, set.iteration, measure(*land, wind)) + "\n";
        }
        if (out.empty()) {
            std::fputs(csv.c_str(), stdout);
        } else {
            std::FILE* file = std::fopen(out.c_str(), "w");
            if (!file) throw tool_error("cannot create " + out);
            std::fputs(csv.c_str(), file);
            if (std::fclose(file) != 0) throw tool_error("cannot write " + out);
        }
        return 0;
    });
}

} // namespace tools
