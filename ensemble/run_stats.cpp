#include "ensemble/run_stats.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "analysis/dunes.h"
#include "analysis/stats.h"
#include "analysis/stats_in_metres.h"
#include "ensemble/ensemble_stats.h"
#include "ensemble/manifest.h"
#include "ensemble/plan.h"
#include "formats/grid_source.h"
#include "formats/run_snapshots.h"
#include "observe/run_record.h"
#include "options/option_rules.h"
#include "picture/canvas.h"
#include "picture/plot.h"
#include "rundir/output_guard.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

using labelled_set = std::pair<grid_set, run_label>;

void note(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "vegdune-stats: %s\n", text.c_str());
}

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
        // A snapshot's iteration is written as plain digits, nine at most; other lines are no snapshot's.
        if (fields.size() < 13 || fields[0] != "snapshot" || fields[1].empty() ||
            fields[1].find_first_not_of("0123456789") != std::string::npos || fields[1].size() > 9) {
            continue;
        }
        runs[read_whole_as<int>("the iteration of a snapshot", fields[1], whole_rule{0, 999'999'999, "iterations"})] = fields[11];
    }
    return runs;
}

// What the run record vouches for: the run's label, or none without a record.
struct vouching {
    std::optional<run_record> record;
    run_label label;
};

vouching vouching_of(const std::string& dir) {
    vouching v{run_record::read(dir), {}};
    if (v.record) v.label = run_label{v.record->run_id(), v.record->seed()};
    return v;
}

// The input, with the run's id while its files are those the run was made from.
labelled_set input_set(const std::string& dir, const run_directory& run, const vouching& v) {
    if (!v.record || files_unchanged(v.record->inputs(), dir)) return {run.input, v.label};
    note("the input files differ from those run " + v.label.id + " was made from; their row carries no run id");
    return {run.input, run_label{}};
}

// The results, with the run's id while they are those it wrote.
labelled_set results_set(const std::string& dir, const run_directory& run, const vouching& v) {
    if (!v.record || files_unchanged(v.record->results(), dir)) return {run.output, v.label};
    note("the results are not those run " + v.label.id + " wrote; their row carries no run id");
    return {run.output, run_label{}};
}

std::string snapshot_folder_note(const std::string& dir, const vouching& v, int others, const std::string& other_id) {
    return format_message("%d snapshot%s in %s %s not of run %s (the one in %s) but of %s", others,
                          others == 1 ? "" : "s", snapshot_dir(dir).c_str(), others == 1 ? "is" : "are",
                          v.label.id.c_str(), record_path(dir).c_str(),
                          other_id.empty() ? "an unrecorded run" : ("run " + other_id).c_str());
}

void note_twins(const std::string& dir, const std::vector<int>& twins) {
    std::string at;
    for (std::size_t k = 0; k < twins.size() && k < 8; ++k) at += (k ? ", " : "") + std::to_string(twins[k]);
    if (twins.size() > 8) at += ", ...";
    note(format_message("%s holds snapshots of iteration%s %s twice, as text grids and in %s, left by two runs "
                        "that %s cannot tell apart; both left out",
                        snapshot_dir(dir).c_str(), twins.size() == 1 ? "" : "s", at.c_str(), formats::SERIES_FILE,
                        run_path(snapshot_dir(dir), "stats.csv").c_str()));
}

// The recorded run's snapshots in order (any when there is no record); those
// of another run, and twins of one iteration, are left out and noted.
void add_snapshot_sets(const std::string& dir, const vouching& v, std::vector<labelled_set>& sets) {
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
        if (!v.record) {
            sets.push_back({s, run_label{id, -1}});
        } else if (id == v.label.id) {
            sets.push_back({s, v.label});
        } else {
            ++others;
            if (other_id.empty()) other_id = id;
        }
    }
    if (others > 0) note(snapshot_folder_note(dir, v, others, other_id) + "; left out");
    if (!twins.empty()) note_twins(dir, twins);
}

// Every grid set of one run directory, each with the run it belongs to: only
// the recorded run's snapshots, and rows of files that no longer match the
// record carry no run id (standard error says so).
std::vector<labelled_set> every_set_of_run(const std::string& dir, const run_directory& run, bool no_snapshots) {
    const vouching v = vouching_of(dir);
    std::vector<labelled_set> sets{input_set(dir, run, v)};
    if (!no_snapshots) add_snapshot_sets(dir, v, sets);
    if (is_file(run.output.heights) && is_file(run.output.vegetation)) sets.push_back(results_set(dir, run, v));
    return sets;
}

// The one set a run source names, with the run it belongs to when the record vouches for it.
std::vector<labelled_set> one_set_of_run(const run_directory& run, const formats::run_source& source) {
    const std::string& dir = source.dir;
    const formats::run_grids found = formats::resolve_run_source(run, source);
    const vouching v = vouching_of(dir);
    if (found.part == formats::run_part::input) return {input_set(dir, run, v)};
    if (found.part == formats::run_part::results) return {results_set(dir, run, v)};
    const std::map<int, std::string> runs = snapshot_runs(dir);
    const auto at = runs.find(found.set.iteration);
    const std::string id = at != runs.end() ? at->second : std::string();
    if (!v.record) return {{found.set, run_label{id, -1}}};
    if (id == v.label.id) return {{found.set, v.label}};
    note(snapshot_folder_note(dir, v, 1, id) + "; its row carries no run id");
    return {{found.set, run_label{}}};
}

// A name of vegdune-stats: DIR:all, every set of the run; else a run source
// (formats/grid_source.h) naming one set, whose bare DIR is the run's latest
// state unless every set is asked for.
struct stats_source {
    std::string dir;
    std::optional<formats::run_source> one; // unset: every set
};

stats_source source_of(const std::string& name, bool every) {
    // A name that exists is taken whole; else the text before the first colon is the run directory.
    const std::size_t colon = name.find(':');
    if (!is_directory(name) && !is_file(name) && colon != std::string::npos && name.substr(colon + 1) == "all" &&
        is_directory(name.substr(0, colon))) {
        return {name.substr(0, colon), std::nullopt};
    }
    std::optional<formats::run_source> source;
    try {
        source = formats::parse_run_source(name);
    } catch (const run_refused&) {
        throw tool_error("\"" + name + "\": after a run directory give :input, :results, :snapshot:K or :all");
    }
    if (!source) return {name, std::nullopt}; // no run directory: refused as one when it is opened
    const std::string dir = source->dir;
    if (every && source->part == formats::run_part::latest) source.reset();
    return {dir, source};
}

// The CSV on standard output, or into `out`.
void put_csv(const std::string& csv, const std::string& out) {
    if (out.empty()) {
        std::fputs(csv.c_str(), stdout);
    } else {
        write_text_file(out, csv);
    }
}

// A study of one ensemble: its summary table, its plot by a varied setting, or its phase diagram.
void report_study(const stats_request& r) {
    if (r.sources.size() != 1 || !ensemble::has_manifest(r.sources[0])) {
        throw tool_error("--summary, --group-by, --phase and --figure are for one ensemble of vegdune-ensemble");
    }
    ensemble::study_request study = r.study;
    study.dir = r.sources[0];
    study.snapshots = !r.no_snapshots;
    study.plot = r.plot;
    study.title = r.title;
    study.given_wind = !r.wind.empty();
    if (study.given_wind) study.wind = parse_wind(r.wind);
    std::string csv;
    try {
        csv = ensemble::run_study(study);
    } catch (const ensemble::refusal& refused) {
        throw tool_error(refused.what());
    }
    if (!r.plot.empty()) std::printf("wrote %s\n", r.plot.c_str());
    if (!csv.empty()) put_csv(csv, r.output);
}

// An ensemble's plot: a line for each member that has run, named by its values and seed.
stats_request members_to_plot(const stats_request& given) {
    stats_request r = given;
    const std::string ens = given.sources[0];
    const ensemble::manifest m = ensemble::read_manifest(ens);
    if (!r.labels.empty()) throw tool_error("--label names run directories; an ensemble's lines are named by their members");
    r.sources.clear();
    for (const ensemble::member& row : m.members) {
        const std::string dir = run_path(ens, row.dir);
        // A member that has not run has nothing to draw but its input.
        if (!is_file(open_run_directory(dir).output.heights) && formats::run_snapshots(dir).empty()) continue;
        std::string label;
        for (std::size_t k = 0; k < m.names.size(); ++k) label += m.names[k] + "=" + row.values[k] + ", ";
        r.sources.push_back(dir);
        r.labels.push_back(label + "seed " + std::to_string(row.seed));
    }
    if (r.sources.empty()) throw tool_error("no member of " + ens + " has run yet: nothing to plot");
    return r;
}

// The rows of one run's sets (each after `lead`, the run column when there
// are several), and its line of the plot.
struct run_rows {
    std::string csv;
    stats_series line;
};

run_rows rows_of_run(const stats_request& r, const stats_source& source, const std::string& lead,
                     const std::optional<run_units>& units, bool metres) {
    const run_directory run = open_run_directory(source.dir);
    const wind_period wind = r.wind.empty() ? prevailing_wind(*run.record) : parse_wind(r.wind);
    const std::vector<labelled_set> sets =
        source.one ? one_set_of_run(run, *source.one) : every_set_of_run(source.dir, run, r.no_snapshots);
    const bool any_snapshot = std::any_of(sets.begin(), sets.end(), [](const auto& s) { return s.first.label == "snapshot"; });
    run_rows rows;
    auto land = std::make_unique<landscape>(run.record->land);
    for (const auto& [set, owner] : sets) {
        formats::read_grid_set(set, *land);
        const landscape_stats figures = measure(*land, wind);
        rows.csv += lead + stats_row(set.label, set.iteration, figures, owner) + "," + named_fractions(figures) + "," +
                    lee_geometry_name(figures.lee) + (metres ? metre_columns(figures, units) : "") + "\n";
        // The plot follows the snapshots when there are any (the first is the input);
        // else the input and the results, placed at the run's length.
        const bool plotted = !any_snapshot || set.label == "snapshot";
        if (!plotted) continue;
        rows.line.iterations.push_back(set.iteration >= 0 ? set.iteration : run.record->total_iterations);
        rows.line.figures.push_back(figures);
        if (r.dunes) rows.line.dunes.push_back(dune_field_of(*land, wind));
    }
    return rows;
}

// The rows of every source, and the lines of their plot.
std::string runs_csv(const stats_request& r, const std::vector<stats_source>& sources, std::vector<stats_series>& series) {
    const bool several = sources.size() > 1;
    // Runs that declare their units add their figures in metres, after every other column.
    std::vector<std::optional<run_units>> units;
    for (const stats_source& source : sources) units.push_back(read_run_settings(source.dir).units);
    const bool metres = std::any_of(units.begin(), units.end(), [](const auto& u) { return u.has_value(); });
    std::string csv = (several ? "run," : "") + stats_header() + "," + named_fractions_header() + "," + LEE_COLUMN +
                      (metres ? metre_columns_header() : "") + "\n";
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string label = i < r.labels.size() ? r.labels[i] : without_trailing_slash(sources[i].dir);
        run_rows rows = rows_of_run(r, sources[i], several ? label + "," : std::string(), units[i], metres);
        csv += rows.csv;
        rows.line.label = label;
        series.push_back(std::move(rows.line));
    }
    return csv;
}

std::vector<stats_source> sources_of(const stats_request& r) {
    // A plot follows each run through every set; so do --no-snapshots's input and results.
    const bool every = !r.plot.empty() || r.no_snapshots;
    std::vector<stats_source> sources;
    for (const std::string& name : r.sources) sources.push_back(source_of(name, every));
    return sources;
}

// The figures of the run directories given, as CSV and plot.
void report_runs(const stats_request& r) {
    if (!r.plot.empty()) format_of(r.plot, {picture_format::png, picture_format::svg, picture_format::pdf});
    std::vector<stats_series> series;
    const std::string csv = runs_csv(r, sources_of(r), series);
    if (!r.plot.empty()) {
        const plot_size size = write_stats_plot(r.plot, series, r.title);
        std::printf("wrote %s: %d x %d pixels\n", r.plot.c_str(), size.width, size.height);
        if (r.output.empty()) return;
    }
    put_csv(csv, r.output);
}

} // namespace

void report_stats(const stats_request& given) {
    if (given.labels.size() > given.sources.size()) {
        throw tool_error(format_message("%zu --label for %zu run directories: give one for each at most",
                                        given.labels.size(), given.sources.size()));
    }
    std::vector<std::string> dirs;
    for (const stats_source& source : sources_of(given)) dirs.push_back(source.dir);
    refuse_output_over_inputs("-o", given.output, dirs);
    refuse_output_over_inputs("--plot", given.plot, dirs);
    if (ensemble::is_study(given.study)) return report_study(given);
    const bool ensemble_given = given.sources.size() == 1 && ensemble::has_manifest(given.sources[0]);
    if (ensemble_given && given.plot.empty()) {
        // An ensemble: one tidy table of every member, keyed by its values and seed.
        put_csv(ensemble::ensemble_stats_csv(given.sources[0], !given.no_snapshots, !given.wind.empty(),
                                             given.wind.empty() ? wind_period{1, 0, 0} : parse_wind(given.wind)),
                given.output);
        return;
    }
    report_runs(ensemble_given ? members_to_plot(given) : given);
}

} // namespace tools
