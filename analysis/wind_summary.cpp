/*
 * Lays out a wind record, its drift report and, when there is one, the scenario written from it,
 * as text for people or as one JSON object. Both forms ask the same drift_sum methods for their
 * figures, and what is worked out here is little more than units, shares and layout. Text grows by
 * appending finished lines to one string, while the JSON is an ordered object whose keys come out
 * in the order they were inserted. A direction or ratio may be NaN, which the text shows as a word
 * or a dash and the JSON as null. The record must hold at least one observation and some observed
 * time, since its first and last entries are read and shares are divided by that time.
 */
#include "analysis/wind_summary.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "model/model.h"

namespace tools {

namespace {

// Indexed from 0, in the order of the report's months and month_seconds.
const char* MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 1800 s gives "30 min", 10800 s "3 h" and 5400 s "1.5 h". The test for more than 0 seconds sends
// an empty duration to the last line, so it reads "0 h" and not "0 min".
std::string hours(double seconds) {
    const double h = seconds / 3600.0;
    if (h < 1 && seconds > 0) return format_message("%.0f min", seconds / 60.0);
    return h == std::floor(h) ? format_message("%.0f h", h) : format_message("%.1f h", h);
}

// NaN is caught first, so compass_name is asked only about a real bearing.
std::string bearing_text(double b) {
    return std::isnan(b) ? std::string("none") : format_message("%.0f\u00b0 (%s)", b, compass_name(b));
}

std::string ratio_text(double r) { return std::isnan(r) ? std::string("-") : format_message("%.2f", r); }

std::string record_lines(const wind_record& record, const drift_report& d) {
    const record_time& t = d.time;
    const auto& obs = record.observations;
    // The strings made by time_text and hours are temporaries that last until the end of the whole
    // statement, so their c_str() pointers hold while the message is formatted. The same pattern
    // recurs in the calls below.
    std::string s = format_message("%s: %zu observations, %s to %s UTC, every %s\n", record.source.c_str(), obs.size(),
                                   time_text(obs.front().time).c_str(), time_text(obs.back().time).c_str(),
                                   hours(t.step).c_str());
    // The percentage is a share of the observed time, not of the number of observations: 36000
    // calm seconds in 360000 observed give 10.0%, however many rows they came from.
    s += format_message("  calms %lld (%.1f%% of the time observed)", t.calms, 100.0 * t.calm_seconds / t.observed);
    if (t.variables > 0) {
        s += format_message("; variable directions %lld (%.1f%%: they add to the time, not to the drift)", t.variables,
                            100.0 * t.variable_seconds / t.observed);
    }
    // The plural "s" is dropped for a count of exactly 1, so none reads "0 missing values".
    s += format_message("\n  gaps: %lld missing value%s (%s), %lld interval%s longer than %s (%s beyond the step)",
                        t.missing, t.missing == 1 ? "" : "s", hours(t.missing_seconds).c_str(), t.long_intervals,
                        t.long_intervals == 1 ? "" : "s", hours(t.gap_limit).c_str(),
                        hours(t.interval_gap_seconds).c_str());
    s += format_message("; bad rows left out: %lld\n", record.bad_rows);
    return s;
}

} // namespace

std::string drift_text(const wind_record& record, const drift_report& d) {
    std::string s = record_lines(record, d);
    const double ratio = d.whole.ratio();
    s += format_message("drift potential, threshold %g knots, t the share of the %s observed:\n",
                        d.options.threshold_knots, hours(d.time.observed).c_str());
    s += format_message("  DP %.1f VU (%s energy)   RDP %.1f VU   RDD %s   RDP/DP %s (%s: %s)\n", d.whole.dp,
                        energy_class(d.whole.dp), d.whole.rdp(), bearing_text(d.whole.rdd()).c_str(),
                        ratio_text(ratio).c_str(), variability_class(ratio), variability_winds(ratio));
    s += "  DP of the winds from:";
    // The separator goes before each entry, so no comma trails at the end. With 16 classes, k = 0
    // and k = 8 start a new line, giving two rows of eight. by_sector must hold at least
    // options.sectors entries.
    for (int k = 0; k < d.options.sectors; ++k) {
        const double c = sector_centre(k, d.options.sectors);
        s += format_message("%s %g\u00b0 %.1f", k % 8 == 0 ? "\n   " : ",", c, d.by_sector[k]);
    }
    s += "\n  month       DP      RDP   RDD         RDP/DP  observed\n";
    for (int m = 0; m < 12; ++m) {
        const drift_sum& x = d.months[m];
        s += format_message("  %-5s %8.1f %8.1f   %-11s %-7s %s\n", MONTH_NAMES[m], x.dp, x.rdp(),
                            bearing_text(x.rdd()).c_str(), ratio_text(x.ratio()).c_str(),
                            hours(d.month_seconds[m]).c_str());
    }
    s += "  (a month's DP and RDP are its part of the whole record's: the twelve add up to it)\n";
    return s;
}

// periods and plans are parallel arrays: entry k of one is the hop that stands for entry k of the
// other. The drift report serves only the closing comparison with the record.
std::string scenario_text(const drift_report& d, const written_scenario& w) {
    const wind_scenario& sc = w.scenario;
    std::string s = format_message("scenario written to %s: 12 periods (%s), hops of up to %g cells, %d iterations "
                                   "a cycle, total %d, seasons of %d\n",
                                   w.file.c_str(),
                                   w.choice.periods == period_grouping::months ? "months" : "30\u00b0 classes of the wind's origin",
                                   w.choice.hop_length, w.choice.cycle_iterations, sc.total_iterations,
                                   sc.season_iterations);
    s += "  period      dx  dy  iterations  drift toward  hop toward  error\n";
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        const period_plan& p = sc.plans[k];
        const wind_period& h = sc.periods[k];
        // A hop of (0, 0) has no direction, so its bearing and error are shown as dashes, not as
        // numbers that look like a result.
        const bool blows = h.dx != 0 || h.dy != 0;
        // Each conditional yields a pointer into a string that lives until this statement ends.
        // Keeping such a pointer in a variable beforehand would leave it dangling.
        s += format_message("  %-10s %3d %3d  %10d  %-12s  %-10s  %s\n", p.name.c_str(), h.dx, h.dy, h.iterations,
                            std::isnan(p.wanted) ? "no drift" : format_message("%.0f\u00b0", p.wanted).c_str(),
                            blows ? format_message("%.0f\u00b0", hop_bearing(h)).c_str() : "-",
                            blows ? format_message("%.1f\u00b0", p.error).c_str() : "-");
    }
    // The played drift is counted in iterations times cells and the record's in other units, so
    // only the ratio and the direction, which do not depend on the unit, are set side by side.
    s += format_message("  as the run plays it: RDP/DP %s (record %s), RDD %s (record %s); the largest direction "
                        "error of a period is %.1f\u00b0\n",
                        ratio_text(sc.played.ratio()).c_str(), ratio_text(d.whole.ratio()).c_str(),
                        bearing_text(sc.played.rdd()).c_str(), bearing_text(d.whole.rdd()).c_str(), sc.largest_error);
    return s;
}

namespace {

// A default-constructed value is null, which stands for NaN because JSON has no such number.
nlohmann::ordered_json number_or_null(double v) { return std::isnan(v) ? nlohmann::ordered_json() : nlohmann::ordered_json(v); }

// Shared by the whole record and each month, so both carry the same keys. variability_class is
// called even when the ratio is NaN, and so must have an answer for that.
nlohmann::ordered_json sum_json(const drift_sum& x) {
    return {{"dp", x.dp}, {"rdp", x.rdp()}, {"rdd", number_or_null(x.rdd())}, {"rdp_dp", number_or_null(x.ratio())},
            {"directional_class", variability_class(x.ratio())}};
}

// The class width follows from the number of entries: 16 entries are 22.5 degrees wide each. An
// empty list gives an empty array, and the division by n is never reached.
nlohmann::ordered_json sectors_json(const std::vector<double>& dp) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    const int n = static_cast<int>(dp.size());
    for (int k = 0; k < n; ++k) list.push_back({{"from", sector_centre(k, n)}, {"width", 360.0 / n}, {"dp", dp[k]}});
    return list;
}

} // namespace

std::string drift_json(const wind_record& record, const drift_report& d, const std::optional<written_scenario>& w) {
    const record_time& t = d.time;
    // The object starts as the whole record's sums, so dp, rdp and the rest sit at the top level
    // and not under a key of their own.
    nlohmann::ordered_json j = sum_json(d.whole);
    j["energy_class"] = energy_class(d.whole.dp);
    j["source"] = record.source;
    j["threshold_knots"] = d.options.threshold_knots;
    j["observations"] = record.observations.size();
    j["first"] = time_text(record.observations.front().time);
    j["last"] = time_text(record.observations.back().time);
    j["step_hours"] = t.step / 3600.0;
    j["observed_hours"] = t.observed / 3600.0;
    // Shares here are fractions of the observed time, where the text prints percentages: 0.1
    // against 10.0%.
    j["calms"] = {{"count", t.calms}, {"share", t.calm_seconds / t.observed}};
    j["variable"] = {{"count", t.variables}, {"share", t.variable_seconds / t.observed}};
    j["gaps"] = {{"missing_values", t.missing},       {"missing_hours", t.missing_seconds / 3600.0},
                 {"long_intervals", t.long_intervals}, {"long_interval_hours", t.interval_gap_seconds / 3600.0},
                 {"gap_limit_hours", t.gap_limit / 3600.0}};
    j["bad_rows"] = record.bad_rows;
    j["by_direction"] = sectors_json(d.by_sector);
    j["by_month"] = nlohmann::ordered_json::array();
    for (int m = 0; m < 12; ++m) {
        nlohmann::ordered_json month = sum_json(d.months[m]);
        month["month"] = m + 1;
        month["name"] = MONTH_NAMES[m];
        month["observed_hours"] = d.month_seconds[m] / 3600.0;
        month["by_direction"] = sectors_json(d.month_sectors[m]);
        j["by_month"].push_back(month);
    }
    // Without a scenario the key is absent, not null.
    if (w) {
        const wind_scenario& sc = w->scenario;
        nlohmann::ordered_json periods = nlohmann::ordered_json::array();
        for (int k = 0; k < PERIOD_COUNT; ++k) {
            const wind_period& h = sc.periods[k];
            const bool blows = h.dx != 0 || h.dy != 0;
            periods.push_back({{"name", sc.plans[k].name}, {"dx", h.dx}, {"dy", h.dy}, {"iterations", h.iterations},
                               {"drift_toward", number_or_null(sc.plans[k].wanted)},
                               {"hop_toward", blows ? nlohmann::ordered_json(hop_bearing(h)) : nlohmann::ordered_json()},
                               {"error", sc.plans[k].error}});
        }
        j["scenario"] = {{"file", w->file},
                         {"periods", periods},
                         {"total_iterations", sc.total_iterations},
                         {"season_iterations", sc.season_iterations},
                         {"rdp_dp", number_or_null(sc.played.ratio())},
                         {"rdd", number_or_null(sc.played.rdd())},
                         {"largest_error", sc.largest_error}};
    }
    // With its default settings dump throws when a string, such as the source name, is not valid
    // UTF-8.
    return j.dump(2) + "\n";
}

} // namespace tools
