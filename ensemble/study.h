// vegdune-stats' questions of a sweep, in one call for its command line: the
// summary over seeds, the plot grouped by a varied setting, the phase diagram
// and the heat map of a figure.
#pragma once

#include <string>

#include "model/model.h"

namespace ensemble {

struct study_request {
    std::string dir;       // the ensemble
    bool snapshots = true; // the members' snapshots too
    bool given_wind = false;
    wind_period wind{1, 0, 0};
    bool summary = false;  // the tidy CSV of means, sds and confidence intervals
    std::string group_by;  // a plot by this varied setting
    std::string phase;     // "X" or "X,Y": a phase diagram over these varied settings
    std::string figure;    // with phase: a heat map of this figure instead of the classes
    std::string plot;      // the picture to write (group_by, phase)
    std::string title;
};

// Whether the request asks for any of these (else vegdune-stats goes its usual way).
bool is_study(const study_request& request);

// The CSV for the summary (empty when only a picture was asked for), after
// writing the picture. Refuses (refusal) a phase or group_by without a plot,
// a plot without either, and what the pieces refuse.
std::string run_study(const study_request& request);

} // namespace ensemble
