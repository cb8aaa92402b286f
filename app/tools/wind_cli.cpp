/*
 * Collects the options of vegdune-wind in one wind_request and passes it to report_wind, which is
 * left to read the records and write every output. Options for the drift figures go into
 * r.options, column names into r.columns and the shape of the generated scenario into r.choice.
 * The add_real, add_whole and add_choice helpers also take the limits or words that belong to a
 * value, so a changed limit is edited here beside its help text.
 */
#include "app/tools/cli.h"
#include "observe/wind_report.h"

namespace tools {

int wind_main(int argc, const char* const* argv) {
    // With Vt = 12, a speed of 20 knots held for a tenth of the time adds 400 * 8 * 0.1 = 320 VU
    // to DP. Equal drifts from opposite sides add up in DP but cancel in RDP. Records say where
    // the wind comes from, RDD where the sand goes: wind from 270 degrees gives 90.
    CLI::App app{"Turns a site's wind record into drift potentials, a sand rose and a scenario of 12 wind periods.\n"
                 "RECORD is a CSV export (time, speed and the direction the wind comes from, degrees from north;\n"
                 "or u10 and v10 in m/s) or a netCDF file with the 10 m components u10 and v10. Several records\n"
                 "are joined in time order. Each observation stands for the time to the next one (a gap beyond\n"
                 "--gap-after counts the usual step only). DP = sum of V^2 (V - Vt) f, V the speed in knots, Vt the\n"
                 "threshold, f the observation's share of the time observed (vector units, VU); RDP and RDD are the\n"
                 "length and bearing (where the sand goes) of the vector sum. See docs/wind.md.",
                 "vegdune-wind"};
    wind_request r;
    // Not marked required, unlike the DIR of vegdune-stats, because --realised takes the place of
    // a record. type_name only changes the word shown in the help; it does not check that the file
    // exists.
    app.add_option("RECORD", r.records, "wind records: CSV files or netCDF files with u10 and v10")->type_name("FILE");
    app.add_option("--realised", r.realised,
                   "instead of a record: the drift the slabs of this run directory's finished run realised (its "
                   "run.json's transport counts) beside the drift its scenario asked for")
        ->type_name("DIR");
    add_choice(app, "--units", r.units, {"m/s", "knots", "km/h", "mph"},
               "the speed column's unit (default: as its name says, e.g. sknt, \"speed (km/h)\")", {"kn", "kt", "ms", "kmh"});
    app.add_option("--time-column", r.columns.time, "the name of the time column");
    app.add_option("--speed-column", r.columns.speed, "the name of the speed column");
    app.add_option("--direction-column", r.columns.direction, "the name of the direction column (where the wind comes from)");
    app.add_option("--at", r.at, "the grid point of a netCDF record nearest to this point, degrees")->type_name("LAT,LON");
    // Stays in knots whatever --units says about the speed column: 10 m/s is about 19.4 knots, so
    // it lies above the default of 12.
    add_real(app, "--threshold", r.options.threshold_knots, above_rule(0, "knots"), "the threshold speed Vt, knots (default 12)");
    add_whole(app, "--sectors", r.options.sectors, whole_rule{4, 72, "direction classes"},
              "direction classes of the figures and the rose (default 16)");
    // For hourly data the default limit is 3 hours: an interval of 10 hours then counts as 1,
    // while one of exactly 3 is not longer than the limit and counts in full.
    add_real(app, "--gap-after", r.gap_hours, above_rule(0, "hours"),
             "hours: an interval longer than this is a gap (default: three times the usual step)");
    app.add_flag("--json", r.json, "print the figures as one JSON object instead of text");
    app.add_option("--rose", r.rose, "draw the sand rose into this picture (.png, .svg or .pdf)")->type_name("FILE");
    app.add_option("--title", r.title, "a title above the rose");
    app.add_option("--scenario", r.scenario_file, "write a scenario file of 12 periods made of the record")->type_name("FILE");
    app.add_option("--run", r.run_dir, "write the scenario into this run directory (not yet run) instead")->type_name("DIR");
    add_choice(app, "--lee-geometry", r.lee, {"mirrored", "legacy"},
               "with --run: the directory's lee geometry (default: the one it states, else mirrored)");
    // Both choices give 12 periods, 360 / 30 classes or 12 months. The classes here stay 30
    // degrees wide whatever --sectors sets for the figures and the rose.
    add_choice(app, "--periods", r.periods, {"directions", "months"},
               "what a period is: a 30-degree class of the wind's origin (default) or a calendar month");
    add_real(app, "--hop", r.choice.hop_length, range_rule(1, 100, "cells"), "the longest hop, cells (default 3)");
    add_whole(app, "--iterations", r.choice.cycle_iterations, whole_rule{1, 1000000, "iterations"},
              "iterations of the 12 periods together (default 1200)");
    add_whole(app, "--total", r.choice.total_iterations, whole_rule{1, 1000000, "iterations"},
              "the run's total_iterations (default: one cycle)");
    add_whole(app, "--season", r.choice.season_iterations, whole_rule{1, 1000000, "iterations"},
              "season_iterations (default: one cycle)");
    return parse_and_run(app, argc, argv, [&] {
        report_wind(r);
        return 0;
    });
}

} // namespace tools
