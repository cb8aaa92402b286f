// The files written from a run's grids carry the run's declarations: the cell
// side and slab thickness of its units (heights in metres) and its place.
// A tool's own unit options are checked against them (options/declared_units.h).
#pragma once

#include <string>

#include "formats/common.h"

namespace formats {

// From the run directory's run_settings.json. Without units the options stand
// as given (0: not given), as they always have. Refuses (tools::tool_error,
// one line) an option against the declaration and a settings file the loader
// would refuse.
void declare_run_in_metadata(file_metadata& meta, const std::string& run_dir, double cell_size_option,
                             double slab_thickness_option);

// From a snapshot series, which records its run's cell side, slab thickness
// (attributes) and place (its crs variable); likewise checked.
void declare_series_in_metadata(file_metadata& meta, const std::string& series, double cell_size_option,
                                double slab_thickness_option);

} // namespace formats
