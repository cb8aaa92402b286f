// How the figures of landscapes change with time: small multiples of relief,
// crest spacing, bare, vegetated and shadowed fractions against iteration,
// one line per run (or ensemble member), with a legend.
#pragma once

#include <string>
#include <vector>

#include "analysis/dunes.h"
#include "analysis/stats.h"

namespace tools {

struct stats_series {
    std::string label;           // the run, or the member and its varied values
    std::vector<long long> iterations;
    std::vector<landscape_stats> figures; // one for each iteration
    // The dunes' field figures, one for each iteration, or none; when every run
    // has them the plot adds dune count, spacing, crest length and defects.
    std::vector<field_figures> dunes;
};

struct plot_size {
    int width = 0;
    int height = 0;
};

// Written as PNG, SVG or PDF by the name's extension. Refuses (tool_error)
// no series ("nothing to plot"), another extension and a file that cannot be
// written.
plot_size write_stats_plot(const std::string& file, const std::vector<stats_series>& runs, const std::string& title);

} // namespace tools
