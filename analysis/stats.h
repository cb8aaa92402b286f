// The figures dune studies report for a landscape.
#pragma once

#include <string>

#include "model/model.h"

namespace tools {

struct landscape_stats {
    long long sand_volume = 0; // sum of the heights, in slabs
    double mean_height = 0;    // slabs
    int max_height = 0;        // slabs
    double height_sd = 0;      // slabs, over all cells (population)
    double bare_fraction = 0;  // cells with height 0 or less
    double vegetated_fraction = 0; // cells with vegetation 0.3 or more, the threshold of the steeper repose
    double mean_vegetation = 0;
    double shadow_fraction = 0;    // cells in the wind shadow for the wind
    double crest_spacing = 0;      // cells along the wind; 0 when the heights are level
};

landscape_stats measure(const landscape& land, wind_period wind);

// Strongest wavelength of the relief along the grid axis nearest to the wind,
// projected onto the wind's direction (see the .cpp).
double crest_spacing(const landscape& land, wind_period wind);

// The run a row belongs to: its id and seed (blank when not known).
struct run_label {
    std::string id;
    int seed = -1;
};

std::string stats_header();
// Columns vegdune-stats adds after those of stats_header(), named for what
// they count: sandless_fraction (cells with height 0 or less, the same as
// bare_fraction, which stays for stored scripts) and unvegetated_fraction
// (cells with vegetation below 0.3).
std::string named_fractions_header();
std::string named_fractions(const landscape_stats& stats);
std::string stats_row(const std::string& set, int iteration, const landscape_stats& stats,
                      const run_label& run = {});

} // namespace tools
