#include "app/tools/cli.h"
#include "analysis/wind_summary.h"
#include "formats/common.h"
#include "formats/wind_netcdf.h"
#include "picture/canvas.h"
#include "picture/sand_rose.h"

namespace tools {

namespace {

constexpr std::size_t PROBLEMS_SHOWN = 20;

void report_problems(const wind_record& record) {
    std::fflush(stdout);
    for (std::size_t k = 0; k < record.problems.size() && k < PROBLEMS_SHOWN; ++k) {
        std::fprintf(stderr, "vegdune-wind: %s\n", record.problems[k].c_str());
    }
    if (record.problems.size() > PROBLEMS_SHOWN) {
        std::fprintf(stderr, "vegdune-wind: ... and %zu more bad rows or values, left out like those\n",
                     record.problems.size() - PROBLEMS_SHOWN);
    }
}

// Winds toward the west or north have no lee in the model's shadow test: say so.
void note_lee(const wind_scenario& s) {
    std::string names;
    int count = 0;
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        const wind_period& h = s.periods[k];
        if (h.iterations > 0 && (h.dx != 0 || h.dy != 0) && h.dx <= 0 && h.dy <= 0) {
            names += format_message("%s%d (%d,%d)", names.empty() ? "" : ", ", k + 1, h.dx, h.dy);
            ++count;
        }
    }
    if (names.empty()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "vegdune-wind: note: the hops of period%s %s have no component toward +x (east) or +y (south); the "
                         "model's shadow test scans no cells for such winds, so they shelter no slab and build no slip face\n",
                 count == 1 ? "" : "s", names.c_str());
}

// A unit of --units, its aliases (kn, kt, ms, kmh) included.
speed_unit unit_named(const std::string& name) {
    if (name == "m/s" || name == "ms") return speed_unit::metres_per_second;
    if (name == "km/h" || name == "kmh") return speed_unit::km_per_hour;
    if (name == "mph") return speed_unit::miles_per_hour;
    return speed_unit::knots;
}

std::pair<double, double> parse_point(const std::string& text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) throw option_error("--at must be LATITUDE,LONGITUDE in degrees, not \"" + text + "\"");
    return {read_real("--at", text.substr(0, comma), range_rule(-90, 90, "degrees of latitude")),
            read_real("--at", text.substr(comma + 1), range_rule(-360, 360, "degrees of longitude"))};
}

} // namespace

int wind_main(int argc, const char* const* argv) {
    CLI::App app{"Turns a site's wind record into drift potentials, a sand rose and a scenario of 12 wind periods.\n"
                 "RECORD is a CSV export (time, speed and the direction the wind comes from, degrees from north;\n"
                 "or u10 and v10 in m/s) or a netCDF file with the 10 m components u10 and v10. Several records\n"
                 "are joined in time order. Each observation stands for the time to the next one (a gap beyond\n"
                 "--gap-after counts the usual step only). DP = sum of V^2 (V - Vt) f, V the speed in knots, Vt the\n"
                 "threshold, f the observation's share of the time observed (vector units, VU); RDP and RDD are the\n"
                 "length and bearing (where the sand goes) of the vector sum. See docs/wind.md.",
                 "vegdune-wind"};
    std::vector<std::string> records;
    csv_columns columns;
    std::string units, at_text, rose, title, scenario_file, run_dir, periods = "directions";
    drift_options options;
    scenario_choice choice;
    double gap_hours = 0;
    bool json = false;
    app.add_option("RECORD", records, "wind records: CSV files or netCDF files with u10 and v10")->required()->type_name("FILE");
    add_choice(app, "--units", units, {"m/s", "knots", "km/h", "mph"},
               "the speed column's unit (default: as its name says, e.g. sknt, \"speed (km/h)\")", {"kn", "kt", "ms", "kmh"});
    app.add_option("--time-column", columns.time, "the name of the time column");
    app.add_option("--speed-column", columns.speed, "the name of the speed column");
    app.add_option("--direction-column", columns.direction, "the name of the direction column (where the wind comes from)");
    app.add_option("--at", at_text, "the grid point of a netCDF record nearest to this point, degrees")->type_name("LAT,LON");
    add_real(app, "--threshold", options.threshold_knots, above_rule(0, "knots"), "the threshold speed Vt, knots (default 12)");
    add_whole(app, "--sectors", options.sectors, whole_rule{4, 72, "direction classes"},
              "direction classes of the figures and the rose (default 16)");
    add_real(app, "--gap-after", gap_hours, above_rule(0, "hours"),
             "hours: an interval longer than this is a gap (default: three times the usual step)");
    app.add_flag("--json", json, "print the figures as one JSON object instead of text");
    app.add_option("--rose", rose, "draw the sand rose into this picture (.png, .svg or .pdf)")->type_name("FILE");
    app.add_option("--title", title, "a title above the rose");
    app.add_option("--scenario", scenario_file, "write a scenario file of 12 periods made of the record")->type_name("FILE");
    app.add_option("--run", run_dir, "write the scenario into this run directory (not yet run) instead")->type_name("DIR");
    add_choice(app, "--periods", periods, {"directions", "months"},
               "what a period is: a 30-degree class of the wind's origin (default) or a calendar month");
    add_real(app, "--hop", choice.hop_length, range_rule(1, 100, "cells"), "the longest hop, cells (default 3)");
    add_whole(app, "--iterations", choice.cycle_iterations, whole_rule{1, 1000000, "iterations"},
              "iterations of the 12 periods together (default 1200)");
    add_whole(app, "--total", choice.total_iterations, whole_rule{1, 1000000, "iterations"},
              "the run's total_iterations (default: one cycle)");
    add_whole(app, "--season", choice.season_iterations, whole_rule{1, 1000000, "iterations"},
              "season_iterations (default: one cycle)");
    return parse_and_run(app, argc, argv, [&] {
        if (!scenario_file.empty() && !run_dir.empty()) throw tool_error("give either --scenario or --run, not both");
        if (!title.empty() && rose.empty()) throw tool_error("--title names the rose: give --rose FILE too");
        if (!rose.empty()) format_of(rose, {picture_format::png, picture_format::svg, picture_format::pdf});
        if (!units.empty()) columns.unit = unit_named(units);
        choice.periods = periods == "months" ? period_grouping::months : period_grouping::directions;
        const auto at = at_text.empty() ? std::optional<std::pair<double, double>>() : parse_point(at_text);
        try {
            std::vector<wind_record> parts;
            for (const std::string& path : records) parts.push_back(formats::read_wind_file(path, columns, at));
            const wind_record record = merge_records(std::move(parts));
            report_problems(record);
            const drift_report drift = compute_drift(record, options, gap_hours * 3600);
            std::optional<written_scenario> written;
            if (!scenario_file.empty() || !run_dir.empty()) {
                written = written_scenario{plan_scenario(record, drift, choice), choice, ""};
                written->file = write_wind_scenario(written->scenario, scenario_file, run_dir);
            }
            std::FILE* notes = json ? stderr : stdout;
            std::fputs(json ? drift_json(record, drift, written).c_str() : drift_text(record, drift).c_str(), stdout);
            if (written && !json) std::fputs(scenario_text(drift, *written).c_str(), stdout);
            if (written) note_lee(written->scenario);
            if (!rose.empty()) {
                const rose_size size = write_sand_rose(rose, drift, title, record.source);
                std::fprintf(notes, "wrote %s: %d x %d pixels\n", rose.c_str(), size.width, size.height);
            }
            return 0;
        } catch (const wind_record_error& refused) {
            throw tool_error(refused.what());
        } catch (const formats::formats_error& refused) {
            throw tool_error(refused.what());
        }
    });
}

} // namespace tools
