#include <algorithm>
#include <fstream>
#include <map>
#include <optional>

#include "analysis/stats_in_metres.h"
#include "app/tools/cli.h"
#include "rundir/output_guard.h"
#include "picture/plot.h"
#include "analysis/stats.h"
#include "ensemble/ensemble_stats.h"
#include "ensemble/manifest.h"
#include "ensemble/plan.h"
#include "ensemble/study.h"
#include "formats/run_snapshots.h"
#include "observe/run_record.h"
#include "picture/canvas.h"

namespace tools {

namespace {

void load_set(landscape& land, const grid_set& set) { formats::read_grid_set(set, land); }

field_figures dune_field_of(const landscape& land, wind_period wind) {
    const dune_grid grid = grid_of(land);
    const crest_map crests = find_crests(grid, wind);
    return measure_field(grid, wind, find_dunes(grid, wind, crests), crests);
}

// The run id of each snapshot iteration, as its line in snapshots/stats.csv gives it.
std::map<int, std::string> snapshot_runs(const std::string& dir) {
    std::map<int, std::string> runs;
    std::ifstream in(run_path(snapshot_dir(dir), "stats.csv"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1) {
            fields.push_back(line.substr(from, comma - from));
        }
        fields.push_back(line.substr(from));
        if (fields.size() < 13 || fields[0] != "snapshot" || fields[1].empty() ||
            fields[1].find_first_not_of("0123456789") != std::string::npos || fields[1].size() > 9) {
            continue;
        }
        runs[std::stoi(fields[1])] = fields[11];
    }
    return runs;
}

// Whether the files still hold the bytes the record has for them.

void note(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "vegdune-stats: %s\n", text.c_str());
}

// The grid sets of one run directory, each with the run it belongs to: only
// the recorded run's snapshots, and rows of files that no longer match the
// record carry no run id (standard error says so).
std::vector<std::pair<grid_set, run_label>> sets_of_run(const std::string& dir, const run_directory& run,
                                                         bool no_snapshots) {
    const std::optional<run_record> record = run_record::read(dir);
    run_label label;
    if (record) label = run_label{record->run_id(), record->seed()};
    std::vector<std::pair<grid_set, run_label>> sets;
    if (!record || files_unchanged(record->inputs(), dir)) {
        sets.push_back({run.input, label});
    } else {
        note("the input files differ from those run " + label.id + " was made from; their row carries no run id");
        sets.push_back({run.input, run_label{}});
    }
    if (!no_snapshots) {
        const std::map<int, std::string> runs = snapshot_runs(dir);
        const std::vector<grid_set> snapshots = formats::run_snapshots(dir);
        int others = 0;
        std::string other_id;
        std::vector<int> twins;
        for (std::size_t k = 0; k < snapshots.size(); ++k) {
            const grid_set& s = snapshots[k];
            // Text grids and a series at one iteration are of two runs, and
            // stats.csv has one line for it: neither can be told to be the
            // recorded run's.
            const bool before = k > 0 && snapshots[k - 1].iteration == s.iteration;
            const bool after = k + 1 < snapshots.size() && snapshots[k + 1].iteration == s.iteration;
            if (before || after) {
                if (!before) twins.push_back(s.iteration);
                continue;
            }
            const auto found = runs.find(s.iteration);
            const std::string id = found != runs.end() ? found->second : std::string();
            if (!record) {
                sets.push_back({s, run_label{id, -1}});
            } else if (id == label.id) {
                sets.push_back({s, label});
            } else {
                ++others;
                if (other_id.empty()) other_id = id;
            }
        }
        if (others > 0) {
            note(format_message("%d snapshot%s in %s %s not of run %s (the one in %s) but of %s; left out", others,
                                others == 1 ? "" : "s", snapshot_dir(dir).c_str(), others == 1 ? "is" : "are",
                                label.id.c_str(), record_path(dir).c_str(),
                                other_id.empty() ? "an unrecorded run" : ("run " + other_id).c_str()));
        }
        if (!twins.empty()) {
            std::string at;
            for (std::size_t k = 0; k < twins.size() && k < 8; ++k) at += (k ? ", " : "") + std::to_string(twins[k]);
            if (twins.size() > 8) at += ", ...";
            note(format_message("%s holds snapshots of iteration%s %s twice, as text grids and in %s, left by two runs "
                                "that %s cannot tell apart; both left out",
                                snapshot_dir(dir).c_str(), twins.size() == 1 ? "" : "s", at.c_str(), formats::SERIES_FILE,
                                run_path(snapshot_dir(dir), "stats.csv").c_str()));
        }
    }
    if (is_file(run.output.heights) && is_file(run.output.vegetation)) {
        if (!record || files_unchanged(record->results(), dir)) {
            sets.push_back({run.output, label});
        } else {
            note("the results are not those run " + label.id + " wrote; their row carries no run id");
            sets.push_back({run.output, run_label{}});
        }
    }
    return sets;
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
                 "Fourier power, times the cosine of the wind's angle to that axis; 0 on level ground), run_id\n"
                 "and seed (of the run in run.json; blank when unknown), then sandless_fraction (the same cells as\n"
                 "bare_fraction: no sand), unvegetated_fraction (vegetation below 0.3) and lee_geometry (legacy or mirrored,\n"
                 "the run directory's: see docs/run_settings.md). Only the snapshots of the recorded run\n"
                 "are reported; those of another run are left out, and standard error says so.\n"
                 "With several DIRs each row begins with a column run (the directory, or its --label).\n"
                 "--plot FILE draws relief, crest spacing, sandless, vegetated and shadowed fractions against\n"
                 "iteration (with --dunes also the dunes' count, spacing, crest length and defects), one line\n"
                 "per run, as PNG, SVG or PDF by the name's extension; for an ensemble one line per member\n"
                 "that has run, named by its varied values and seed.",
                 "vegdune-stats"};
    std::vector<std::string> dirs;
    std::vector<std::string> labels;
    std::string wind_text;
    std::string out;
    std::string plot;
    std::string title;
    bool no_snapshots = false;
    bool dunes = false;
    app.add_option("DIR", dirs,
                   "run directories (several: one line each in a plot); or one ensemble of vegdune-ensemble (one "
                   "table of all its members, or a line each in a plot)")
        ->required();
    app.add_option("-w,--wind", wind_text, "wind DX,DY for the shadow and the crests (default: each run's first windy period)");
    app.add_flag("--no-snapshots", no_snapshots, "only the input and result grids");
    app.add_option("-o,--output", out, "write the CSV to this file instead of standard output");
    app.add_option("--plot", plot, "draw the figures against iteration into this picture (.png, .svg or .pdf)");
    app.add_flag("--dunes", dunes, "with --plot, also the dunes' count, spacing, crest length and defects (vegdune-dunes)");
    app.add_option("--label", labels, "name of a run in the CSV and the plot's legend, once for each DIR in order");
    app.add_option("--title", title, "a title above the plot");
    ensemble::study_request study;
    app.add_flag("--summary", study.summary, "for an ensemble: the mean, sd and 95% confidence interval over seeds of every "
                 "figure, for each combination of varied values, set and iteration (tidy CSV)");
    app.add_option("--group-by", study.group_by, "for an ensemble's --plot: a line for each combination, coloured by this "
                   "varied setting, the mean over seeds with a band of one sd");
    app.add_option("--phase", study.phase, "for an ensemble's --plot: a phase diagram over varied settings X,Y: the "
                   "dominant dune class in each cell, shaded by the share of seeds that agree");
    app.add_option("--figure", study.figure, "with --phase: a heat map of this figure (e.g. height_sd) instead of the classes");
    return parse_and_run(app, argc, argv, [&] {
        if (labels.size() > dirs.size()) {
            throw tool_error(format_message("%zu --label for %zu run directories: give one for each at most", labels.size(),
                                            dirs.size()));
        }
        refuse_output_over_inputs("-o", out, dirs);
        refuse_output_over_inputs("--plot", plot, dirs);
        if (ensemble::is_study(study)) {
            if (dirs.size() != 1 || !ensemble::has_manifest(dirs[0])) {
                throw tool_error("--summary, --group-by, --phase and --figure are for one ensemble of vegdune-ensemble");
            }
            study.dir = dirs[0];
            study.snapshots = !no_snapshots;
            study.plot = plot;
            study.title = title;
            study.given_wind = !wind_text.empty();
            if (study.given_wind) study.wind = parse_wind(wind_text);
            std::string csv;
            try {
                csv = ensemble::run_study(study);
            } catch (const ensemble::refusal& refused) {
                throw tool_error(refused.what());
            }
            if (!plot.empty()) std::printf("wrote %s\n", plot.c_str());
            if (!csv.empty() && out.empty()) std::fputs(csv.c_str(), stdout);
            if (!csv.empty() && !out.empty()) write_text_file(out, csv);
            return 0;
        }
        if (dirs.size() == 1 && ensemble::has_manifest(dirs[0]) && !plot.empty()) {
            // An ensemble's plot: a line for each member that has run, named by its values and seed.
            const std::string ens = dirs[0];
            ensemble::manifest m;
            m = ensemble::read_manifest(ens);
            if (!labels.empty()) throw tool_error("--label names run directories; an ensemble's lines are named by their members");
            dirs.clear();
            for (const ensemble::member& row : m.members) {
                const std::string dir = run_path(ens, row.dir);
                // A member that has not run has nothing to draw but its input.
                if (!is_file(open_run_directory(dir).output.heights) && formats::run_snapshots(dir).empty()) continue;
                std::string label;
                for (std::size_t k = 0; k < m.names.size(); ++k) label += m.names[k] + "=" + row.values[k] + ", ";
                dirs.push_back(dir);
                labels.push_back(label + "seed " + std::to_string(row.seed));
            }
            if (dirs.empty()) throw tool_error("no member of " + ens + " has run yet: nothing to plot");
        } else if (dirs.size() == 1 && ensemble::has_manifest(dirs[0])) {
            // An ensemble: one tidy table of every member, keyed by its values and seed.
            std::string csv;
            csv = ensemble::ensemble_stats_csv(dirs[0], !no_snapshots, !wind_text.empty(),
                                               wind_text.empty() ? wind_period{1, 0, 0} : parse_wind(wind_text));
            if (out.empty()) {
                std::fputs(csv.c_str(), stdout);
            } else {
                write_text_file(out, csv);
            }
            return 0;
        }
        if (!plot.empty()) format_of(plot, {picture_format::png, picture_format::svg, picture_format::pdf});
        const bool several = dirs.size() > 1;
        // Runs that declare their units add their figures in metres, after every other column.
        std::vector<std::optional<run_units>> units;
        for (const std::string& dir : dirs) units.push_back(read_run_settings(dir).units);
        const bool metres = std::any_of(units.begin(), units.end(), [](const auto& u) { return u.has_value(); });
        std::string csv = (several ? "run," : "") + stats_header() + "," + named_fractions_header() + "," +
                          LEE_COLUMN + (metres ? metre_columns_header() : "") + "\n";
        std::vector<stats_series> series;
        for (std::size_t i = 0; i < dirs.size(); ++i) {
            const std::string& dir = dirs[i];
            run_directory run = open_run_directory(dir);
            const wind_period wind = wind_text.empty() ? prevailing_wind(*run.record) : parse_wind(wind_text);
            const std::vector<std::pair<grid_set, run_label>> sets = sets_of_run(dir, run, no_snapshots);
            const bool any_snapshot = std::any_of(sets.begin(), sets.end(),
                                                  [](const auto& s) { return s.first.label == "snapshot"; });
            stats_series line;
            line.label = i < labels.size() ? labels[i] : without_trailing_slash(dir);
            auto land = std::make_unique<landscape>(run.record->land);
            for (const auto& [set, owner] : sets) {
                load_set(*land, set);
                const landscape_stats figures = measure(*land, wind);
                csv += (several ? line.label + "," : std::string()) + stats_row(set.label, set.iteration, figures, owner) +
                       "," + named_fractions(figures) + "," + lee_geometry_name(figures.lee) +
                       (metres ? metre_columns(figures, units[i]) : "") + "\n";
                // The plot follows the snapshots when there are any (the first is the input);
                // else the input and the results, placed at the run's length.
                const bool plotted = !any_snapshot || set.label == "snapshot";
                if (!plotted) continue;
                const long long at = set.iteration >= 0 ? set.iteration : run.record->total_iterations;
                line.iterations.push_back(at);
                line.figures.push_back(figures);
                if (dunes) line.dunes.push_back(dune_field_of(*land, wind));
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
