// vegdune-stats: the figures of run directories' grid sets as CSV, their plot
// against iteration, and of an ensemble its members' table, plot or study.
#pragma once

#include <string>
#include <vector>

#include "ensemble/study.h"

namespace tools {

struct stats_request {
    // DIR (its latest state), DIR:input, DIR:results, DIR:snapshot:K|last,
    // DIR:all (every set), or one ensemble of vegdune-ensemble.
    std::vector<std::string> sources;
    std::vector<std::string> labels; // at most one a source, in order
    std::string wind;                // DX,DY; empty: each run's first windy period
    std::string output;              // the CSV's file; empty: standard output
    std::string plot;                // the figures against iteration: .png, .svg or .pdf
    std::string title;               // above the plot
    bool no_snapshots = false;       // only the input and the results
    bool dunes = false;              // the plot carries the dunes' field figures too
    ensemble::study_request study;   // --summary, --group-by, --phase, --figure of an ensemble
};

// A bare DIR is one row, the run's latest state as vegdune-render and
// vegdune-export take it (formats/grid_source.h): its results once saved,
// else its last snapshot, else its input. A part names its one set; DIR:all,
// --plot and --no-snapshots take every set of a run: its input, the recorded
// run's snapshots in order (--no-snapshots: none), its results. An ensemble
// gives the table of every set of every member, a line a member in a plot,
// or a study.
//
// Writes the CSV (to standard output, or `output`) and the plot, saying on
// standard output what it wrote, and on standard error the sets it leaves
// out or reports without a run id. Refuses (tool_error) more labels than
// sources, an output over an input, a study of anything but one ensemble,
// labels of an ensemble's lines, an ensemble's plot before any member has
// run, a plot of no known picture format, a part it does not know, a name
// that is no run directory, and a part the run does not hold (results not
// saved, a snapshot not there).
void report_stats(const stats_request& request);

} // namespace tools
