/*
 * Turns a name such as DIR:results into the grid files of a run, in two steps. Parsing looks only
 * at the name and at what exists on disk, and leaves the number of a snapshot unchecked; resolving
 * then takes the opened run directory, picks the state and labels it. A bare DIR stays `latest`
 * until the second step, which settles it by what the run has saved so far.
 */
#include "formats/grid_source.h"

#include "options/option_rules.h"

namespace formats {

std::optional<run_source> parse_run_source(const std::string& name) {
    // The whole name is tried before any splitting, so a directory or file with a colon in its own
    // name is still found.
    if (tools::is_directory(name)) return run_source{name, run_part::latest, ""};
    if (tools::is_file(name)) return std::nullopt;
    const auto colon = name.find(':');
    if (colon == std::string::npos || !tools::is_directory(name.substr(0, colon))) return std::nullopt;
    // Only the first colon splits: "dune:snapshot:20" gives directory "dune" and part
    // "snapshot:20".
    run_source source{name.substr(0, colon), run_part::latest, name.substr(colon + 1)};
    if (source.which == "input") {
        source.part = run_part::input;
    } else if (source.which == "results" || source.which == "output") {
        source.part = run_part::results;
    } else if (source.which.rfind("snapshot:", 0) == 0) {
        source.part = run_part::snapshot;
    } else {
        throw run_refused("\"" + name + "\": after a run directory give :input, :results or :snapshot:K");
    }
    return source;
}

namespace {

run_grids snapshot_of(const std::string& dir, const std::string& which, const std::vector<tools::grid_set>& snapshots) {
    if (snapshots.empty()) throw run_refused(dir + " has no snapshots; run it with vegdune-run --every N");
    // Drops the nine characters of "snapshot:", a prefix parse_run_source has checked; an empty
    // part comes from a bare DIR and means the last snapshot.
    const std::string k = which.empty() ? "last" : which.substr(9);
    // -1 stands for the last one and cannot clash with a request, since the rule accepts no number
    // below 0.
    const long long wanted =
        k == "last" ? -1
                    : tools::read_whole("the snapshot of " + which, k, tools::whole_rule{0, tools::NO_LIMIT, "iterations"});
    run_grids grids;
    grids.set = snapshot_at(snapshots, dir, k, wanted);
    grids.part = run_part::snapshot;
    // Taken from the snapshot found, because for "last" the number is not known before.
    grids.iteration = grids.set.iteration;
    grids.label = format_message("%s, iteration %lld", tools::without_trailing_slash(dir).c_str(), grids.iteration);
    return grids;
}

} // namespace

run_grids resolve_run_source(const tools::run_directory& run, const run_source& source) {
    const std::string& dir = source.dir;
    const std::string name = tools::without_trailing_slash(dir);
    run_part part = source.part;
    std::vector<tools::grid_set> snapshots;
    if (part == run_part::latest) {
        if (tools::is_file(run.output.heights)) {
            part = run_part::results;
        } else {
            snapshots = run_snapshots(dir);
            part = snapshots.empty() ? run_part::input : run_part::snapshot;
        }
    }
    run_grids grids;
    switch (part) {
    case run_part::input:
        grids.set = run.input;
        grids.part = run_part::input;
        grids.label = name + ", iteration 0 (input)";
        return grids;
    case run_part::results:
        if (!tools::is_file(run.output.heights)) {
            throw run_refused(dir + " has no results yet (" + run.output.heights + " is missing); run it first");
        }
        grids.set = run.output;
        grids.part = run_part::results;
        grids.iteration = run.record->total_iterations;
        grids.label = name + ", results";
        return grids;
    case run_part::snapshot:
    // Listed to complete the switch; `latest` has been replaced above by one of the other parts.
    case run_part::latest:
        break;
    }
    // For a bare DIR the list was already read while choosing and is used again.
    if (source.part == run_part::snapshot) snapshots = run_snapshots(dir);
    return snapshot_of(dir, source.part == run_part::snapshot ? source.which : std::string(), snapshots);
}

} // namespace formats
