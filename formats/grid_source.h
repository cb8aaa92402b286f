// Names of a run's grids, as every tool and the module take them: DIR alone
// (the run's latest state) or with its part, DIR:input, DIR:results,
// DIR:snapshot:K or DIR:snapshot:last. One reading of the name and one choice
// of the grids, so that vegdune-render, vegdune-export and vegdune.read mean
// the same landscape by the same name.
#pragma once

#include <optional>
#include <string>

#include "formats/run_snapshots.h"
#include "rundir/run_directory.h"

namespace formats {

enum class run_part {
    latest,   // the results once the run has saved them, else its last snapshot, else its input
    input,    // the grids the run starts from
    results,  // the grids the run saved
    snapshot, // a snapshot of vegdune-run --every: K, or the last
};

struct run_source {
    std::string dir;
    run_part part = run_part::latest;
    std::string which; // the part as given after the colon ("input", "snapshot:20"); empty for a bare DIR
};

// Reads a name as a run's grids: DIR when it is a directory, DIR:PART when
// the text before the first colon is one. Nothing (nullopt) for any other
// name: a file, or a name with no directory before a colon. A name that
// exists whole is taken whole. Refuses (run_refused) a part it does not know:
// "\"DIR:PART\": after a run directory give :input, :results or :snapshot:K".
std::optional<run_source> parse_run_source(const std::string& name);

// The grids a run source names, where they stand and how tools label them.
struct run_grids {
    tools::grid_set set;
    run_part part = run_part::input; // what was chosen (latest resolves to one of the others)
    long long iteration = 0;         // 0 for the input, total_iterations for the results, K for a snapshot
    std::string label;               // "DIR, iteration 0 (input)", "DIR, results", "DIR, iteration K"
};

// Chooses the grids of `source` in the opened run directory `run`. Refuses
// (run_refused) results not saved yet ("DIR has no results yet (FILE is
// missing); run it first"), a run without snapshots, a snapshot not there or
// standing twice, and a K that is not a whole number of iterations.
run_grids resolve_run_source(const tools::run_directory& run, const run_source& source);

} // namespace formats
