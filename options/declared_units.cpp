/*
 * Settles which units a tool works in when a run's declaration and the tool's own options may both
 * be present. A declaration wins, but only after each given option has been compared with it;
 * without one the options are taken as they stand, zeros included.
 */
#include "options/declared_units.h"

#include "options/option_rules.h"
#include "io/run_writers.h"

namespace tools {

namespace {

std::string metres(double value) { return float_text(static_cast<float>(value)); }

void check_option(const char* option, double given, double declared, const std::string& file, const char* what) {
    // Zero means the option was not given. The comparison is exact, so any other difference is
    // refused.
    if (given == 0 || given == declared) return;
    // The first letter of `what` picks the adjective: "cells" gives "wide", "slabs" gives "thick".
    throw option_error(std::string(option) + " " + metres(given) + " disagrees with " + file + ", which declares " +
                       what + " " + metres(declared) + " m" + (what[0] == 'c' ? " wide" : " thick") + "; leave " +
                       option + " out and the declaration is taken");
}

} // namespace

std::optional<double> working_units::iterations_a_year() const {
    if (!iteration_days) return std::nullopt;
    // An iteration of 0.5 days gives 730.5 iterations a year.
    return 365.25 / *iteration_days;
}

working_units units_for_tool(const std::optional<run_units>& declared, const std::string& settings_file,
                             double cell_size_option, double slab_thickness_option) {
    working_units units;
    if (!declared) {
        units.cell_size_m = cell_size_option;
        units.slab_thickness_m = slab_thickness_option;
        // Iteration length stays empty on this path, since no option supplies it, and
        // iterations_a_year then returns nothing.
        return units;
    }
    check_option("--cell-size", cell_size_option, declared->cell_size_m, settings_file, "cells");
    check_option("--slab-thickness", slab_thickness_option, declared->slab_thickness_m, settings_file, "slabs");
    units.cell_size_m = declared->cell_size_m;
    units.slab_thickness_m = declared->slab_thickness_m;
    units.iteration_days = declared->iteration_days;
    units.declared = true;
    return units;
}

std::string units_text(const run_units& units) {
    std::string text = "cells " + metres(units.cell_size_m) + " m wide, slabs " + metres(units.slab_thickness_m) +
                       " m thick";
    if (units.iteration_days) {
        text += ", an iteration " + metres(*units.iteration_days) + (*units.iteration_days == 1 ? " day" : " days");
    }
    return text;
}

} // namespace tools
