/*
 * Turns a wind record into drift figures. drift_shares gives each wind above the threshold a
 * scalar dp and an east/north vector; compute_drift adds these into the whole, the month and the
 * wind's sector. time_shares has to run first, because the weights come from its seconds and
 * observed total. Resultant, bearing and ratio are worked out from the sums on demand.
 */
#include "analysis/drift.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tools {

namespace {
constexpr double DEGREES = std::numbers::pi / 180.0;
}

std::vector<drift_share> drift_shares(const wind_record& record, const record_time& time, double threshold_knots) {
    std::vector<drift_share> shares;
    for (std::size_t k = 0; k < record.observations.size(); ++k) {
        const wind_observation& obs = record.observations[k];
        // The negated comparison also drops a speed that is NaN, as well as one exactly at the
        // threshold.
        if (obs.kind != wind_observation::wind || !(obs.knots > threshold_knots)) continue;
        drift_share s;
        s.month = month_of(obs.time);
        s.from = obs.from_degrees;
        const double v = obs.knots;
        // With a threshold of 12, 20 knots over a tenth of the time gives 400 * 8 * 0.1 = 320.
        s.dp = v * v * (v - threshold_knots) * (time.seconds[k] / time.observed);
        const double toward = (obs.from_degrees + 180.0) * DEGREES;
        s.east = s.dp * std::sin(toward);
        s.north = s.dp * std::cos(toward);
        shares.push_back(s);
    }
    return shares;
}

double drift_sum::rdp() const {
    // Opposed winds of equal drift cancel but for the rounding of their sines: no resultant.
    const double r = std::hypot(east, north);
    return r <= 1e-9 * dp ? 0.0 : r;
}

double drift_sum::rdd() const {
    if (rdp() == 0) return std::numeric_limits<double>::quiet_NaN();
    // East comes first so that the angle runs clockwise from north: east 1, north 0 gives 90.
    double b = std::atan2(east, north) / DEGREES;
    if (b < 0) b += 360.0;
    // A tiny negative angle plus 360 can round to 360 itself, which is north again.
    return b >= 360.0 ? 0.0 : b;
}

double drift_sum::ratio() const {
    if (!(dp > 0)) return std::numeric_limits<double>::quiet_NaN();
    // Rounding can put the resultant of one direction a hair past the sum.
    return std::min(1.0, rdp() / dp);
}

const char* energy_class(double dp) {
    if (dp < 200) return "low";
    if (dp < 400) return "intermediate";
    return "high";
}

const char* variability_class(double ratio) {
    // NaN fails both comparisons below and would otherwise come out as "high".
    if (std::isnan(ratio)) return "none";
    if (ratio < 0.3) return "low";
    if (ratio <= 0.8) return "intermediate";
    return "high";
}

const char* variability_winds(double ratio) {
    if (std::isnan(ratio)) return "no drift";
    if (ratio < 0.3) return "complex or multimodal winds";
    if (ratio <= 0.8) return "obtuse bimodal winds";
    return "narrow unimodal winds";
}

const char* compass_name(double bearing) {
    static const char* names[] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                  "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
    if (std::isnan(bearing)) return "-";
    return names[sector_of(bearing, 16)];
}

int sector_of(double from, int count) {
    const double width = 360.0 / count;
    // Half a width centres sector 0 on north: of 16 sectors, 350 becomes 361.25, wraps to 1.25 and
    // lands in 0.
    double b = std::fmod(from + width / 2, 360.0);
    if (b < 0) b += 360.0;
    const int k = static_cast<int>(b / width);
    return k >= count ? 0 : k;
}

double sector_centre(int sector, int count) { return sector * 360.0 / count; }

drift_report compute_drift(const wind_record& record, const drift_options& options, double gap_after) {
    drift_report r;
    r.options = options;
    r.time = time_shares(record, gap_after);
    // Sized before the loop, which indexes by sector_of unchecked; the sector count must be
    // positive.
    r.by_sector.assign(options.sectors, 0.0);
    for (std::vector<double>& m : r.month_sectors) m.assign(options.sectors, 0.0);
    for (const drift_share& s : drift_shares(record, r.time, options.threshold_knots)) {
        r.whole.add(s);
        r.months[s.month].add(s);
        const int sector = sector_of(s.from, options.sectors);
        r.by_sector[sector] += s.dp;
        r.month_sectors[s.month][sector] += s.dp;
    }
    // Calms count here though they add no drift, so a month can have time but zero dp.
    for (std::size_t k = 0; k < record.observations.size(); ++k) {
        if (record.observations[k].kind == wind_observation::missing) continue;
        r.month_seconds[month_of(record.observations[k].time)] += r.time.seconds[k];
    }
    return r;
}

} // namespace tools
