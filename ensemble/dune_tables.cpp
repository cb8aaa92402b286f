/*
 * Measures the dunes of grid files, run directories or one ensemble, and writes the figures as CSV
 * tables, grids of erosion and deposition and, on request, pictures. write_dune_tables drives it:
 * read_sources turns the sources into runs, each an ordered list of sets, and measure_run loads
 * the sets one by one and appends finished rows to a shared tables value. Output is written only
 * after the last run is measured, so a source that fails to load stops the call with the output
 * directory untouched. The order of sets within a run matters, because tracks and change maps
 * compare a set with the one before it. Rows are built as text apart from their headers, so both
 * must list the same columns in the same order.
 */
#include "ensemble/dune_tables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "analysis/dunes.h"
#include "ensemble/manifest.h"
#include "ensemble/plan.h"
#include "options/option_rules.h"
#include "formats/grid_source.h"
#include "formats/run_snapshots.h"
#include "io/run_settings.h"
#include "io/run_writers.h"
#include "model/scenario_rules.h"
#include "observe/run_record.h"
#include "picture/dune_overlay.h"
#include "picture/figure.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

// One landscape to measure and the keys of its rows.
struct keyed_set {
    // For a loose grid the files in here stay unset, but its label and its iteration of -1 still
    // go into the rows, picture names and titles.
    grid_set set;
    std::string heights_only; // a loose height grid (set unused)
    // Empty when no such file was found; load then clears the vegetation.
    std::string vegetation_beside;
    // Shared by the sets of a run. It is const and load works on a copy, so reading one set cannot
    // alter the next.
    std::shared_ptr<const landscape> base; // parameters and size
    // Empty for a loose grid; measure_run then uses a fixed default unless the request names a
    // wind.
    std::optional<wind_period> wind;
    std::vector<std::string> keys; // run, run_id, seed, then the member and its values for an ensemble
};

// The sets of one run, in order: tracks join successive ones.
struct run_sets {
    std::vector<keyed_set> sets;
    // Metres a year that a cell an iteration stands for, when the run declares
    // its units and the days of an iteration; celerities a year come of it.
    std::optional<double> metres_a_year;
};

// What read_sources hands on: one entry in runs for each ordinary source, or for each member
// already made when the source is an ensemble.
struct source_reading {
    std::vector<std::string> member_names; // varied names of the ensemble given, if any
    std::vector<run_sets> runs;
};

// A negative iteration means the set's place in time is unknown, so the prevailing wind stands in.
// It also does when the period at that iteration has dx and dy both 0, as that gives no direction
// to measure along.
std::optional<wind_period> wind_of_set(const model_record& record, int iteration) {
    if (iteration < 0) return prevailing_wind(record);
    const wind_period w = wind_at(record, iteration);
    if (w.dx == 0 && w.dy == 0) return prevailing_wind(record);
    return w;
}

// The sets of a run directory that `which` names: its latest state (""), all
// (input, every snapshot, results), input, results, snapshot:K or snapshot:last.
run_sets sets_of_run(const std::string& dir, const std::string& which, bool no_snapshots,
                     const std::vector<std::string>& member_keys) {
    run_directory run = open_run_directory(dir);
    const std::optional<run_record> record = run_record::read(dir);
    // Without a run record the id and seed are empty strings but keep their places, so the
    // member's keys still begin at the fourth column.
    std::vector<std::string> keys = {without_trailing_slash(dir), record ? record->run_id() : "",
                                     record ? std::to_string(record->seed()) : ""};
    keys.insert(keys.end(), member_keys.begin(), member_keys.end());
    auto base = std::shared_ptr<const landscape>(new landscape(run.record->land));
    const bool results_exist = is_file(run.output.heights) && is_file(run.output.vegetation);
    grid_set results = run.output;
    // The iterations asked for are the iterations reached only if the run completed, and they
    // describe these files only if the files are still as recorded. Otherwise the results keep the
    // iteration that open_run_directory gave them.
    if (record && record->ended_how() == "completed" && files_unchanged(record->results(), dir)) {
        results.iteration = static_cast<int>(record->iterations_asked());
    }
    std::vector<grid_set> chosen;
    if (which.empty()) {
        // The one choice every tool makes for a bare DIR.
        const formats::run_grids latest = formats::resolve_run_source(run, formats::run_source{dir, formats::run_part::latest, ""});
        // When the latest state is the results, the local copy is taken, as it carries the
        // iteration worked out above.
        chosen.push_back(latest.part == formats::run_part::results ? results : latest.set);
        if (latest.part == formats::run_part::input) chosen.back().iteration = 0;
    } else if (which == "all") {
        chosen.push_back(run.input);
        chosen.back().iteration = 0;
        if (!no_snapshots) {
            const std::vector<grid_set> snapshots = formats::run_snapshots(dir);
            formats::refuse_twin_snapshots(snapshots);
            for (const grid_set& s : snapshots) {
                // The input already stands for iteration 0, so a snapshot of iteration 0 would put
                // the same state in the tables twice.
                if (s.iteration != 0) chosen.push_back(s);
            }
        }
        if (results_exist) chosen.push_back(results);
    } else if (which == "input") {
        chosen.push_back(run.input);
        chosen.back().iteration = 0;
    } else if (which == "results" || which == "output") {
        if (!results_exist) throw tool_error(dir + " has no results yet (" + run.output.heights + " is missing); run it first");
        chosen.push_back(results);
    } else if (which.rfind("snapshot:", 0) == 0) {
        const std::string k = which.substr(9);
        const std::vector<grid_set> snapshots = formats::run_snapshots(dir);
        if (snapshots.empty()) throw tool_error(dir + " has no snapshots; run it with vegdune-run --every N");
        // -1 stands for the last snapshot. The rule's lower bound of 0 keeps a typed number from
        // being taken for it.
        const long long wanted = k == "last" ? -1 : read_whole("the snapshot of " + which, k, whole_rule{0, NO_LIMIT, "iterations"});
        chosen.push_back(formats::snapshot_at(snapshots, dir, k, wanted));
    } else {
        throw tool_error("\"" + dir + ":" + which + "\": after a run directory give :input, :results, :snapshot:K or :all");
    }
    run_sets out;
    if (const std::optional<run_units>& units = run.settings.units; units && units->iteration_days) {
        // With cells of 1 m and iterations of 36.525 days this is 1 * 365.25 / 36.525 = 10, so a
        // dune moving 0.5 cells an iteration moves 5 m a year.
        out.metres_a_year = units->cell_size_m * 365.25 / *units->iteration_days;
    }
    for (const grid_set& s : chosen) {
        keyed_set k;
        k.set = s;
        k.base = base;
        k.wind = wind_of_set(*run.record, s.iteration);
        k.keys = keys;
        out.sets.push_back(std::move(k));
    }
    return out;
}


// A grid file on its own brings no parameters, so the defaults are used, with the size the request
// gives or, failing that, the size inferred from the file.
run_sets loose_grid(const std::string& file, const dune_request& r) {
    auto land = new_landscape();
    default_parameters(*land);
    if (!r.size.empty()) {
        parse_size(r.size, land->size_x, land->size_y);
    } else {
        infer_grid_size(file, land->size_x, land->size_y);
    }
    keyed_set k;
    k.heights_only = file;
    k.vegetation_beside = companion_vegetation(file);
    k.base = std::shared_ptr<const landscape>(land.release());
    k.keys = {file, "", ""};
    // Marks the iteration as unknown: its column stays blank and no celerity is worked out from
    // it.
    k.set.iteration = -1;
    k.set.label = "grid";
    run_sets out;
    out.sets.push_back(std::move(k));
    return out;
}

// Whole paths are tried before the DIR:WHICH form, so an existing file or directory with a colon
// in its name is still found. A source that fits no form throws.
source_reading read_sources(const dune_request& r) {
    source_reading reading;
    for (const std::string& source : r.sources) {
        if (is_directory(source) && ensemble::has_manifest(source)) {
            // An ensemble adds its own key columns to the header shared by all rows, and other
            // sources have no values for them.
            if (r.sources.size() > 1) throw tool_error("give an ensemble alone: " + source + " is one");
            ensemble::manifest m;
            try {
                m = ensemble::read_manifest(source);
            } catch (const ensemble::refusal& refused) {
                // Rethrown as the error type that the other refusals here use.
                throw tool_error(refused.what());
            }
            reading.member_names = m.names;
            for (const ensemble::member& member : m.members) {
                const std::string dir = run_path(source, member.dir);
                if (!is_file(run_paths(dir).list_file())) continue; // not made yet
                // The id and then the values, the order in which write_dune_tables adds "member"
                // and the varied names to the header.
                std::vector<std::string> keys = {member.id};
                keys.insert(keys.end(), member.values.begin(), member.values.end());
                // Members are read with all their sets, which gives tracks over time. A bare run
                // directory, below, gives its latest state alone and so no tracks.
                reading.runs.push_back(sets_of_run(dir, "all", r.no_snapshots, keys));
            }
        } else if (is_directory(source)) {
            reading.runs.push_back(sets_of_run(source, "", r.no_snapshots, {}));
        } else if (is_file(source)) {
            reading.runs.push_back(loose_grid(source, r));
        } else {
            // Splitting at the first colon leaves later ones in the second part: "run:snapshot:4"
            // becomes "run" and "snapshot:4".
            const auto colon = source.find(':');
            if (colon != std::string::npos && is_directory(source.substr(0, colon))) {
                reading.runs.push_back(sets_of_run(source.substr(0, colon), source.substr(colon + 1), r.no_snapshots, {}));
            } else if (colon != std::string::npos) {
                throw tool_error("no such run directory: " + source.substr(0, colon));
            } else {
                throw tool_error("no such grid file or run directory: " + source);
            }
        }
    }
    if (reading.runs.empty()) throw tool_error("the ensemble has no members made yet: nothing to measure");
    return reading;
}

// Starts from a fresh copy of the base and reads the set's grids over it, so nothing carries over
// from the set loaded before. The caller owns the result, which lets measure_run keep one full
// landscape in memory at a time.
std::unique_ptr<landscape> load(const keyed_set& k) {
    auto land = std::make_unique<landscape>(*k.base);
    if (k.heights_only.empty()) {
        formats::read_grid_set(k.set, *land);
        return land;
    }
    read_heights(*land, k.heights_only);
    if (k.vegetation_beside.empty()) {
        clear_vegetation(*land);
    } else {
        read_vegetation(*land, k.vegetation_beside);
    }
    return land;
}

// Adds no line end; callers append it. An empty field still gets its comma, which keeps later
// fields in their columns.
std::string joined(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) line += ',';
        line += ensemble::csv_field(fields[k]);
    }
    return line;
}

// An unknown iteration becomes an empty field, not -1.
std::string iteration_text(int iteration) { return iteration >= 0 ? std::to_string(iteration) : std::string(); }

// Makes a label fit for a file name: "a b.1" becomes "a_b_1". The cast is needed because isalnum
// is undefined for negative char values.
std::string safe_name(std::string text) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    }
    return text;
}

// Everything measured, held until every source has been read.
struct tables {
    bool per_year = false; // some run declares the days of an iteration: tracks.csv ends with celerity_m_per_year
    // Rows only; write_dune_tables puts the headers in front when it writes the files.
    std::string dunes, field, tracks;
    // One map for each run that had sets to compare, so an index here need not be the index of the
    // run.
    std::vector<change_map> changes;
    std::vector<std::pair<std::string, rgb_image>> overlays;
    long dune_count = 0, link_count = 0;
};

// Adds one row for each link between two sets. A dune number of 0 means that side of the link has
// no dune; its number, the shift, the celerity and the overlap are then left blank, while the
// event and the field's own shift are still written.
void track_rows(tables& t, const std::vector<std::string>& keys, const keyed_set& from, const keyed_set& to,
                const dune_tracks& tracks, std::optional<double> metres_a_year) {
    // Stays 0 when the first iteration is unknown or the second is not later, which blanks the
    // celerity and avoids dividing by zero.
    const int span = from.set.iteration >= 0 && to.set.iteration > from.set.iteration ? to.set.iteration - from.set.iteration : 0;
    for (const track_link& link : tracks.links) {
        const bool moved = link.dune != 0 && link.next_dune != 0;
        std::vector<std::string> row = keys;
        row.push_back(link.dune ? std::to_string(link.dune) : "");
        row.push_back(iteration_text(from.set.iteration));
        row.push_back(iteration_text(to.set.iteration));
        row.push_back(link.next_dune ? std::to_string(link.next_dune) : "");
        row.push_back(moved ? format_message("%.8g", link.dx) : "");
        row.push_back(moved ? format_message("%.8g", link.dy) : "");
        // Cells per iteration along the straight line: dx 30 and dy 40 between iterations 200 and
        // 300 give 50 / 100 = 0.5.
        const double celerity = span > 0 ? std::hypot(link.dx, link.dy) / span : 0.0;
        row.push_back(moved && span > 0 ? format_message("%.8g", celerity) : "");
        row.push_back(moved ? std::to_string(link.overlap) : "");
        row.push_back(link.event);
        row.push_back(format_message("%.8g", tracks.field_dx));
        row.push_back(format_message("%.8g", tracks.field_dy));
        // The column is there for all rows of the table or for none. A run that declares no units
        // gets a blank here, so its rows stay as wide as the header.
        if (t.per_year) row.push_back(moved && span > 0 && metres_a_year ? format_message("%.8g", celerity * *metres_a_year) : "");
        t.tracks += joined(row) + "\n";
        ++t.link_count;
    }
}

// A landscape's dunes as a figure draws them: downsampled on large grids, ticks in cells, the
// wind and north, titled by its source, set and iteration, the classes' key in the legend.
rgb_image overlay_of(const landscape& land, const keyed_set& k, wind_period wind, bool ids) {
    figure_options o;
    o.dunes = ids ? figure_options::dune_marks::ids : figure_options::dune_marks::classes;
    o.title = (k.keys.empty() ? std::string() : k.keys[0] + ", ") + k.set.label +
              (k.set.iteration >= 0 ? ", iteration " + std::to_string(k.set.iteration) : std::string());
    return figure_image({{&land, k.set.label, wind}}, o);
}

// The pictures an earlier call wrote into `out` (OUT/erosion_deposition*.png and
// OUT/overlays/N_SET_ITERATION.png, names of its own making), so that none outlives its tables.
void remove_old_pictures(const std::string& out, std::vector<std::string>& removed) {
    // An overlay must start with digits followed by an underscore: "3_grid_end.png" matches, while
    // "12.png" and "_grid.png" are left alone. The length check comes first because the substr
    // below it would otherwise start before the name.
    const auto ours = [](const std::string& name, bool overlay) {
        if (name.size() < 5 || name.substr(name.size() - 4) != ".png") return false;
        if (!overlay) return name.rfind("erosion_deposition", 0) == 0;
        const std::size_t digits = name.find_first_not_of("0123456789");
        return digits > 0 && digits != std::string::npos && name[digits] == '_';
    };
    std::error_code failed;
    for (const auto& [dir, overlay] : {std::pair{out, false}, std::pair{run_path(out, "overlays"), true}}) {
        if (!std::filesystem::is_directory(dir, failed)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir, failed)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file(failed) || !ours(name, overlay)) continue;
            // Only files really deleted are listed; one that cannot be deleted is passed over.
            if (std::filesystem::remove(entry.path(), failed)) removed.push_back(run_path(dir, name));
        }
    }
}

// What measure_run keeps of a set to compare with the next one, after the landscape itself has
// been freed.
struct measured {
    dune_grid grid;
    dune_map dunes;
};

// Walks the sets of a run in order and adds to the tables a field row, a row for each dune and,
// from the second set on, the links and changes since the set before. key_count is the width of
// the key columns in the header.
void measure_run(tables& t, const run_sets& run, const dune_request& r, std::size_t key_count, std::size_t run_index) {
    std::optional<measured> previous;
    change_map changes;
    for (std::size_t s = 0; s < run.sets.size(); ++s) {
        const keyed_set& k = run.sets[s];
        const std::unique_ptr<landscape> land = load(k);
        // A wind in the request overrides the set's own for all sets; the fixed value is used only
        // when neither is known.
        const wind_period wind = r.wind.empty() ? k.wind.value_or(wind_period{1, 0, 0}) : parse_wind(r.wind);
        measured now{grid_of(*land), {}};
        // The order is fixed: the dunes are found from the crests, and the field's figures need
        // both.
        const crest_map crests = find_crests(now.grid, wind);
        now.dunes = find_dunes(now.grid, wind, crests);
        const field_figures field = measure_field(now.grid, wind, now.dunes, crests);
        std::vector<std::string> keys = k.keys;
        // Cuts or pads the keys to the header's width, so the columns after them line up even if a
        // member lists more or fewer values than there are names.
        keys.resize(key_count);
        keys.push_back(k.set.label);
        keys.push_back(iteration_text(k.set.iteration));
        for (const dune& d : now.dunes.dunes) {
            std::vector<std::string> row = keys;
            for (const auto& column : dune_columns()) row.push_back(column_text(column, d));
            t.dunes += joined(row) + "\n";
        }
        t.dune_count += static_cast<long>(now.dunes.dunes.size());
        std::vector<std::string> row = keys;
        for (const auto& column : field_columns()) row.push_back(column_text(column, field));
        t.field += joined(row) + "\n";
        if (r.overlays) {
            // The run's number keeps runs with equal labels and iterations apart, and its leading
            // digits are what remove_old_pictures looks for. A loose grid given first becomes
            // "1_grid_end.png".
            const std::string name = format_message("%zu_%s_%s.png", run_index + 1, safe_name(k.set.label).c_str(),
                                                    k.set.iteration >= 0 ? std::to_string(k.set.iteration).c_str() : "end");
            t.overlays.push_back({name, overlay_of(*land, k, wind, r.ids)});
        }
        // Results that stand at the iteration of the last snapshot are the same landscape.
        const bool same = s > 0 && k.set.iteration >= 0 && k.set.iteration == run.sets[s - 1].set.iteration;
        // A set at the same known iteration as the one before still gets its dune and field rows,
        // but no links or changes. Sets of unknown iteration are not taken for the same.
        if (previous && !same) {
            std::vector<std::string> track_keys = k.keys;
            track_keys.resize(key_count);
            track_rows(t, track_keys, run.sets[s - 1], k, track_dunes(previous->grid, previous->dunes, now.grid, now.dunes), run.metres_a_year);
            // The same map is passed for all pairs of the run, so a run yields one map, not one
            // for each step.
            add_changes(changes, previous->grid, now.grid);
        }
        // Must come after the comparison: it replaces the older set and leaves `now` moved from.
        previous = std::move(now);
    }
    // A run with a single set has nothing to compare, so it adds no map and gets no change files.
    if (!changes.erosion.empty()) t.changes.push_back(std::move(changes));
}

// Writes one text line for each y, with values indexed row by row: in a map 100 wide, x 5 and y 2
// is element 205. The cast comes before the multiplication so that the index is not computed in
// int.
std::string change_grid(const change_map& map, const std::vector<long>& values) {
    std::string text;
    for (int y = 0; y < map.ny; ++y) {
        for (int x = 0; x < map.nx; ++x) text += std::to_string(values[static_cast<std::size_t>(y) * map.nx + x]) + " ";
        text += "\n";
    }
    return text;
}

} // namespace

// Swaps the last "heights" in the file's name for "vegetation" and returns the path only if that
// file exists. "out/heights.txt" gives "out/vegetation.txt"; in "heights/a.txt" the word lies in
// the directory part, before base, so the result is empty.
std::string companion_vegetation(const std::string& heights) {
    const auto slash = heights.rfind('/');
    const auto base = slash == std::string::npos ? 0 : slash + 1;
    const auto at = heights.rfind("heights");
    if (at == std::string::npos || at < base) return {};
    std::string name = heights;
    name.replace(at, 7, "vegetation");
    return is_file(name) ? name : std::string();
}

// Checks the request, reads and measures everything, and only then makes the directory and writes.
// The summary returned lists the files written, the old pictures now gone and the counts.
dune_summary write_dune_tables(const dune_request& r) {
    if (r.output_dir.empty()) throw tool_error("give -o DIR, the directory for the tables");
    // The result is dropped on purpose: a wind that cannot be parsed stops the call here, before
    // any source is read. measure_run parses it again for use.
    if (!r.wind.empty()) parse_wind(r.wind);
    const source_reading reading = read_sources(r);
    std::vector<std::string> keys = {"run", "run_id", "seed"};
    if (!reading.member_names.empty()) {
        keys.push_back("member");
        keys.insert(keys.end(), reading.member_names.begin(), reading.member_names.end());
    }
    tables t;
    // Must be settled before the first measure_run, because track rows are turned into text with
    // or without the extra column. One run with units is enough to add it for all.
    t.per_year = std::any_of(reading.runs.begin(), reading.runs.end(), [](const run_sets& run) { return run.metres_a_year.has_value(); });
    dune_summary summary;
    for (std::size_t k = 0; k < reading.runs.size(); ++k) {
        measure_run(t, reading.runs[k], r, keys.size(), k);
        summary.sets += static_cast<int>(reading.runs[k].sets.size());
    }
    std::vector<std::string> set_keys = keys;
    set_keys.push_back("set");
    set_keys.push_back("iteration");
    std::vector<std::string> dune_header = set_keys, field_header = set_keys;
    for (const auto& column : dune_columns()) dune_header.push_back(column.name);
    for (const auto& column : field_columns()) field_header.push_back(column.name);
    std::vector<std::string> track_header = keys;
    // These names must stay in the order in which track_rows adds its fields after the keys.
    for (const char* name : {"dune", "iteration_from", "iteration_to", "next_dune", "dx", "dy", "celerity", "overlap", "event",
                             "field_dx", "field_dy"}) {
        track_header.push_back(name);
    }
    if (t.per_year) track_header.push_back("celerity_m_per_year");
    std::error_code failed;
    std::filesystem::create_directories(r.output_dir, failed);
    if (failed || !is_directory(r.output_dir)) throw tool_error("cannot make the directory " + r.output_dir);
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = run_path(r.output_dir, name);
        write_text_file(path, text);
        summary.written.push_back(path);
    };
    // Done after the measuring, so a source that fails leaves the earlier pictures in place, and
    // before the writing, so that it cannot delete new ones.
    remove_old_pictures(r.output_dir, summary.removed);
    write("dunes.csv", joined(dune_header) + "\n" + t.dunes);
    write("field.csv", joined(field_header) + "\n" + t.field);
    // Written only if there were links. dunes.csv and field.csv are written regardless, so a
    // landscape without dunes gives a dunes.csv with just its header.
    if (!t.tracks.empty()) write("tracks.csv", joined(track_header) + "\n" + t.tracks);
    for (std::size_t k = 0; k < t.changes.size(); ++k) {
        // A lone map gives "erosion.txt"; two give "erosion_1.txt" and "erosion_2.txt". The number
        // counts the maps, not the runs, so runs without a map are skipped in it.
        const std::string suffix = t.changes.size() == 1 ? "" : "_" + std::to_string(k + 1);
        write("erosion" + suffix + ".txt", change_grid(t.changes[k], t.changes[k].erosion));
        write("deposition" + suffix + ".txt", change_grid(t.changes[k], t.changes[k].deposition));
        if (r.overlays) {
            const std::string path = run_path(r.output_dir, "erosion_deposition" + suffix + ".png");
            write_png(change_picture(t.changes[k], 0), path);
            summary.written.push_back(path);
        }
    }
    if (!t.overlays.empty()) {
        std::filesystem::create_directories(run_path(r.output_dir, "overlays"), failed);
        for (const auto& [name, image] : t.overlays) {
            const std::string path = run_path(run_path(r.output_dir, "overlays"), name);
            write_png(image, path);
            summary.written.push_back(path);
        }
    }
    // A picture deleted above and then written again is not gone, so it is taken off the list. The
    // paths compare as text, which works because both lists build them with run_path from the same
    // directory.
    std::erase_if(summary.removed, [&](const std::string& path) {
        return std::find(summary.written.begin(), summary.written.end(), path) != summary.written.end();
    });
    summary.dunes = t.dune_count;
    summary.links = t.link_count;
    return summary;
}

} // namespace tools
