// Drift potentials of a wind record in the conventional vector units: each
// observation of speed V knots above the threshold Vt that lasted the share f
// of the record's time adds V^2 (V - Vt) f (the same as V^2 (V - Vt) t / 100
// with t in percent), pointed toward where the wind blows. Their sum is the
// drift potential DP; the vector sum the resultant RDP, whose bearing RDD is
// where the resultant drift points.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "analysis/wind_record.h"

namespace tools {

struct drift_options {
    double threshold_knots = 12; // the threshold of sand transport
    int sectors = 16;            // direction classes of the wind (from N clockwise, the first centred on north)
};

// One observation's drift: in vector units, toward the bearing opposite its wind.
struct drift_share {
    int month = 0;         // 0 January ... 11
    double from = 0;       // bearing the wind comes from
    double dp = 0;
    double east = 0, north = 0;
};
// The drift of every observed wind above the threshold (calms, variables and
// winds below it move no sand and are left out; variable winds have no direction).
std::vector<drift_share> drift_shares(const wind_record& record, const record_time& time, double threshold_knots);

struct drift_sum {
    double dp = 0, east = 0, north = 0;
    void add(const drift_share& s) { dp += s.dp; east += s.east; north += s.north; }
    double rdp() const;   // 0 when it is below a billionth of DP, the rounding of cancelling winds
    double rdd() const;   // degrees from north toward which the resultant points; NaN when it is 0
    double ratio() const; // RDP / DP; NaN when DP is 0
};

// The conventional classes: energy low (DP < 200 VU), intermediate (200 to < 400),
// high (400 and more); directional variability from RDP/DP: low (< 0.3, complex
// or multimodal winds), intermediate (0.3 to 0.8, obtuse bimodal), high (> 0.8,
// narrow unimodal). "none" for a ratio that is not a number.
const char* energy_class(double dp);
const char* variability_class(double ratio);
const char* variability_winds(double ratio);

// The 16-point name of a bearing ("N", "NNE", ... "NNW").
const char* compass_name(double bearing);

struct drift_report {
    drift_options options;
    record_time time;
    drift_sum whole;
    std::vector<double> by_sector;       // DP of the winds from each sector
    std::array<drift_sum, 12> months;    // each month's part of the whole: the twelve add up to it
    std::array<double, 12> month_seconds{}; // observed time in each month
    std::array<std::vector<double>, 12> month_sectors;
};

// The sector of a bearing the wind comes from: sectors of 360/count degrees, the first centred on north.
int sector_of(double from, int count);
double sector_centre(int sector, int count);

// Refuses (wind_record_error) what time_shares refuses.
drift_report compute_drift(const wind_record& record, const drift_options& options, double gap_after);

} // namespace tools
