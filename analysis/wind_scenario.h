// A wind record turned into the 12 periods of a scenario. Each period gathers
// some of the record's drift (a calendar month, or a 30-degree class of the
// direction the wind comes from, the first centred on north). Its hop points
// along the resultant drift of that part: of the whole-cell hops no longer
// than the hop length, the one of the nearest direction (of equal directions
// the longest), on the grid's compass (x east; dy > 0 toward higher rows,
// which lie south: row 0 is the northern edge). Its duration is in proportion
// to that resultant divided by the hop's length, since a period moves sand
// about in proportion to its iterations times its hop.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "analysis/drift.h"
#include "model/model.h"

namespace tools {

enum class period_grouping { months, directions };

struct scenario_choice {
    period_grouping periods = period_grouping::directions;
    double hop_length = 3;      // cells, at least 1
    int cycle_iterations = 1200; // the 12 periods together
    int total_iterations = 0;   // 0: one cycle
    int season_iterations = 0;  // 0: one cycle
};

struct period_plan {
    std::string name;           // "Jan" or "from N"
    drift_sum drift;            // the part of the record's drift it stands for
    double wanted = 0;          // bearing of that part's resultant (NaN when none)
    double error = 0;           // degrees between the hop and `wanted` (0 when none)
};

struct wind_scenario {
    wind_period periods[PERIOD_COUNT]{};
    int total_iterations = 0;
    int season_iterations = 0;
    std::array<period_plan, PERIOD_COUNT> plans;
    drift_sum played; // what the run plays: sum of iterations x hop (cells), DP the sum of iterations x |hop|
    double largest_error = 0;
};

// The hop of length at most `length` cells whose direction is nearest to `bearing`
// (degrees from north), the longest of equal directions: x east, y south.
// (0, 0) for a bearing that is NaN.
wind_period nearest_hop(double bearing, double length);
// The bearing of a hop on the grid's compass (dy > 0 is south).
double hop_bearing(wind_period hop);

// Refuses (wind_record_error) a record without drift (no wind above the threshold).
wind_scenario plan_scenario(const wind_record& record, const drift_report& drift, const scenario_choice& choice);

// Writes the scenario into the record (periods and run lengths), the landscape untouched.
void put_scenario(const wind_scenario& scenario, model_record& record);

// Where a scenario went, and for a run directory the lee geometry it runs under.
struct scenario_destination {
    std::string file;
    std::optional<lee_geometry> lee; // none for a scenario file alone
};

// Writes the scenario file `file`, or with `run_dir` the scenario file that
// run directory's list names, and then the directory's lee geometry: `lee`
// when given, else the one its run_settings.json states, else mirrored,
// written there (its other keys kept). Refuses (tool_error) a run directory
// that is none or has run already ("DIR has run already (results, snapshots
// or checkpoints): ..."), and (run_refused) a settings file that does not
// read or a file that cannot be written.
scenario_destination write_wind_scenario(const wind_scenario& scenario, const std::string& file,
                                         const std::string& run_dir, std::optional<lee_geometry> lee = {});

} // namespace tools
