// The units a tool works in. A run directory declares its units once, in
// run_settings.json (io/run_settings.h); every tool takes them from there.
// A tool's own unit options (--cell-size, --slab-thickness) are for grids
// that no declaration covers; given beside a declaration they must agree
// with it, and a disagreement is refused in one line that names both.
#pragma once

#include <optional>
#include <string>

#include "io/run_settings.h"

namespace tools {

struct working_units {
    double cell_size_m = 0;      // side of a cell in metres; 0: lengths in cells
    double slab_thickness_m = 0; // thickness of a slab in metres; 0: heights in slabs
    std::optional<double> iteration_days; // the time one iteration stands for
    bool declared = false;       // from a run's declaration

    bool in_metres() const { return cell_size_m > 0; }
    // Iterations in a year of 365.25 days; none when the run does not say how long one lasts.
    std::optional<double> iterations_a_year() const;
};

// The units for a tool: the declaration when there is one (`settings_file`
// names it in messages), with the options checked against it; else the
// options as given (0: not given). Refuses (option_error) an option that
// disagrees with the declaration: "--cell-size 3 disagrees with
// run/run_settings.json, which declares cells 2 m wide; leave --cell-size
// out and the declaration is taken".
working_units units_for_tool(const std::optional<run_units>& declared, const std::string& settings_file,
                             double cell_size_option, double slab_thickness_option);

// "cells 2 m wide, slabs 0.1 m thick" (and ", an iteration 1 day"), for notes.
std::string units_text(const run_units& units);

} // namespace tools
