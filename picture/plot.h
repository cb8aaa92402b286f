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

// The title and unit a figure of vegdune-stats' table is drawn under, by its
// column ("height_sd": "relief", "standard deviation of height, slabs"); the
// run plot and the ensemble's grouped plot caption their panels alike.
struct figure_caption {
    const char* column;
    const char* title;
    const char* unit;
};
// The caption of `column`; nullptr for a figure that has none (it is then drawn under its column's name).
const figure_caption* caption_of(const std::string& column);

struct plot_size {
    int width = 0;
    int height = 0;
};

// Written as PNG, SVG or PDF by the name's extension. Refuses (tool_error)
// no series ("nothing to plot"), another extension and a file that cannot be
// written.
plot_size write_stats_plot(const std::string& file, const std::vector<stats_series>& runs, const std::string& title);

} // namespace tools
