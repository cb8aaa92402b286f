// The figures of a sweep against iteration, grouped: a line for each
// combination of varied values (the mean over its seeds) with a band of one
// standard deviation over the seeds; the colour tells the value of the chosen
// varied setting, the dash the values of the others.
#pragma once

#include <string>
#include <vector>

#include "ensemble/summary.h"

namespace ensemble {

struct summary_plot_options {
    std::string group_by;             // a varied setting; empty: the first one
    std::vector<std::string> figures; // numeric figures to draw; empty: relief, crest spacing, bare, vegetated, shadow
    std::string title;
};

struct picture_size {
    int width = 0;
    int height = 0;
};

// Written as PNG, SVG or PDF by the name's extension. The snapshots are drawn
// when any member has them, else the input and results (at the run's length).
// Refuses (refusal) a group_by that is not varied, a figure the statistics do
// not have or that is not numeric, and a table with no member.
picture_size write_summary_plot(const std::string& file, const figure_table& table, const summary_plot_options& options);

// The figures a plot draws by default, those of them the table has.
std::vector<std::string> default_plot_figures(const figure_table& table);
// Index of a numeric figure; refuses an unknown one with the figures known.
std::size_t figure_index(const figure_table& table, const std::string& name);

} // namespace ensemble
