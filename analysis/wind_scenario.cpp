/*
 * Turns a wind record and its drift into a repeating cycle of cell hops for the model.
 * plan_scenario groups the drift shares by month or direction, picks a hop for each period with
 * nearest_hop, divides the cycle's iterations with apportion, and then plays the run through to
 * sum the drift those whole hops make. write_wind_scenario stores the plan in a model record and
 * writes it, either to a file of its own or into a run directory without results.
 */
#include "analysis/wind_scenario.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "io/run_writers.h"
#include "io/run_settings.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

constexpr double DEGREES = std::numbers::pi / 180.0;
const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The result is 0 to 180 whichever way round the bearings come: 350 and 10 differ by 340, which
// becomes 20.
double angle_between(double a, double b) {
    double d = std::fabs(std::fmod(a - b, 360.0));
    return d > 180 ? 360 - d : d;
}

// Whole iterations in proportion to the weights, summing to `total` (largest remainders).
std::array<int, PERIOD_COUNT> apportion(const std::array<double, PERIOD_COUNT>& weight, int total) {
    std::array<int, PERIOD_COUNT> n{};
    const double sum = std::accumulate(weight.begin(), weight.end(), 0.0);
    std::array<double, PERIOD_COUNT> rest{};
    int given = 0;
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        const double exact = sum > 0 ? weight[k] / sum * total : 0;
        n[k] = static_cast<int>(std::floor(exact));
        rest[k] = exact - n[k];
        given += n[k];
    }
    std::array<int, PERIOD_COUNT> order{};
    std::iota(order.begin(), order.end(), 0);
    // Equal remainders favour the earlier period, as the sort is stable. Three equal weights and a
    // total of 100 get 33 each, and the one left over makes the first 34.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rest[a] > rest[b]; });
    for (int k = 0; given < total && k < PERIOD_COUNT; ++k) {
        // The weight test keeps a period without drift at zero iterations.
        if (weight[order[k]] > 0) ++n[order[k]], ++given;
    }
    return n;
}

} // namespace

double hop_bearing(wind_period hop) {
    // dy grows toward the south, so it is negated to give a bearing clockwise from north: dx 1, dy
    // 0 is 90, and dx 0, dy 1 is 180.
    double b = std::atan2(static_cast<double>(hop.dx), static_cast<double>(-hop.dy)) / DEGREES;
    if (b < 0) b += 360;
    return b;
}

wind_period nearest_hop(double bearing, double length) {
    // A hop of zero cells stands for no direction, and plan_scenario passes over it.
    if (std::isnan(bearing)) return wind_period{0, 0, 0};
    // The small margin admits a length that rounding left just under a whole number.
    const int reach = static_cast<int>(std::floor(length + 1e-9));
    wind_period best{0, 0, 0};
    double best_error = 0, best_length = 0;
    for (int dx = -reach; dx <= reach; ++dx) {
        for (int dy = -reach; dy <= reach; ++dy) {
            const double hop = std::hypot(dx, dy);
            // The reach is a circle, not a square: length 2 admits (1, 1) but not (2, 2).
            if ((dx == 0 && dy == 0) || hop > length + 1e-9) continue;
            const double error = angle_between(hop_bearing(wind_period{dx, dy, 0}), bearing);
            // The nearest direction; of equal directions the longest hop.
            const bool better = (best.dx == 0 && best.dy == 0) || error < best_error - 1e-9 ||
                                (error <= best_error + 1e-9 && hop > best_length);
            if (better) {
                best = wind_period{dx, dy, 0};
                best_error = error;
                best_length = hop;
            }
        }
    }
    return best;
}

wind_scenario plan_scenario(const wind_record& record, const drift_report& drift, const scenario_choice& choice) {
    if (!(drift.whole.dp > 0)) {
        throw wind_record_error(record.source + ": no wind above the threshold of " +
                                format_message("%g", drift.options.threshold_knots) + " knots, so no drift to make a scenario of");
    }
    wind_scenario s;
    for (const drift_share& share : drift_shares(record, drift.time, drift.options.threshold_knots)) {
        const int k = choice.periods == period_grouping::months ? share.month : sector_of(share.from, PERIOD_COUNT);
        s.plans[k].drift.add(share);
    }
    std::array<double, PERIOD_COUNT> weight{};
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        period_plan& p = s.plans[k];
        p.name = choice.periods == period_grouping::months ? std::string(MONTHS[k]) : format_message("from %03d", k * 30);
        p.wanted = p.drift.rdd();
        s.periods[k] = nearest_hop(p.wanted, choice.hop_length);
        // The weight stays 0, so apportion gives this period no iterations.
        if (s.periods[k].dx == 0 && s.periods[k].dy == 0) continue;
        p.error = angle_between(hop_bearing(s.periods[k]), p.wanted);
        // A longer hop carries more per iteration and so needs fewer of them. Two periods of equal
        // drift with hops of 2 and 1 cells share 12 iterations as 4 and 8, which is 8 cells each.
        weight[k] = p.drift.rdp() / std::hypot(s.periods[k].dx, s.periods[k].dy);
    }
    const std::array<int, PERIOD_COUNT> n = apportion(weight, choice.cycle_iterations);
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        s.periods[k].iterations = n[k];
        // A period that gets no iterations is never played, so its error does not count.
        if (n[k] > 0) s.largest_error = std::max(s.largest_error, s.plans[k].error);
    }
    s.total_iterations = choice.total_iterations > 0 ? choice.total_iterations : choice.cycle_iterations;
    s.season_iterations = choice.season_iterations > 0 ? choice.season_iterations : choice.cycle_iterations;
    // The drift as the run plays it: the periods in turn, the last cut short at the run's length.
    long long left = s.total_iterations;
    for (int k = 0; left > 0; k = (k + 1) % PERIOD_COUNT) {
        // With periods of 4 and 8 and a run of 14, the cycle plays 4 and 8, then 2 more of the
        // first.
        const long long played = std::min<long long>(left, s.periods[k].iterations);
        left -= played;
        const wind_period& h = s.periods[k];
        // Sums the length of the hops whatever their direction, while east and north let opposite
        // hops cancel.
        s.played.dp += played * std::hypot(h.dx, h.dy);
        s.played.east += played * h.dx;
        s.played.north -= played * h.dy;
    }
    return s;
}

// Replaces the periods and the two iteration counts; the record's other fields stay as they were.
void put_scenario(const wind_scenario& scenario, model_record& record) {
    for (int k = 0; k < PERIOD_COUNT; ++k) record.periods[k] = scenario.periods[k];
    record.total_iterations = scenario.total_iterations;
    record.season_iterations = scenario.season_iterations;
}

scenario_destination write_wind_scenario(const wind_scenario& scenario, const std::string& file,
                                         const std::string& run_dir, std::optional<lee_geometry> lee) {
    if (run_dir.empty()) {
        auto record = std::make_unique<model_record>();
        put_scenario(scenario, *record);
        write_scenario_file(*record, file);
        return {file, std::nullopt};
    }
    run_directory run = open_run_directory(run_dir);
    // One sign of an earlier run is enough, and the test comes before anything is written.
    const bool ran = is_file(run.output.heights) || !find_snapshots(run).empty() || !find_checkpoints(run).empty();
    if (ran) {
        throw tool_error(run_dir + " has run already (results, snapshots or checkpoints): its results would not be of "
                         "this scenario; give a fresh run directory (vegdune-init) or --scenario FILE");
    }
    const std::string target = run.scenario();
    run_settings settings = run.settings;
    put_scenario(scenario, *run.record);
    write_scenario_file(*run.record, target);
    // A directory that states its geometry keeps it unless told; one that states none gets the sound one.
    const std::optional<lee_geometry> stated = settings.lee;
    settings.lee = lee ? *lee : settings.lee.value_or(lee_geometry::mirrored);
    // An unstated geometry differs from any value, so the default is written down as well; an
    // unchanged one leaves the settings file alone.
    if (settings.lee != stated) write_run_settings(run_dir, settings);
    return {target, settings.lee};
}

} // namespace tools
