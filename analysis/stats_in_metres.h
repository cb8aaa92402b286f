// The figures of a run that declares its units, in metres: the columns
// vegdune-stats adds when any run it reports declares them.
#pragma once

#include <optional>
#include <string>

#include "analysis/stats.h"
#include "io/run_settings.h"

namespace tools {

// ",sand_volume_m3,mean_height_m,max_height_m,height_sd_m,crest_spacing_m"
std::string metre_columns_header();
// The row's figures in metres (volume in cubic metres: slabs times a slab's
// thickness times a cell's area); blanks for a run without units.
std::string metre_columns(const landscape_stats& stats, const std::optional<run_units>& units);

} // namespace tools
