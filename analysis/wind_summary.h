// What vegdune-wind reports of a record: its observations, calms and gaps,
// the drift figures for the whole record and by month, and the scenario made
// of it beside the record's figures; as text for people or as one JSON object.
#pragma once

#include <optional>
#include <string>

#include "analysis/drift.h"
#include "analysis/wind_scenario.h"

namespace tools {

struct written_scenario {
    wind_scenario scenario;
    scenario_choice choice;
    std::string file; // where it went
};

// The record and its drift: observations, time step, calms, gaps, DP, RDP, RDD,
// RDP/DP and their classes, DP by direction class and the months.
std::string drift_text(const wind_record& record, const drift_report& drift);
// The scenario's periods and its drift beside the record's.
std::string scenario_text(const drift_report& drift, const written_scenario& written);
// Everything as one JSON object: dp, rdp, rdd (null when none), rdp_dp, the
// classes, by_direction, by_month, the time and, when written, the scenario.
std::string drift_json(const wind_record& record, const drift_report& drift,
                       const std::optional<written_scenario>& written);

} // namespace tools
