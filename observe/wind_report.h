// vegdune-wind: a site's wind record turned into drift potentials, a sand
// rose and a scenario of 12 wind periods (into a file or a run directory), or
// the drift a finished run's slabs realised beside the drift it asked for.
#pragma once

#include <string>
#include <vector>

#include "analysis/drift.h"
#include "analysis/wind_record.h"
#include "analysis/wind_scenario.h"

namespace tools {

struct wind_request {
    std::vector<std::string> records; // CSV files, or netCDF files with u10 and v10, joined in time order
    std::string realised;             // instead of records: a run directory whose realised drift is wanted
    csv_columns columns;              // its unit is set from `units` when that is given
    std::string units;                // m/s, knots, km/h, mph (or ms, kn, kt, kmh); empty: by the column's name
    std::string at;                   // LAT,LON: the grid point of a netCDF record nearest to it; empty: none
    drift_options options;
    double gap_hours = 0;             // an interval longer than this is a gap; 0: three times the usual step
    bool json = false;                // one JSON object instead of text
    std::string rose;                 // the sand rose's picture (.png, .svg or .pdf); empty: none
    std::string title;                // above the rose
    std::string scenario_file;        // the scenario of the record into this file ...
    std::string run_dir;              // ... or into this run directory
    std::string lee;                  // with run_dir: mirrored or legacy; empty: the directory's own
    std::string periods = "directions"; // or months
    scenario_choice choice;           // its `periods` is set from `periods`
};

// Prints the figures (text, or JSON) on standard output, writes the scenario
// and the rose when asked, says on standard error the record's bad rows and
// values (the first 20, then how many more) and a note when the scenario's
// winds cast no lee under the directory's legacy geometry, and says what it
// wrote (on standard error beside JSON). Refuses (tool_error) records with
// --realised, neither, --scenario with --run, --lee-geometry without --run,
// --title without --rose, a rose of no known picture format, an --at that is
// no LATITUDE,LONGITUDE, and what reading the records, their drift, the
// scenario's destination and the realised drift refuse.
void report_wind(wind_request request);

} // namespace tools
