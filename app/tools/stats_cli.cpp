#include "app/tools/cli.h"
#include "analysis/plot.h"
#include "analysis/stats.h"
#include "picture/canvas.h"

namespace tools {

namespace {

void load_set(landscape& land, const grid_set& set) {
    read_heights(land, set.heights);
    read_vegetation(land, set.vegetation);
}

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

} // namespace

int stats_main(int argc, const char* const* argv) {
    CLI::App app{"Figures of every grid set of run directories as CSV, header first: the input grids, each\n"
                 "snapshot of vegdune-run in order, then the result grids when they exist.\n"
                 "Columns: set, iteration (blank for results), sand_volume (sum of heights, slabs),\n"
                 "mean_height, max_height, height_sd (slabs, over all cells), bare_fraction (height 0 or less),\n"
                 "vegetated_fraction (vegetation 0.3 or more), mean_vegetation, shadow_fraction (cells in the\n"
                 "wind shadow of the wind), crest_spacing (cells along the wind: the strongest wavelength of\n"
                 "the height profiles along the grid axis nearest the wind, from their averaged discrete\n"
                 "Fourier power, times the cosine of the wind's angle to that axis; 0 on level ground).\n"
                 "With several DIRs each row begins with a column run (the directory, or its --label).\n"
                 "--plot FILE draws relief, crest spacing, bare, vegetated and shadowed fractions against\n"
                 "iteration, one line per run, as PNG, SVG or PDF by the name's extension.",
                 "vegdune-stats"};
    std::vector<std::string> dirs;
    std::vector<std::string> labels;
    std::string wind_text;
    std::string out;
    std::string plot;
    std::string title;
    bool no_snapshots = false;
    app.add_option("DIR", dirs, "run directories (several: one line each in a plot)")->required();
    app.add_option("-w,--wind", wind_text, "wind DX,DY for the shadow and the crests (default: each run's first windy period)");
    app.add_flag("--no-snapshots", no_snapshots, "only the input and result grids");
    app.add_option("-o,--output", out, "write the CSV to this file instead of standard output");
    app.add_option("--plot", plot, "draw the figures against iteration into this picture (.png, .svg or .pdf)");
    app.add_option("--label", labels, "name of a run in the CSV and the plot's legend, once for each DIR in order");
    app.add_option("--title", title, "a title above the plot");
    return parse_and_run(app, argc, argv, [&] {
        if (labels.size() > dirs.size()) {
            throw tool_error(format_message("%zu --label for %zu run directories: give one for each at most", labels.size(),
                                            dirs.size()));
        }
        if (!plot.empty()) format_of(plot, {picture_format::png, picture_format::svg, picture_format::pdf});
        const bool several = dirs.size() > 1;
        std::string csv = (several ? "run," : "") + stats_header() + "\n";
        std::vector<stats_series> series;
        for (std::size_t i = 0; i < dirs.size(); ++i) {
            const std::string& dir = dirs[i];
            run_directory run = open_run_directory(dir);
            const wind_period wind = wind_text.empty() ? prevailing_wind(*run.record) : parse_wind(wind_text);
            std::vector<grid_set> snapshots;
            if (!no_snapshots) snapshots = find_snapshots(dir);
            std::vector<grid_set> sets{run.input};
            sets.insert(sets.end(), snapshots.begin(), snapshots.end());
            const bool results = is_file(run.output.heights) && is_file(run.output.vegetation);
            if (results) sets.push_back(run.output);
            stats_series line;
            line.label = i < labels.size() ? labels[i] : without_trailing_slash(dir);
            auto land = std::make_unique<landscape>(run.record->land);
            for (const grid_set& set : sets) {
                load_set(*land, set);
                const landscape_stats figures = measure(*land, wind);
                csv += (several ? line.label + "," : std::string()) + stats_row(set.label, set.iteration, figures) + "\n";
                // The plot follows the snapshots when there are any (the first is the input);
                // else the input and the results, placed at the run's length.
                const bool plotted = snapshots.empty() ? true : set.label == "snapshot";
                if (!plotted) continue;
                const long long at = set.iteration >= 0 ? set.iteration : run.record->total_iterations;
                line.iterations.push_back(at);
                line.figures.push_back(figures);
            }
            series.push_back(std::move(line));
        }
        if (!plot.empty()) {
            const plot_size size = write_stats_plot(plot, series, title);
            std::printf("wrote %s: %d x %d pixels\n", plot.c_str(), size.width, size.height);
            if (out.empty()) return 0;
        }
        if (out.empty()) {
            std::fputs(csv.c_str(), stdout);
        } else {
            write_text_file(out, csv);
        }
        return 0;
    });
}

} // namespace tools
