/*
 * Compares the sand drift a run's wind scenario asked for with the drift its slabs made. The asked
 * side replays the scenario over the iterations done, and the realised side takes the hop counts
 * stored in the run record; both are multiplied by the same period hop, so they differ only in
 * what is counted. Each period's sums are added into run totals, which then serve as the
 * denominators of the shares. The text and JSON writers work from the finished report alone and
 * read no files.
 */
#include "observe/realised_drift.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "observe/run_record.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

// Multiplies one hop vector by a count: 10 times a hop of (3, 4) gives dp 50, east 30 and north
// -40.
drift_sum drift_of(std::int64_t times, wind_period hop) {
    drift_sum d;
    d.dp = static_cast<double>(times) * std::hypot(static_cast<double>(hop.dx), static_cast<double>(hop.dy));
    d.east = static_cast<double>(times) * hop.dx;
    d.north = -static_cast<double>(times) * hop.dy; // dy > 0 is south
    return d;
}

// dp adds lengths while east and north add as a vector, so opposed winds cancel only in the
// latter: 10 hops of (1, 0) and 10 of (-1, 0) leave dp 20 and east 0.
void add(drift_sum& to, const drift_sum& d) {
    to.dp += d.dp;
    to.east += d.east;
    to.north += d.north;
}

// The iterations each period was played for in the first `done` iterations:
// the periods in turn, the last cut short.
void play(realised_report& r, const model_record& record) {
    // With periods of 5 and 3 iterations, the rest 0, and 12 done, the first gets 5, the second 3,
    // then the first 4 more: 9 and 3. Negative lengths count as 0, and without the `any` test a
    // scenario of empty periods would loop for ever.
    std::int64_t left = r.iterations_done;
    bool any = false;
    for (const wind_period& p : record.periods) any = any || p.iterations > 0;
    for (int k = 0; any && left > 0; k = (k + 1) % PERIOD_COUNT) {
        const std::int64_t played = std::min<std::int64_t>(left, std::max(0, record.periods[k].iterations));
        r.periods[k].iterations_played += played;
        left -= played;
    }
}

// The result refers into `object`, which must outlive it.
const nlohmann::json& field(const nlohmann::json& object, const char* key, const std::string& path) {
    if (!object.is_object() || !object.contains(key)) {
        throw tool_error("the run record " + path + " holds no transport counts (" + key +
                         " missing): the run was made by an earlier version; run it again to count them");
    }
    return object.at(key);
}

std::string bearing_text(double b) {
    return std::isnan(b) ? std::string("none") : format_message("%.0f\u00b0 (%s)", b, compass_name(b));
}

std::string share_text(double part, double whole) {
    return whole > 0 ? format_message("%.1f%%", 100.0 * part / whole) : std::string("-");
}

// Undefined values (NaN) become null, as does the share of a zero total. The share here is a
// fraction, 0.25 where the text table prints 25.0%.
nlohmann::ordered_json sum_json(const drift_sum& d, double whole) {
    const auto or_null = [](double v) { return std::isnan(v) ? nlohmann::ordered_json() : nlohmann::ordered_json(v); };
    return {{"dp", d.dp}, {"rdp", d.rdp()}, {"rdd", or_null(d.rdd())}, {"rdp_dp", or_null(d.ratio())},
            {"share", whole > 0 ? nlohmann::ordered_json(d.dp / whole) : nlohmann::ordered_json()}};
}

} // namespace

realised_report realised_drift(const std::string& dir) {
    const run_directory run = open_run_directory(dir);
    const std::optional<run_record> record = run_record::read(dir);
    const std::string path = run.run_record();
    if (!record) throw tool_error(dir + " holds no run record (" + RECORD_NAME + "): it has not run with vegdune-run");
    // Reparsed into the plain json type that `field` takes; `counts` and `periods` below point
    // into this copy, so it has to stay alive through the loop.
    const nlohmann::json transport = nlohmann::json::parse(record->json().dump());
    const nlohmann::json& counts = field(transport, "transport", path);
    const nlohmann::json& periods = field(counts, "periods", path);
    // The loop below indexes the array without a bounds check, so its length is settled here.
    if (!periods.is_array() || periods.size() != PERIOD_COUNT) {
        throw tool_error("the run record " + path + " is damaged (transport periods are not 12)");
    }
    realised_report r;
    r.dir = dir;
    r.run_id = record->run_id();
    r.lee_geometry = record->lee_geometry();
    const auto& done = record->json().value("iterations_done", nlohmann::ordered_json(0));
    r.iterations_done = done.is_number_integer() ? done.get<std::int64_t>() : 0;
    r.total_iterations = run.record->total_iterations;
    r.partial = counts.value("partial", false);
    // Needs iterations_done set, and must run before the loop, which turns iterations_played into
    // the asked drift.
    play(r, *run.record);
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        const nlohmann::json& p = periods[k];
        period_realised& out = r.periods[k];
        out.hop = run.record->periods[k];
        // Recorded hop counts mean a distance only with the hop they were made with, so a scenario
        // whose hops differ is refused. A missing dx or dy reads as 0.
        if (p.value("dx", 0) != out.hop.dx || p.value("dy", 0) != out.hop.dy) {
            throw tool_error(format_message("the scenario of %s changed since run %s: period %d hops (%d, %d) now, "
                                            "(%d, %d) in %s",
                                            dir.c_str(), r.run_id.c_str(), k + 1, out.hop.dx, out.hop.dy,
                                            p.value("dx", 0), p.value("dy", 0), path.c_str()));
        }
        out.slabs = p.value("slabs", std::int64_t{0});
        out.hops = p.value("hops", std::int64_t{0});
        out.asked = drift_of(out.iterations_played, out.hop);
        out.realised = drift_of(out.hops, out.hop);
        add(r.asked, out.asked);
        add(r.realised, out.realised);
    }
    return r;
}

std::string realised_text(const realised_report& r) {
    std::string s = format_message("run %s in %s: %lld of %lld iterations, lee geometry %s%s\n", r.run_id.c_str(),
                                   r.dir.c_str(), static_cast<long long>(r.iterations_done),
                                   static_cast<long long>(r.total_iterations), r.lee_geometry.c_str(),
                                   r.partial ? "; counted only from a resume on (partial)" : "");
    s += "  period   dx  dy  iterations      slabs       hops  hops/slab  toward        asked   realised\n";
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        const period_realised& p = r.periods[k];
        // A period that neither played nor moved a slab gets no row, whereas the JSON lists every
        // period.
        if (p.iterations_played == 0 && p.slabs == 0) continue;
        const bool blows = p.hop.dx != 0 || p.hop.dy != 0;
        // The c_str() pointers belong to temporaries that live until this whole statement ends;
        // they cannot be moved into variables as pointers.
        s += format_message("  %6d  %3d %3d  %10lld %10lld %10lld  %9s  %-12s %7s %10s\n", k + 1, p.hop.dx, p.hop.dy,
                            static_cast<long long>(p.iterations_played), static_cast<long long>(p.slabs),
                            static_cast<long long>(p.hops),
                            p.slabs > 0 ? format_message("%.2f", static_cast<double>(p.hops) / p.slabs).c_str() : "-",
                            blows ? bearing_text(p.asked.rdd()).c_str() : "calm",
                            share_text(p.asked.dp, r.asked.dp).c_str(), share_text(p.realised.dp, r.realised.dp).c_str());
    }
    const auto ratio = [](double v) { return std::isnan(v) ? std::string("-") : format_message("%.2f", v); };
    // The two DP figures have different units, iterations times cells here and slabs times cells
    // below, so compare directions, ratios and shares rather than the amounts.
    s += format_message("asked (iterations x hop):    RDD %s, RDP/DP %s, RDP %.1f of DP %.1f iteration cells\n",
                        bearing_text(r.asked.rdd()).c_str(), ratio(r.asked.ratio()).c_str(), r.asked.rdp(), r.asked.dp);
    s += format_message("realised (slab hops x hop):  RDD %s, RDP/DP %s, RDP %.1f of DP %.1f slab cells\n",
                        bearing_text(r.realised.rdd()).c_str(), ratio(r.realised.ratio()).c_str(), r.realised.rdp(),
                        r.realised.dp);
    return s;
}

std::string realised_json(const realised_report& r) {
    nlohmann::ordered_json j;
    j["dir"] = r.dir;
    j["run_id"] = r.run_id;
    j["lee_geometry"] = r.lee_geometry;
    j["iterations_done"] = r.iterations_done;
    j["total_iterations"] = r.total_iterations;
    j["partial"] = r.partial;
    j["periods"] = nlohmann::ordered_json::array();
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        const period_realised& p = r.periods[k];
        j["periods"].push_back({{"period", k + 1}, {"dx", p.hop.dx}, {"dy", p.hop.dy},
                                {"iterations", p.iterations_played}, {"slabs", p.slabs}, {"hops", p.hops},
                                {"asked", sum_json(p.asked, r.asked.dp)},
                                {"realised", sum_json(p.realised, r.realised.dp)}});
    }
    // Each total is its own whole, so its share is 1, or null when nothing drifted.
    j["asked"] = sum_json(r.asked, r.asked.dp);
    j["realised"] = sum_json(r.realised, r.realised.dp);
    return j.dump(2) + "\n";
}

} // namespace tools
