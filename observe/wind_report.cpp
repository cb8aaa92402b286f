/*
 * Answers one wind request, from options to printed report. There are two paths: a finished run's
 * realised drift, printed at once, or wind records, which are read, merged into one record, turned
 * into a drift report and printed as text or JSON. On the second path the scenario is written
 * before the figures are printed, because the JSON includes it, and the rose is drawn last.
 * Refusals from the record readers are turned into tool_error on the way out.
 */
#include "observe/wind_report.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "analysis/wind_summary.h"
#include "formats/common.h"
#include "formats/wind_netcdf.h"
#include "observe/realised_drift.h"
#include "options/option_rules.h"
#include "picture/canvas.h"
#include "picture/sand_rose.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

constexpr std::size_t PROBLEMS_SHOWN = 20;

void report_problems(const wind_record& record) {
    // Flushed first, so that buffered output and these lines keep their order when both streams
    // share a terminal. With 23 problems, 20 are printed and the last line counts 3 more.
    std::fflush(stdout);
    for (std::size_t k = 0; k < record.problems.size() && k < PROBLEMS_SHOWN; ++k) {
        std::fprintf(stderr, "vegdune-wind: %s\n", record.problems[k].c_str());
    }
    if (record.problems.size() > PROBLEMS_SHOWN) {
        std::fprintf(stderr, "vegdune-wind: ... and %zu more bad rows or values, left out like those\n",
                     record.problems.size() - PROBLEMS_SHOWN);
    }
}

// A unit of --units, its aliases (kn, kt, ms, kmh) included.
speed_unit unit_named(const std::string& name) {
    if (name == "m/s" || name == "ms") return speed_unit::metres_per_second;
    if (name == "km/h" || name == "kmh") return speed_unit::km_per_hour;
    if (name == "mph") return speed_unit::miles_per_hour;
    // Every name not matched above ends here, which is how kn, kt and knots are read.
    return speed_unit::knots;
}

std::pair<double, double> parse_point(const std::string& text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) throw option_error("--at must be LATITUDE,LONGITUDE in degrees, not \"" + text + "\"");
    // Only the first comma splits, so "52,4,1" leaves "4,1" as the longitude, which read_real
    // refuses for its trailing text. The longitude range admits both the -180 to 180 and the 0 to
    // 360 convention.
    return {read_real("--at", text.substr(0, comma), range_rule(-90, 90, "degrees of latitude")),
            read_real("--at", text.substr(comma + 1), range_rule(-360, 360, "degrees of longitude"))};
}

// The options that go together, checked before any record is read.
void check_request(const wind_request& r) {
    if (r.records.empty()) throw tool_error("give a wind RECORD (or --realised DIR for a run's realised drift)");
    if (!r.scenario_file.empty() && !r.run_dir.empty()) throw tool_error("give either --scenario or --run, not both");
    if (!r.lee.empty() && r.run_dir.empty()) throw tool_error("--lee-geometry is the run directory's: give --run DIR too");
    if (!r.title.empty() && r.rose.empty()) throw tool_error("--title names the rose: give --rose FILE too");
    // The format itself is not kept; the call is made for its refusal, before any record is read.
    if (!r.rose.empty()) format_of(r.rose, {picture_format::png, picture_format::svg, picture_format::pdf});
}

// The scenario of the record, written into its file or run directory.
written_scenario write_scenario(const wind_request& r, const wind_record& record, const drift_report& drift) {
    written_scenario written{plan_scenario(record, drift, r.choice), r.choice, "", std::nullopt};
    // Stays empty when no geometry was asked for, so that the directory's own holds. The geometry
    // reported later is therefore taken from what the write returns, not from the request.
    const std::optional<lee_geometry> asked =
        r.lee.empty() ? std::nullopt : std::optional(r.lee == "legacy" ? lee_geometry::legacy : lee_geometry::mirrored);
    const scenario_destination went = write_wind_scenario(written.scenario, r.scenario_file, r.run_dir, asked);
    written.file = went.file;
    written.lee = went.lee;
    return written;
}

void report_record(const wind_request& r, const std::optional<std::pair<double, double>>& at) {
    std::vector<wind_record> parts;
    for (const std::string& path : r.records) parts.push_back(formats::read_wind_file(path, r.columns, at));
    const wind_record record = merge_records(std::move(parts));
    report_problems(record);
    // Hours become seconds here: a gap of 2 is passed as 7200, and 0 stays 0, which asks for the
    // default.
    const drift_report drift = compute_drift(record, r.options, r.gap_hours * 3600);
    std::optional<written_scenario> written;
    if (!r.scenario_file.empty() || !r.run_dir.empty()) written = write_scenario(r, record, drift);
    // With JSON, standard output must hold the one object and nothing else, so the line about the
    // rose moves to standard error.
    std::FILE* notes = r.json ? stderr : stdout;
    std::fputs(r.json ? drift_json(record, drift, written).c_str() : drift_text(record, drift).c_str(), stdout);
    if (written && !r.json) std::fputs(scenario_text(drift, *written).c_str(), stdout);
    if (written) {
        const std::string note = lee_note(written->scenario, written->lee);
        if (!note.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "vegdune-wind: note: %s\n", note.c_str());
        }
    }
    if (!r.rose.empty()) {
        const rose_size size = write_sand_rose(r.rose, drift, r.title, record.source);
        std::fprintf(notes, "wrote %s: %d x %d pixels\n", r.rose.c_str(), size.width, size.height);
    }
}

} // namespace

void report_wind(wind_request r) {
    if (!r.realised.empty()) {
        if (!r.records.empty()) throw tool_error("give either RECORD... or --realised DIR, not both");
        const realised_report report = realised_drift(r.realised);
        std::fputs(r.json ? realised_json(report).c_str() : realised_text(report).c_str(), stdout);
        return;
    }
    check_request(r);
    // The request is held by value because its column unit and period grouping are completed here,
    // before report_record uses them.
    if (!r.units.empty()) r.columns.unit = unit_named(r.units);
    r.choice.periods = r.periods == "months" ? period_grouping::months : period_grouping::directions;
    const auto at = r.at.empty() ? std::optional<std::pair<double, double>>() : parse_point(r.at);
    try {
        report_record(r, at);
    } catch (const wind_record_error& refused) {
        throw tool_error(refused.what());
    } catch (const formats::formats_error& refused) {
        throw tool_error(refused.what());
    }
}

} // namespace tools
